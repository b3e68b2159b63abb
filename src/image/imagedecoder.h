#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QFile;
class QIODevice;

// The one way the program turns an image file into pixels: jpeg, png, gif, bmp, tiff, webp
// and heic/heif, chosen by content (a PNG named .jpg still decodes), with the EXIF
// orientation applied. No other format is ever decoded, whatever Qt has installed.
//
// HEIC is read by a static Qt image plugin of ours that this library registers at start-up,
// before main() runs: once the engine is linked, QImageReader and QML's Image read HEIC
// too. A program that links the engine but never calls into this file should call
// ImageDecoder::registerFormats() once, so that the linker keeps the registration.
namespace ImageDecoder {

// Images whose header declares more pixels than this are refused without being decoded:
// a 200-byte file can claim to be 60,000 × 60,000 pixels. 150 megapixels covers the largest
// camera sensors with room to spare.
inline constexpr qint64 maxPixels = 150'000'000;

// Files larger than this are refused before a byte of them is decoded, whatever their format.
// Some readers take in the whole file at once (Qt's WebP reader does), and a sparse file of a
// few kilobytes on disk can claim gigabytes. A 150-megapixel photo is well below this.
inline constexpr qint64 maxFileBytes = 256 * 1024 * 1024;

// The decoded image, scaled down to fit inside `maxSize` (keeping the aspect ratio, never
// scaled up) when `maxSize` is valid; a null image when the file is missing, unreadable,
// truncated (ImageFormat::isComplete), corrupt, not one of the formats above, larger than
// maxFileBytes, or larger than maxPixels. The device may be a file opened elsewhere (its size
// is then the file system's) or a pipe, which is read up to maxFileBytes and no further. Formats that can decode at a
// reduced size do so (JPEG through DCT scaling, HEIC from its embedded thumbnail), which is
// many times faster than decoding the whole image. Safe to call from any thread.
QImage decode(const QString &path, QSize maxSize = {});
QImage decode(QIODevice *device, QSize maxSize = {});
// The same for a path given as the raw bytes of its name (localPathBytes), which need not be
// valid UTF-8 and may be longer than PATH_MAX. Only a regular file is read.
QImage decodeLocalFile(const QByteArray &path, QSize maxSize = {});

// Opens `file` on the regular file at `path` (raw bytes, any length) for reading, without
// waiting on a FIFO; false when there is no regular file to read there.
bool openLocalFile(QFile &file, const QByteArray &path);

// Makes sure the HEIC plugin is registered; cheap, and safe to call more than once.
void registerFormats();

// Gives the memory that decoding freed back to the system: call it when a pass over many
// pictures is over.
void releaseFreeMemory();

} // namespace ImageDecoder
