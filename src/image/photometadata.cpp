#include "photometadata.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <limits>
#include <mutex>

namespace {

std::mutex xmpMutex;

void lockXmp(void *, bool lock)
{
    if (lock)
        xmpMutex.lock();
    else
        xmpMutex.unlock();
}

// exiv2 reports what it skips on standard error, and its XMP parser (which reading a file's
// metadata runs too) is only safe on several threads at once with a lock given to it once.
void prepareExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmp, nullptr);
    });
}

QString textOf(const Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end())
        return {};
    // Cameras pad their strings with spaces or NULs.
    QString text = QString::fromStdString(it->toString());
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text.simplified();
}

QDateTime dateOf(const Exiv2::ExifData &exif, const char *key)
{
    const QString text = textOf(exif, key);
    if (text.isEmpty())
        return {};
    QDateTime date = QDateTime::fromString(text.left(19), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    return date.isValid() ? date : QDateTime();
}

QString cameraOf(const Exiv2::ExifData &exif)
{
    const QString make = textOf(exif, "Exif.Image.Make");
    const QString model = textOf(exif, "Exif.Image.Model");
    if (make.isEmpty() || model.startsWith(make, Qt::CaseInsensitive))
        return model;
    if (model.isEmpty())
        return make;
    // "NIKON CORPORATION" / "NIKON D750": the model names the make in its first word.
    const QString makeWord = make.section(QLatin1Char(' '), 0, 0);
    if (model.startsWith(makeWord, Qt::CaseInsensitive))
        return model;
    return make + QLatin1Char(' ') + model;
}

PhotoMetadata read(const uchar *data, qint64 size)
{
    PhotoMetadata metadata;
    if (!data || size <= 0 || size > std::numeric_limits<long>::max())
        return metadata;
    prepareExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(data), long(size));
        if (!image.get())
            return metadata;
        image->readMetadata();
        const Exiv2::ExifData &exif = image->exifData();
        if (exif.empty())
            return metadata;
        metadata.taken = dateOf(exif, "Exif.Photo.DateTimeOriginal");
        if (!metadata.taken.isValid())
            metadata.taken = dateOf(exif, "Exif.Photo.DateTimeDigitized");
        metadata.camera = cameraOf(exif);
    } catch (const std::exception &) {
        // A format exiv2 does not know, or a damaged block: the file says nothing we can use.
        return PhotoMetadata();
    }
    return metadata;
}

} // namespace

PhotoMetadata PhotoMetadata::fromData(const QByteArray &data)
{
    return read(reinterpret_cast<const uchar *>(data.constData()), data.size());
}

PhotoMetadata PhotoMetadata::fromFile(QFile &file)
{
    const qint64 size = file.size();
    if (size <= 0)
        return {};
    if (uchar *mapped = file.map(0, size)) {
        const PhotoMetadata metadata = read(mapped, size);
        file.unmap(mapped);
        return metadata;
    }
    // Not mappable (a pipe, a file system without mmap): read it whole.
    if (!file.seek(0))
        return {};
    return fromData(file.readAll());
}
