#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>

class QIODevice;

// When a photo was taken, as its EXIF block says: DateTimeOriginal, else DateTimeDigitized.
// Read from the EXIF block of a JPEG (APP1), a PNG (eXIf), a WebP (EXIF chunk) or a TIFF file,
// within the first `maxBytes` of the file; the device is read from its current position and not
// rewound. EXIF times carry no time zone: they are taken as local time, as cameras write them.
// Nothing when there is no EXIF block, no date in it, or the block is damaged.
namespace ExifDate {

constexpr qint64 maxBytes = 256 * 1024;

std::optional<QDateTime> read(QIODevice *device);
// The date in a TIFF-structured EXIF block ("II*\0" or "MM\0*" and what follows).
std::optional<QDateTime> fromTiff(const QByteArray &tiff);

} // namespace ExifDate
