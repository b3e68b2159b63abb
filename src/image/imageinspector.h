#pragma once

#include <QSize>
#include <QString>

class QIODevice;

// What reading a picture through to its end says about a file, beyond its header: whether the
// decoder reported damage, and the size of the picture the file really holds.
//
// A copy cut short or with a range of bytes lost (an unfinished download or sync) still opens,
// and libjpeg even paints the lost part and carries on: only its warnings ("Corrupt JPEG data:
// ...", "Premature end of JPEG file") tell such a copy from the intact one. The checks, by kind:
//   every format  the file's structure must hold the whole picture (ImageFormat::isComplete);
//   JPEG          the entropy-coded data is decoded at 1/8 scale (every coefficient is read,
//                 little is computed) and libjpeg's corrupt-data warnings are collected; a few
//                 stray bytes before a marker, which some writers leave, are not damage;
//   HEIC          the primary image is decoded: its size is the one its stream codes, not the
//                 one a header box declares (the two can disagree), and a failed decode is damage.
// Other formats decode through readers that either fail outright or cannot tell, and a failed
// decode keeps a file out of every look-alike group anyway, so only their structure is checked.
//
// Safe to call from any thread; reads the device from its position on and restores it.
namespace ImageInspector {

struct Inspection
{
    QSize size;     // the picture's own size (before any EXIF rotation); invalid when unknown
    QString damage; // why the picture is damaged, in the decoder's words; empty when it is not
};

// Nothing (an invalid size, no damage) for a device that is not one of the formats the program
// decodes, is sequential, or is larger than ImageDecoder::maxFileBytes.
Inspection inspect(QIODevice *device);

} // namespace ImageInspector
