#include "imagedecoder.h"

#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <QtPlugin>

Q_IMPORT_PLUGIN(HeifImagePlugin)

namespace {

// Qt refuses to allocate images above 256 MB by default, which would turn away a full
// decode of a legitimate 100-megapixel PNG; our own pixel limit is the guard instead.
const bool allocationLimitRaised = [] {
    QImageReader::setAllocationLimit(int(ImageDecoder::maxPixels * 4 / (1024 * 1024)) + 64);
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

// libjpeg decodes a JPEG cut short as far as its data goes and paints the rest grey, with
// only a warning; such a half-grey picture would be compared as if it were the photo. A
// complete JPEG has its end-of-image marker after the first scan: inside entropy-coded data
// a 0xFF byte is always followed by 0x00 or a restart marker, so the first FF D9 after the
// start of scan is the real end. Data appended after it (a phone's motion video) is fine.
bool jpegIsComplete(QIODevice *device)
{
    const qint64 start = device->pos();
    const auto restore = qScopeGuard([device, start] { device->seek(start); });

    auto readByte = [device](uchar &byte) {
        char c = 0;
        if (!device->getChar(&c))
            return false;
        byte = uchar(c);
        return true;
    };
    uchar a = 0, b = 0;
    if (!readByte(a) || !readByte(b) || a != 0xff || b != 0xd8)
        return false;
    // Walk the header segments up to the start of scan.
    for (;;) {
        uchar marker = 0;
        if (!readByte(marker) || marker != 0xff)
            return false;
        do {
            if (!readByte(marker))
                return false;
        } while (marker == 0xff);
        if (marker == 0xda)
            break;
        if (marker == 0xd9 || marker == 0x00)
            return false;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        uchar hi = 0, lo = 0;
        if (!readByte(hi) || !readByte(lo))
            return false;
        const int length = (hi << 8) | lo;
        if (length < 2 || !device->seek(device->pos() + length - 2))
            return false;
    }
    bool afterFF = false;
    for (;;) {
        const QByteArray chunk = device->read(256 * 1024);
        if (chunk.isEmpty())
            return false;
        for (char c : chunk) {
            if (afterFF && uchar(c) == 0xd9)
                return true;
            afterFF = uchar(c) == 0xff;
        }
    }
}

} // namespace

namespace ImageDecoder {

void registerFormats()
{
    Q_UNUSED(allocationLimitRaised);
}

QImage decode(QIODevice *device, QSize maxSize)
{
    if (!device)
        return {};
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};

    if (reader.format() == "jpeg" && !device->isSequential() && !jpegIsComplete(device))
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

QImage decode(const QString &path, QSize maxSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(&file, maxSize);
}

} // namespace ImageDecoder
