#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

#include <exiv2/exiv2.hpp>

namespace fixtures {

// A small picture made by Qt in `format` ("JPEG", "PNG"), with the EXIF entries given (key,
// value) written into it by exiv2; empty when either step fails.
inline QByteArray pictureWithExif(const char *format, const QList<QPair<QString, QString>> &exif, QSize size = QSize(32, 24))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(180, 90, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format))
        return {};
    if (exif.isEmpty())
        return bytes;
    try {
        auto picture = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(bytes.constData()), long(bytes.size()));
        picture->readMetadata();
        Exiv2::ExifData data;
        for (const auto &[key, value] : exif)
            data[key.toStdString()] = value.toStdString();
        picture->setExifData(data);
        picture->writeMetadata();
        Exiv2::BasicIo &io = picture->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf written = io.read(long(io.size()));
        return QByteArray(reinterpret_cast<const char *>(written.pData_), int(written.size_));
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace fixtures
