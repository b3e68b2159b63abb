#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QFile;

// What a photo's embedded metadata (EXIF, read with exiv2) says about how it was taken: when,
// and with which camera. Read from the bytes of a whole image file in any format exiv2 knows
// (JPEG, PNG, WebP, TIFF and the raw formats built on it, ...).
//
// Nothing here throws: a file without metadata, in a format exiv2 does not read, or with a
// damaged block gives empty facts. Safe to call from any thread; it reads, never writes.
struct PhotoMetadata
{
    // DateTimeOriginal, else DateTimeDigitized, as local time (EXIF times carry no zone and
    // cameras write the local time); invalid when neither is there.
    QDateTime taken;
    // The camera as a person names it: make and model ("Canon EOS 5D Mark IV", the make left
    // out where the model already starts with it); empty when the file does not say.
    QString camera;

    friend bool operator==(const PhotoMetadata &, const PhotoMetadata &) = default;

    // The metadata in a file's bytes.
    static PhotoMetadata fromData(const QByteArray &data);
    // The metadata of an open file, mapped rather than read into memory.
    static PhotoMetadata fromFile(QFile &file);
};
