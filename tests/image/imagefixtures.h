#pragma once

// Images made in code for the decoding and similarity tests: photo-like scenes, every format
// the program reads (HEIC through libheif's encoder), and EXIF orientation tags.

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <libheif/heif.h>

#include <algorithm>
#include <memory>

namespace imagefixtures {

// A scene with smooth light, a few large shapes and some texture, different for every seed;
// a stand-in for a photograph at small size.
inline QImage scene(quint32 seed, QSize size = QSize(320, 240))
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, random.bounded(size.width()), size.height());
    sky.setColorAt(0, QColor::fromHsv(random.bounded(360), 120 + random.bounded(100), 120 + random.bounded(120)));
    sky.setColorAt(1, QColor::fromHsv(random.bounded(360), 80 + random.bounded(100), 40 + random.bounded(120)));
    painter.fillRect(image.rect(), sky);
    for (int i = 0; i < 7; ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromHsv(random.bounded(360), random.bounded(256), 30 + random.bounded(226)));
        const QRectF r(random.bounded(size.width()) - size.width() / 6, random.bounded(size.height()) - size.height() / 6,
                       size.width() / 8 + random.bounded(size.width() / 2), size.height() / 8 + random.bounded(size.height() / 2));
        if (i % 2)
            painter.drawEllipse(r);
        else
            painter.drawRect(r);
    }
    return image;
}

// A scene with small detail all over it (pebbles, leaves, windows): hundreds of little shapes
// whose corners local features find everywhere in the picture, as they do in a photograph.
inline QImage detailedScene(quint32 seed, QSize size = QSize(640, 480))
{
    QImage image = scene(seed, size);
    QRandomGenerator random(seed + 1000);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 400; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), random.bounded(256), random.bounded(256)));
        const QRectF r(random.bounded(size.width()), random.bounded(size.height()), 4 + random.bounded(size.width() / 30),
                       4 + random.bounded(size.height() / 30));
        if (i % 3)
            painter.drawRect(r);
        else
            painter.drawEllipse(r);
    }
    return image;
}

// A page of prose seen at the size a print decodes to: a short centred title, then thin dark
// words of random length on white, in paragraphs of 5 to 7 lines with a blank line between,
// each paragraph's last line shorter; a line starts within a pixel or two of the margin, as
// letters do. No font is needed. `layout` places the paragraphs and `seed` the words: pages of one
// layout are two texts set the same way (a form, two versions of a text).
inline QImage textPage(quint32 seed, quint32 layout = 1, QSize size = QSize(192, 256))
{
    QRandomGenerator random(seed);
    QRandomGenerator paragraphs(layout);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const int margin = size.width() / 12;
    const int pitch = 4;
    painter.fillRect(QRect(size.width() * 2 / 5, margin, size.width() / 5, 3), QColor(34, 34, 34));
    int paragraphLeft = 5 + paragraphs.bounded(3);
    for (int y = margin + 3 * pitch; y + pitch < size.height() - margin; y += pitch) {
        if (paragraphLeft-- == 0) {
            paragraphLeft = 5 + paragraphs.bounded(3);
            continue;
        }
        const int end = paragraphLeft == 0 ? margin + paragraphs.bounded(size.width() - 2 * margin)
                                           : size.width() - margin - random.bounded(margin / 2);
        for (int x = margin + random.bounded(3); x < end;) {
            const int word = 3 + random.bounded(12);
            painter.fillRect(QRect(x, y, std::min(word, end - x), 2), QColor(34, 34, 34));
            x += word + 3;
        }
    }
    return image;
}

// A page of prose in one layout (a heading, a rule, paragraphs of one shape, a page number)
// with words chosen by `seed`, in the default font: pages of one layout are as alike as two
// pages of a report.
inline QImage prosePage(quint32 seed, QSize size = QSize(600, 800))
{
    static const QStringList words = QStringLiteral(
            "the of and a to in is you that it he was for on are as with his they at be this have from or one had by "
            "word but not what all were we when your can said there use an each which she do how their if will up other "
            "about out many then them these so some her would make like him into time has look two more write go see")
                                             .split(QLatin1Char(' '));
    QRandomGenerator random(seed);
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setPen(QColor(30, 30, 30));
    QFont font = painter.font();
    font.setPixelSize(size.height() / 30);
    painter.setFont(font);
    const int margin = size.width() / 10;
    painter.drawText(margin, size.height() / 12, QStringLiteral("Quarterly report"));
    painter.drawLine(margin, size.height() / 10, size.width() - margin, size.height() / 10);
    font.setPixelSize(size.height() / 36);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const int pitch = size.height() / 34;
    int line = 0;
    for (int y = size.height() / 7; y < size.height() * 9 / 10; y += pitch, ++line) {
        if (line % 6 == 5)
            continue; // a paragraph's break, the same on every page
        QString text;
        while (text.size() < 48)
            text += words[int(random.bounded(words.size()))] + QLatin1Char(' ');
        painter.drawText(margin, y, text);
    }
    painter.drawText(size.width() / 2, size.height() * 24 / 25, QStringLiteral("2"));
    return out;
}

// A flat graphic as a drawing program exports it: a rounded rectangle of `shape` filling
// `shapeArea` and a white disc of `discRadius` at `discCentre`, smooth-edged, on a plain `ground`.
inline QImage flatGraphic(QSize size, QColor ground, QColor shape, QRectF shapeArea, QPointF discCentre,
                          qreal discRadius)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(ground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shape);
    painter.drawRoundedRect(shapeArea, shapeArea.width() / 10, shapeArea.width() / 10);
    painter.setBrush(Qt::white);
    painter.drawEllipse(discCentre, discRadius, discRadius);
    return image;
}

inline QByteArray encode(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

// A GIF of one flat colour. Qt reads GIF but cannot write it; this writes the LZW stream
// without compression: 9-bit literal codes, with a clear code before the code width would grow.
inline QByteArray flatGif(QSize size, QColor colour)
{
    QByteArray out("GIF89a");
    auto le16 = [&out](int v) { out += char(v & 0xff); out += char(v >> 8); };
    le16(size.width());
    le16(size.height());
    out += char(0xf7); // global colour table of 256 entries
    out += char(0);
    out += char(0);
    for (int i = 0; i < 256; ++i) {
        const QColor c = i == 0 ? colour : QColor(Qt::black);
        out += char(c.red());
        out += char(c.green());
        out += char(c.blue());
    }
    out += ',';
    le16(0);
    le16(0);
    le16(size.width());
    le16(size.height());
    out += char(0);
    out += char(8); // minimum code size

    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += 9;
        while (count >= 8) {
            codes += char(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    };
    const int pixels = size.width() * size.height();
    for (int i = 0; i < pixels; ++i) {
        if (i % 254 == 0)
            put(256);
        put(0);
    }
    put(257);
    if (count > 0)
        codes += char(bits & 0xff);
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        out += char(block.size());
        out += block;
    }
    out += char(0);
    out += ';';
    return out;
}

// An uncompressed RGB TIFF written as some cameras and scanners do: the directory first, then
// the strips of `rowsPerStrip` rows, so that cutting the file cuts pixels and not the
// directory (libtiff writes the directory last).
inline QByteArray stripTiff(const QImage &image, int rowsPerStrip = 16)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int strips = (rgb.height() + rowsPerStrip - 1) / rowsPerStrip;
    QByteArray out("II*\0\x08\0\0\0", 8);
    auto le16 = [](QByteArray &to, int v) { to += char(v & 0xff); to += char((v >> 8) & 0xff); };
    auto le32 = [&](QByteArray &to, quint32 v) { le16(to, int(v & 0xffff)); le16(to, int(v >> 16)); };
    const int entries = 9;
    const quint32 valuesAt = 8 + 2 + entries * 12 + 4;
    const quint32 bitsAt = valuesAt;
    const quint32 offsetsAt = bitsAt + 6;
    const quint32 countsAt = offsetsAt + 4 * strips;
    const quint32 pixelsAt = countsAt + 4 * strips;
    le16(out, entries);
    auto entry = [&](int tag, int type, quint32 count, quint32 value) {
        le16(out, tag);
        le16(out, type);
        le32(out, count);
        le32(out, value);
    };
    entry(256, 4, 1, quint32(rgb.width()));
    entry(257, 4, 1, quint32(rgb.height()));
    entry(258, 3, 3, bitsAt);
    entry(259, 3, 1, 1);  // no compression
    entry(262, 3, 1, 2);  // RGB
    entry(273, 4, quint32(strips), strips == 1 ? pixelsAt : offsetsAt);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, quint32(rowsPerStrip));
    const quint32 rowBytes = quint32(rgb.width()) * 3;
    entry(279, 4, quint32(strips), strips == 1 ? rowBytes * quint32(rgb.height()) : countsAt);
    le32(out, 0); // no next directory
    for (int i = 0; i < 3; ++i)
        le16(out, 8);
    for (int s = 0; s < strips; ++s)
        le32(out, pixelsAt + quint32(s * rowsPerStrip) * rowBytes);
    for (int s = 0; s < strips; ++s)
        le32(out, quint32(qMin(rowsPerStrip, rgb.height() - s * rowsPerStrip)) * rowBytes);
    for (int y = 0; y < rgb.height(); ++y)
        out += QByteArray(reinterpret_cast<const char *>(rgb.constScanLine(y)), qsizetype(rowBytes));
    return out;
}

// HEIC bytes for `image`; with a thumbnail fitting `thumbnailBox` when that is above zero.
inline QByteArray encodeHeic(const QImage &image, int thumbnailBox = 0, int quality = 80)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::unique_ptr<heif_context, void (*)(heif_context *)> context(heif_context_alloc(), heif_context_free);
    heif_encoder *encoderRaw = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoderRaw).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_encoder, void (*)(heif_encoder *)> encoder(encoderRaw, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), quality);

    heif_image *pictureRaw = nullptr;
    if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &pictureRaw).code
        != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, void (*)(const heif_image *)> picture(pictureRaw, heif_image_release);
    heif_image_add_plane(picture.get(), heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width() * 3));

    heif_image_handle *handle = nullptr;
    if (heif_context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, &handle).code != heif_error_Ok)
        return {};
    if (thumbnailBox > 0)
        heif_context_encode_thumbnail(context.get(), picture.get(), handle, encoder.get(), nullptr, thumbnailBox, nullptr);
    heif_image_handle_release(handle);

    QByteArray bytes;
    heif_writer writer{1, [](heif_context *, const void *data, size_t size, void *userdata) {
                           static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok)
        return {};
    return bytes;
}

// `jpeg` with an EXIF block whose orientation tag is `orientation` (1 to 8), placed right
// after the start-of-image marker.
inline QByteArray withExifOrientation(const QByteArray &jpeg, quint16 orientation)
{
    QByteArray tiff("MM\0*\0\0\0\x08", 8);                  // big-endian header, first IFD at 8
    tiff += QByteArray("\0\x01", 2);                         // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);       // Orientation, SHORT, count 1
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray("\0\0\0\0\0\0", 6);                   // value padding, no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xff\xe1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// `photo` shown inside a larger picture, at `share` of that picture's longer side, centred: on a
// square pad of one dark colour, or of its own enlargement blurred past recognition (as apps that
// make a photograph square do). `placed` is set to where the photograph lies.
inline QImage onPad(const QImage &photo, double share, bool blurred, QRect *placed = nullptr)
{
    const int side = std::max(photo.width(), photo.height());
    QImage out;
    if (blurred) {
        // Down to a few pixels and smoothly up again: a strong blur.
        out = photo.scaled(12, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_RGB32);
    } else {
        out = QImage(side, side, QImage::Format_RGB32);
        out.fill(QColor(24, 24, 24));
    }
    const QSize size = photo.size().scaled(int(side * share), int(side * share), Qt::KeepAspectRatio);
    const QRect at((side - size.width()) / 2, (side - size.height()) / 2, size.width(), size.height());
    QPainter(&out).drawImage(at, photo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (placed)
        *placed = at;
    return out;
}

// `photo` in an application's window, as a screenshot shows it: a dark title bar with a few
// light marks for its words, a sidebar of menu entries (short dark marks), a plain light ground,
// a button in a corner, and the photograph at `share` of the ground's width. `placed` is set to
// where the photograph lies.
inline QImage inWindow(const QImage &photo, double share, QRect *placed = nullptr, QSize size = QSize(800, 500))
{
    QImage out(size, QImage::Format_RGB32);
    out.fill(QColor(236, 236, 240));
    QPainter painter(&out);
    const int bar = size.height() / 20, side = size.width() * 9 / 64;
    painter.fillRect(0, 0, size.width(), bar, QColor(48, 52, 64));
    painter.fillRect(0, bar, side, size.height() - bar, QColor(222, 224, 230));
    for (int k = 0; k < 5; ++k)
        painter.fillRect(10 + 14 * k, bar / 3, 10, bar / 3, QColor(240, 240, 240));
    for (int k = 0; k < 8; ++k) {
        for (int w = 0; w < 3; ++w)
            painter.fillRect(10 + 22 * w, bar + 20 + 24 * k, 16 + (k * 7 + w * 3) % 6, 7, QColor(40, 40, 40));
    }
    painter.fillRect(size.width() - size.width() / 10, size.height() - bar, size.width() / 12, bar * 2 / 3, QColor(60, 120, 220));
    const int ground = size.width() - side;
    QSize fitted = photo.size().scaled(int(ground * share), size.height() - 3 * bar, Qt::KeepAspectRatio);
    const QRect at(side + (ground - fitted.width()) / 2, bar + (size.height() - bar - fitted.height()) / 2, fitted.width(),
                   fitted.height());
    painter.drawImage(at, photo.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (placed)
        *placed = at;
    return out;
}

} // namespace imagefixtures
