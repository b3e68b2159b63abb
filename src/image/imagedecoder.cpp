#include "imagedecoder.h"

#include "imageformat.h"

#include "files/systemfiles.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtPlugin>

#include <optional>

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

Q_IMPORT_PLUGIN(HeifImagePlugin)

namespace {

// Qt refuses to allocate images above 256 MB by default, which would turn away a full
// decode of a legitimate 100-megapixel PNG; our own pixel limit is the guard instead.
const bool allocationLimitRaised = [] {
    QImageReader::setAllocationLimit(int(ImageDecoder::maxPixels * 4 / (1024 * 1024)) + 64);
    return true;
}();

// A 12-megapixel picture passes through buffers of 20 to 50 MB (the decoder's planes, its
// RGB image). glibc gives blocks that large their own mapping and unmaps them when they are
// freed, so every picture faulted its buffers in afresh, page by page: that took more time
// than decoding, and two workers faulting at once waited for each other. Kept in the heap
// instead, they are reused from one picture to the next; ImageDecoder::releaseFreeMemory()
// gives the memory back once a pass is over.
const bool largeBuffersKept = [] {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
    return true;
}();

bool swapsSides(QImageIOHandler::Transformations transformation)
{
    return transformation.testFlag(QImageIOHandler::TransformationRotate90);
}

// The size to ask the reader for when the caller wants at most `target` pixels.
// For JPEG that is the smallest DCT-scaled size (1/2, 1/4, 1/8) still covering the target:
// libjpeg produces it directly and exactly, and the last step is a cheap scale of a small image.
QSize readSize(const QByteArray &format, QSize full, QSize target)
{
    if (format != "jpeg")
        return target;
    for (int denominator : {8, 4, 2}) {
        const QSize dct((full.width() + denominator - 1) / denominator, (full.height() + denominator - 1) / denominator);
        if (dct.width() >= target.width() && dct.height() >= target.height())
            return dct;
    }
    return full;
}

// A pipe or socket has no size to check before reading; its bytes are gathered first, never
// more than the cap plus one, so that an endless stream is refused without filling memory.
std::optional<QByteArray> readBounded(QIODevice *device)
{
    QByteArray bytes;
    for (;;) {
        const QByteArray block = device->read(1024 * 1024);
        if (block.isEmpty())
            return bytes;
        bytes += block;
        if (bytes.size() > ImageDecoder::maxFileBytes)
            return std::nullopt;
    }
}

} // namespace

namespace ImageDecoder {

void registerFormats()
{
    Q_UNUSED(allocationLimitRaised);
    Q_UNUSED(largeBuffersKept);
}

void releaseFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

QImage decode(QIODevice *device, QSize maxSize)
{
    if (!device || !device->isOpen() || !device->isReadable())
        return {};
    if (device->isSequential()) {
        std::optional<QByteArray> bytes = readBounded(device);
        if (!bytes)
            return {};
        QBuffer buffer(&*bytes);
        buffer.open(QIODevice::ReadOnly);
        return decode(&buffer, maxSize);
    }

    // The size comes from the file system (fstat for a file), before a byte of the picture is
    // read: some readers (WebP) take in the whole file, and a sparse file can claim gigabytes.
    const qint64 length = device->size() - device->pos();
    if (length <= 0 || length > maxFileBytes)
        return {};
    // Only the formats we name are decoded. Left to decide by content, Qt would also try every
    // other reader installed (SVG, ICO, TGA, XPM, ...) on a file named .jpg.
    const ImageFormat::Kind kind = ImageFormat::sniff(device);
    if (kind == ImageFormat::Kind::Unknown || !ImageFormat::isComplete(kind, device))
        return {};

    QImageReader reader(device, ImageFormat::readerName(kind));
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};

    const QSize full = reader.size();
    if (full.isValid() && qint64(full.width()) * qint64(full.height()) > maxPixels)
        return {};

    const bool bounded = maxSize.isValid() && !maxSize.isEmpty();
    // maxSize is meant for the image as shown; the reader scales before it rotates.
    const QSize box = bounded && swapsSides(reader.transformation()) ? maxSize.transposed() : maxSize;
    if (bounded && full.isValid() && (full.width() > box.width() || full.height() > box.height())
        && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const QSize target = full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        const QSize request = readSize(reader.format(), full, target);
        if (request != full)
            reader.setScaledSize(request);
    }

    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (bounded && (image.width() > maxSize.width() || image.height() > maxSize.height()))
        image = image.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

bool openLocalFile(QFile &file, const QByteArray &path)
{
    // O_NONBLOCK: open() of a FIFO named like a photo would otherwise wait for a writer forever.
    const int fd = path.isEmpty() ? -1 : SystemFiles::openFile(SystemFiles::absolutePath(path), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QImage decodeLocalFile(const QByteArray &path, QSize maxSize)
{
    QFile file;
    return openLocalFile(file, path) ? decode(&file, maxSize) : QImage();
}

QImage decode(const QString &path, QSize maxSize)
{
    return path.isEmpty() ? QImage() : decodeLocalFile(QFile::encodeName(path), maxSize);
}

} // namespace ImageDecoder
