#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// The formats the program decodes, told apart by their first bytes, and a look at each file's
// structure that says whether the file holds the whole picture.
//
// Decoders are lenient with a file cut short: libjpeg paints the missing part grey, Qt's GIF
// and BMP readers hand back a picture whose missing rows are whatever memory held. Such a
// picture must never be compared as if it were the photo, so a file is only decoded once its
// structure says every byte of the picture is there. The checks read headers and seek over
// the pixel data; they never hold more than a small window of the file.
namespace ImageFormat {

enum class Kind { Unknown, Jpeg, Png, Gif, Bmp, Tiff, Webp, Heif };

// The format of the bytes at the device's current position, by their magic bytes; Unknown for
// everything else (SVG, ICO, TGA, XPM, text, ...). The device's position does not change.
Kind sniff(QIODevice *device);

// The name of Qt's reader for `kind` ("jpeg", "png", ..., "heic"); empty for Unknown.
QByteArray readerName(Kind kind);

// The format's name as people know it ("JPEG", "PNG", "GIF", "BMP", "TIFF", "WebP", "HEIF");
// empty for Unknown.
QString displayName(Kind kind);

// Whether the file from the device's current position to its end is complete for `kind`:
//   JPEG  the end-of-image marker ends the file, or follows the first scan (data appended to a
//         photo, such as a phone's motion video, is fine);
//   PNG   every chunk lies inside the file, up to IEND;
//   GIF   every block lies inside the file, up to the trailer;
//   BMP   the pixel array its header describes lies inside the file;
//   TIFF  every strip or tile of the first image lies inside the file;
//   WEBP  the RIFF container and each of its chunks lie inside the file, with image data;
//   HEIF  every top-level box lies inside the file.
// The device must be random-access; its position is restored.
bool isComplete(Kind kind, QIODevice *device);

} // namespace ImageFormat
