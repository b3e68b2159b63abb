#include "image/featureprint.h"
#include "image/imagedecoder.h"
#include "imagefixtures.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTest>

#include <array>
#include <cmath>

using namespace imagefixtures;

namespace {

// `picture` inside bars or a frame: `margins` of `colour` added around it, the canvas grown.
QImage framed(const QImage &picture, QMargins margins, QColor colour)
{
    QImage out(picture.size().grownBy(margins), QImage::Format_RGB32);
    out.fill(colour);
    QPainter(&out).drawImage(margins.left(), margins.top(), picture);
    return out;
}

// `picture` rotated by `degrees` onto a canvas grown to hold it, its corners filled with `fill`.
QImage rotated(const QImage &picture, qreal degrees, QColor fill)
{
    const QTransform turn = QTransform().rotate(degrees);
    const QRect bounds = turn.mapRect(QRectF(picture.rect())).toAlignedRect();
    QImage out(bounds.size(), QImage::Format_RGB32);
    out.fill(fill);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(out.width() / 2.0, out.height() / 2.0);
    painter.rotate(degrees);
    painter.drawImage(QPointF(-picture.width() / 2.0, -picture.height() / 2.0), picture);
    return out;
}

// A large caption across the middle: a line of light glyph-like strokes a tenth of the width
// high, half transparent with a dark outline (drawn as shapes: the test runs without fonts).
QImage captioned(const QImage &picture)
{
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 220), 3));
    painter.setBrush(QColor(255, 255, 255, 128));
    const qreal height = out.width() / 10.0;
    const qreal top = (out.height() - height) / 2;
    QPainterPath text;
    for (int glyph = 0; glyph < 11; ++glyph) {
        const qreal left = out.width() * 0.12 + glyph * out.width() * 0.07;
        text.addRoundedRect(QRectF(left, top, out.width() * 0.015, height), 2, 2);
        text.addRoundedRect(QRectF(left, top + (glyph % 3) * height / 3, out.width() * 0.05, height / 5), 2, 2);
    }
    painter.drawPath(text);
    return out;
}

// Fine gravel-like grain with no layout of its own: every pixel drawn at random.
QImage grain(quint32 seed, QSize size = QSize(400, 300))
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int v = 90 + random.bounded(80);
            line[x] = qRgb(v, v - 10, v - 25);
        }
    }
    return image;
}

// A cloudy sky: light growing towards one corner, with a few large soft patches placed by
// `seed`; its layout lies almost all in the lowest frequencies.
QImage clouds(quint32 seed, QSize size = QSize(400, 300))
{
    QRandomGenerator random(seed);
    struct Patch
    {
        double x, y, radius, light;
    };
    QList<Patch> patches;
    for (int i = 0; i < 4; ++i)
        patches.append({random.bounded(1.0), random.bounded(1.0), 0.15 + random.bounded(0.15), random.bounded(70.0) - 35});
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double u = double(x) / size.width();
            const double v = double(y) / size.height();
            double light = 120 + 50 * (u - v);
            for (const Patch &p : patches)
                light += p.light * std::exp(-((u - p.x) * (u - p.x) + (v - p.y) * (v - p.y)) / (p.radius * p.radius));
            const int level = std::clamp(int(light), 0, 255);
            line[x] = qRgb(level * 3 / 4, level * 7 / 8, level);
        }
    }
    return image;
}

// A night sky: a few hundred stars of random brightness, one or two pixels each, on near black.
QImage starField(quint32 seed, QSize size = QSize(400, 300))
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(4, 6, 12));
    for (int star = 0; star < 300; ++star) {
        const int x = random.bounded(size.width() - 1);
        const int y = random.bounded(size.height() - 1);
        const int light = 60 + random.bounded(196);
        const int extent = 1 + random.bounded(2);
        for (int dy = 0; dy < extent; ++dy) {
            for (int dx = 0; dx < extent; ++dx)
                image.setPixel(x + dx, y + dy, qRgb(light, light, light * 9 / 10));
        }
    }
    return image;
}

// A plain graphic: a soft gradient of one hue with one small disc placed by `seed`.
QImage plainGraphic(quint32 seed, QSize size = QSize(400, 300))
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, 0, size.height());
    ground.setColorAt(0, QColor(190, 205, 215));
    ground.setColorAt(1, QColor(170, 185, 195));
    painter.fillRect(image.rect(), ground);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(140, 160, 175));
    painter.drawEllipse(QPointF(40 + random.bounded(size.width() - 80), 40 + random.bounded(size.height() - 80)), 16, 16);
    return image;
}

// `picture` with its tones moved: out = 255 × (in / 255)^gamma, then times `gain` plus `offset`.
QImage toned(const QImage &picture, double gamma, double gain = 1.0, double offset = 0.0)
{
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    const auto tone = [&](int v) {
        return std::clamp(int(std::lround(255.0 * std::pow(v / 255.0, gamma) * gain + offset)), 0, 255);
    };
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = qRgb(tone(qRed(line[x])), tone(qGreen(line[x])), tone(qBlue(line[x])));
    }
    return out;
}

// `picture` with a little grain: every channel of every pixel moved by up to `amount` levels.
QImage noisy(const QImage &picture, int amount, quint32 seed = 5)
{
    QRandomGenerator random(seed);
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int d = random.bounded(2 * amount + 1) - amount;
            line[x] = qRgb(std::clamp(qRed(line[x]) + d, 0, 255), std::clamp(qGreen(line[x]) + d, 0, 255),
                           std::clamp(qBlue(line[x]) + d, 0, 255));
        }
    }
    return out;
}

// `picture` softened: reduced to half its size and brought back.
QImage softened(const QImage &picture)
{
    return picture.scaled(picture.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The picture in `bytes` read through the program's decoder at the size a print is made from.
QImage decoded(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ImageDecoder::decode(&buffer, QSize(FeaturePrint::decodeSide, FeaturePrint::decodeSide));
}

float distanceBetween(const QImage &a, const QImage &b)
{
    const auto pa = FeaturePrint::compute(a);
    const auto pb = FeaturePrint::compute(b);
    if (!pa || !pb)
        return NAN;
    return pa->distance(*pb);
}

// The light of `picture` drawn from `dark` to `light`: one layout of light in other colours.
QImage duotone(const QImage &picture, QColor dark, QColor light)
{
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    QImage out(gray.size(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const double t = gray.constScanLine(y)[x] / 255.0;
            const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
            line[x] = qRgb(mix(dark.red(), light.red()), mix(dark.green(), light.green()), mix(dark.blue(), light.blue()));
        }
    }
    return out;
}

// Every pixel of `image` through a 3 × 3 colour matrix (rows: red, green, blue out).
QImage recoloured(const QImage &image, const std::array<double, 9> &m)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const double r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            const auto clip = [](double v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
            line[x] = qRgb(clip(m[0] * r + m[1] * g + m[2] * b), clip(m[3] * r + m[4] * g + m[5] * b),
                           clip(m[6] * r + m[7] * g + m[8] * b));
        }
    }
    return out;
}

// A window of a clear sky: one colour, its light falling by `slope` levels a row from `level`,
// its chroma moving from `top` to `bottom` (offsets from gray 128 on each channel) down the window.
QImage skyWindow(double level, double slope, QColor top, QColor bottom, QSize size = QSize(400, 300))
{
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        const double t = double(y) / (size.height() - 1);
        const double light = level + slope * y;
        const auto channel = [&](int a, int b) { return std::clamp(int(std::lround(light + a + (b - a) * t - 128)), 0, 255); };
        const QRgb colour = qRgb(channel(top.red(), bottom.red()), channel(top.green(), bottom.green()),
                                 channel(top.blue(), bottom.blue()));
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        std::fill(line, line + size.width(), colour);
    }
    return out;
}

// Pictures of one kind, some of which lie within the threshold of each other by their whole
// frames' plain distance, are all told apart; `copies` of `picture` still match it.
void toldApartWhileCopiesMatch(const QList<QImage> &kind, const QImage &picture, const QList<QImage> &copies)
{
    QList<FeaturePrint> prints;
    for (const QImage &image : kind) {
        const auto print = FeaturePrint::compute(image);
        QVERIFY(print);
        prints.append(*print);
    }
    int plainlyNear = 0;
    for (qsizetype i = 0; i < prints.size(); ++i) {
        for (qsizetype j = i + 1; j < prints.size(); ++j) {
            const float d = prints[i].distance(prints[j]);
            QVERIFY2(d > FeaturePrint::similarityThreshold, qPrintable(QStringLiteral("%1 ~ %2: %3").arg(i).arg(j).arg(d)));
            QCOMPARE(prints[j].distance(prints[i]), d);
            plainlyNear += prints[i].viewDistance(0, prints[j], 0, false) <= FeaturePrint::similarityThreshold;
        }
    }
    QVERIFY2(plainlyNear > 0, "the pictures are too different to show anything");
    for (const QImage &copy : copies) {
        const float d = distanceBetween(picture, copy);
        QVERIFY2(d <= FeaturePrint::similarityThreshold, qPrintable(QString::number(d)));
    }
}

} // namespace

class FeaturePrintTest : public QObject
{
    Q_OBJECT

private slots:
    void editsStayWithinTheThreshold_data()
    {
        QTest::addColumn<QImage>("edited");
        const QImage photo = scene(21, QSize(400, 300));
        auto reencoded = [](const QImage &image, const char *format, int quality) {
            return QImage::fromData(encode(image, format, quality));
        };
        QTest::addRow("same image") << photo;
        QTest::addRow("resized to a quarter") << photo.scaled(100, 75, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QTest::addRow("jpeg quality 30") << reencoded(photo, "jpeg", 30);
        QTest::addRow("grayscale") << photo.convertToFormat(QImage::Format_Grayscale8);
        QTest::addRow("brighter") << [&] {
            QImage image = photo;
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(255, 255, 255, 50));
            return image;
        }();
        QTest::addRow("cropped 3 %% on each side") << photo.copy(12, 9, 376, 282);
        QTest::addRow("cropped 5 %% at the bottom-right corner") << photo.copy(20, 15, 380, 285);
        QTest::addRow("cropped 8 %% at the top-left corner") << photo.copy(0, 0, 368, 276);
        QTest::addRow("left 85 %%") << photo.copy(0, 0, 340, 300);
        QTest::addRow("mirrored") << photo.mirrored(true, false);
        QTest::addRow("tinted warm") << [&] {
            QImage image = photo;
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(255, 150, 40, 90));
            return image;
        }();
        QTest::addRow("with transparency") << photo.convertToFormat(QImage::Format_ARGB32);
    }

    void editsStayWithinTheThreshold()
    {
        QFETCH(QImage, edited);
        const auto original = FeaturePrint::compute(scene(21, QSize(400, 300)));
        const auto copy = FeaturePrint::compute(edited);
        QVERIFY(original && copy);
        const float d = original->distance(*copy);
        QVERIFY2(d <= FeaturePrint::similarityThreshold, qPrintable(QString::number(d)));
        QCOMPARE(d, copy->distance(*original));
    }

    // One picture gives one print whatever the pixel format it arrives in: the decoders hand
    // out RGB32 (JPEG), RGB888 (HEIC), ARGB32 (PNG with alpha) or Grayscale8 (gray JPEG).
    void printDoesNotDependOnHowThePictureIsStored_data()
    {
        QTest::addColumn<QImage>("copy");
        QTest::addColumn<float>("limit");
        const QImage photo = scene(23, QSize(400, 300));
        for (const auto &[name, format] : {std::pair{"RGB888", QImage::Format_RGB888}, {"BGR888", QImage::Format_BGR888},
                                           {"RGBX8888", QImage::Format_RGBX8888}, {"RGBA8888", QImage::Format_RGBA8888},
                                           {"ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied}})
            QTest::addRow("%s", name) << photo.convertToFormat(format) << 1e-4f;
        const QImage gray = photo.convertToFormat(QImage::Format_Grayscale8);
        QTest::addRow("gray as RGB32 against Grayscale8") << gray.convertToFormat(QImage::Format_RGB32) << 1e-4f;

        // Lossless and near-lossless files read back through the program's decoder.
        QTest::addRow("png file") << decoded(encode(photo, "png")) << 0.05f;
        QTest::addRow("jpeg file") << decoded(encode(photo, "jpeg", 95)) << 0.05f;
        QTest::addRow("heic file") << decoded(encodeHeic(photo, 0, 90)) << 0.05f;
    }

    void printDoesNotDependOnHowThePictureIsStored()
    {
        QFETCH(QImage, copy);
        QFETCH(float, limit);
        QVERIFY(!copy.isNull());
        const QImage photo = scene(23, QSize(400, 300));
        const QImage original = copy.isGrayscale() ? photo.convertToFormat(QImage::Format_Grayscale8) : photo;
        const auto a = FeaturePrint::compute(original);
        const auto b = FeaturePrint::compute(copy);
        QVERIFY(a && b);
        const float d = a->distance(*b);
        QVERIFY2(d <= limit, qPrintable(QString::number(d)));
    }

    void differentPicturesStayApart()
    {
        QList<FeaturePrint> prints;
        for (quint32 seed = 30; seed < 38; ++seed) {
            const auto print = FeaturePrint::compute(scene(seed, QSize(400, 300)));
            QVERIFY(print);
            prints.append(*print);
        }
        // The two halves of one picture are different pictures too, and neither is the whole
        // picture although each shares most of the layout of one of its 85 % strips.
        const QImage wide = scene(40, QSize(800, 300));
        prints.append(*FeaturePrint::compute(wide));
        prints.append(*FeaturePrint::compute(wide.copy(0, 0, 400, 300)));
        prints.append(*FeaturePrint::compute(wide.copy(400, 0, 400, 300)));
        for (qsizetype i = 0; i < prints.size(); ++i) {
            for (qsizetype j = i + 1; j < prints.size(); ++j) {
                const float d = prints[i].distance(prints[j]);
                QVERIFY2(d > FeaturePrint::similarityThreshold, qPrintable(QStringLiteral("%1 ~ %2: %3").arg(i).arg(j).arg(d)));
            }
        }
    }

    // The print sees the picture, not what was put around it.
    void framesAndCaptionsAreLookedThrough_data()
    {
        QTest::addColumn<QImage>("edited");
        QTest::addColumn<float>("limit");
        const QImage photo = scene(24, QSize(400, 300));
        const float exact = 0.1f; // a trimmed frame leaves the picture as it was
        QTest::addRow("black bars above and below") << framed(photo, QMargins(0, 15, 0, 15), Qt::black) << exact;
        QTest::addRow("black bars beside") << framed(photo, QMargins(40, 0, 40, 0), Qt::black) << exact;
        QTest::addRow("white frame on all sides") << framed(photo, QMargins(20, 20, 20, 20), Qt::white) << exact;
        QTest::addRow("grey bar on one side") << framed(photo, QMargins(0, 0, 0, 30), QColor(128, 128, 128)) << exact;
        // JPEG's ringing, or a reduction that blends the bar into the picture, leaves the bar's
        // last line partly lit.
        QImage ringing = framed(photo, QMargins(0, 15, 0, 15), Qt::black);
        for (int x = 0; x < ringing.width(); x += 5) {
            ringing.setPixel(x, 14, photo.pixel(x, 0));
            ringing.setPixel(x, ringing.height() - 15, photo.pixel(x, photo.height() - 1));
        }
        QTest::addRow("bars whose last line is partly lit") << ringing << exact;
        const float threshold = FeaturePrint::similarityThreshold;
        // JPEG rings at the edge of a bar; the bar still goes.
        QTest::addRow("bars, then saved as jpeg") << QImage::fromData(encode(framed(photo, QMargins(0, 15, 0, 15), Qt::black), "jpeg", 85))
                                            << threshold;
        QTest::addRow("rotated -2 degrees onto white") << rotated(photo, -2, Qt::white) << threshold;
        QTest::addRow("rotated 2 degrees onto black") << rotated(photo, 2, Qt::black) << threshold;
        // The top and bottom bands see nothing of it.
        QTest::addRow("caption across the middle") << captioned(photo) << exact;
        QTest::addRow("caption, then saved as jpeg") << QImage::fromData(encode(captioned(photo), "jpeg", 85)) << threshold;
        QTest::addRow("3 %% off the left, 8 %% off the top") << photo.copy(12, 24, 388, 276) << threshold;
        QTest::addRow("94 %% window moved right and down") << photo.copy(12, 6, 376, 282) << threshold;
    }

    void framesAndCaptionsAreLookedThrough()
    {
        QFETCH(QImage, edited);
        QFETCH(float, limit);
        const QImage photo = scene(24, QSize(400, 300));
        const float d = distanceBetween(photo, edited);
        QVERIFY2(d <= limit, qPrintable(QString::number(d)));
        QCOMPARE(distanceBetween(edited, photo), d);
    }

    // A picture's own flat edge is not a frame: a flat band that is part of the picture stays,
    // so a copy without it is not taken for the same picture by its trimmed middle alone.
    void aPictureIsNotTrimmedIntoAnother()
    {
        const QImage photo = scene(25, QSize(400, 300));
        // The lower half of the frame is flat but for a little noise, as a plain wall is.
        QImage wall = photo;
        QRandomGenerator random(5);
        for (int y = 150; y < 300; ++y) {
            auto *line = reinterpret_cast<QRgb *>(wall.scanLine(y));
            for (int x = 0; x < 400; ++x) {
                const int v = 120 + random.bounded(30);
                line[x] = qRgb(v, v, v);
            }
        }
        const float d = distanceBetween(wall, photo.copy(0, 0, 400, 150).scaled(400, 300));
        QVERIFY2(d > FeaturePrint::similarityThreshold, qPrintable(QString::number(d)));
    }

    // A flat graphic's plain ground is not a frame, even where a shape starts sharply across a
    // quarter of a line: cut off, it is cut where the shape's rounded corners happen to leave
    // enough of a line out, which differs between the picture and its copies.
    void aFlatGroundIsNotTrimmed_data()
    {
        // Rectangles about a quarter of the width wide: where its rounded top edge leaves a
        // quarter of a line out or not is decided by a pixel or two.
        QTest::addColumn<int>("shapeWidth");
        for (int width = 280; width <= 300; width += 2)
            QTest::addRow("%d pixels wide", width) << width;
    }

    void aFlatGroundIsNotTrimmed()
    {
        QFETCH(int, shapeWidth);
        // A rounded rectangle near the top, a white disc near the bottom, on a plain ground.
        const QImage graphic = flatGraphic(QSize(1024, 683), QColor::fromHslF(275 / 360.0, 0.4, 0.7),
                                           QColor::fromHslF(295 / 360.0, 0.6, 0.45), QRectF(260, 60, shapeWidth, 220),
                                           QPointF(210, 510), 80);
        const auto original = FeaturePrint::compute(decoded(encode(graphic, "jpeg", 92)));
        QVERIFY(original);
        const QImage copies[] = {
                decoded(encode(graphic, "png")),
                decoded(encode(graphic.scaledToWidth(512, Qt::SmoothTransformation), "jpeg", 90)),
                decoded(encode(graphic.scaledToWidth(256, Qt::SmoothTransformation), "png")),
        };
        for (const QImage &copy : copies) {
            const auto print = FeaturePrint::compute(copy);
            QVERIFY(print);
            const float d = original->distance(*print);
            QVERIFY2(d <= 0.1f, qPrintable(QStringLiteral("%1 wide copy: %2").arg(copy.width()).arg(d)));
        }
    }

    // Two flat graphics alike in light but not in colour: each one's rectangle is as light as its
    // ground, so that in gray both are a white disc in one place on a plain ground. Their colours
    // tell them apart, while each still matches its copies, a grayscale one too.
    void flatGraphicsAreToldApartByTheirColour()
    {
        const auto light = [](QColor c) {
            const auto linear = [](int v) {
                const double x = v / 255.0;
                return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
        };
        const auto asLightAs = [&](QColor ground, int hue) {
            QColor best;
            for (int l = 0; l < 256; ++l) {
                const QColor c = QColor::fromHsl(hue, 150, l);
                if (!best.isValid() || std::abs(light(c) - light(ground)) < std::abs(light(best) - light(ground)))
                    best = c;
            }
            return best;
        };
        const QSize size(512, 342);
        const QColor lavender = QColor::fromHsl(270, 100, 190);
        const QColor pink = QColor::fromHsl(340, 100, 190);
        const QImage a = flatGraphic(size, lavender, asLightAs(lavender, 80), QRectF(40, 150, 150, 110), QPointF(256, 100), 40);
        const QImage b = flatGraphic(size, pink, asLightAs(pink, 180), QRectF(320, 150, 150, 110), QPointF(256, 100), 40);
        const auto gray = [](const QImage &image) { return image.convertToFormat(QImage::Format_Grayscale8); };
        const float inGray = distanceBetween(gray(a), gray(b));
        QVERIFY2(inGray <= FeaturePrint::similarityThreshold, qPrintable(QString::number(inGray)));
        QVERIFY(std::isinf(distanceBetween(a, b)));
        QImage stronger = a;
        QPainter(&stronger).fillRect(stronger.rect(), QColor(255, 255, 255, 40));
        for (const QImage &copy : {gray(a), QImage::fromData(encode(a, "jpeg", 40)), a.mirrored(true, false), stronger,
                                   a.scaled(size / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)}) {
            const float d = distanceBetween(a, copy);
            QVERIFY2(d <= FeaturePrint::similarityThreshold, qPrintable(QString::number(d)));
        }
    }

    // Pictures with almost no structure of their own must not match by what they share around
    // or across them: the same bars, the same filled corners, the same caption.
    void faintPicturesDoNotMatchByTheirFrame_data()
    {
        QTest::addColumn<QImage>("first");
        QTest::addColumn<QImage>("second");
        const QImage a = grain(1);
        const QImage b = grain(2);
        QTest::addRow("plain") << a << b;
        QTest::addRow("same bars") << framed(a, QMargins(0, 15, 0, 15), Qt::black) << framed(b, QMargins(0, 15, 0, 15), Qt::black);
        QTest::addRow("same white corners") << rotated(a, -2, Qt::white) << rotated(b, -2, Qt::white);
        QTest::addRow("same black corners") << rotated(a, 2, Qt::black) << rotated(b, 2, Qt::black);
        QTest::addRow("same caption") << captioned(a) << captioned(b);
        QImage white(400, 300, QImage::Format_RGB32);
        white.fill(Qt::white);
        QImage black(400, 300, QImage::Format_RGB32);
        black.fill(Qt::black);
        QTest::addRow("flat white and flat black") << white << black;
        QTest::addRow("same bars on flat white and flat black") << framed(white, QMargins(0, 15, 0, 15), Qt::gray)
                                                                << framed(black, QMargins(0, 15, 0, 15), Qt::gray);
        const QImage c = starField(1);
        const QImage d = starField(2);
        QTest::addRow("star fields") << c << d;
        QTest::addRow("star fields, same caption") << captioned(c) << captioned(d);
        QTest::addRow("star fields, same white corners") << rotated(c, -2, Qt::white) << rotated(d, -2, Qt::white);
        QTest::addRow("plain graphics") << plainGraphic(1) << plainGraphic(2);
        QTest::addRow("plain graphics, same caption") << captioned(plainGraphic(1)) << captioned(plainGraphic(2));
    }

    void faintPicturesDoNotMatchByTheirFrame()
    {
        QFETCH(QImage, first);
        QFETCH(QImage, second);
        const float d = distanceBetween(first, second);
        QVERIFY2(!(d <= FeaturePrint::similarityThreshold), qPrintable(QString::number(d)));
    }

    // Two photographs of one place can share a sky or a floor: one band in common does not make
    // them one picture.
    void oneBandInCommonIsNotEnough_data()
    {
        QTest::addColumn<QRect>("shared");
        QTest::addRow("the top half") << QRect(0, 0, 400, 150);
        QTest::addRow("the bottom half") << QRect(0, 150, 400, 150);
    }

    void oneBandInCommonIsNotEnough()
    {
        QFETCH(QRect, shared);
        const QImage first = scene(27, QSize(400, 300));
        QImage second = scene(28, QSize(400, 300));
        QPainter(&second).drawImage(shared.topLeft(), first.copy(shared));
        const float d = distanceBetween(first, second);
        QVERIFY2(d > FeaturePrint::similarityThreshold, qPrintable(QString::number(d)));
    }

    // Two skies of the same overall light are nearly as close, view for view, as a picture and
    // its edited copy: with their layout almost all in the lowest frequencies, they have few
    // ways to differ. They are told apart, while copies of each still match.
    void smoothPicturesAreComparedMoreStrictly()
    {
        QList<QImage> skies;
        for (quint32 seed = 1; seed <= 6; ++seed)
            skies.append(clouds(seed));
        const QImage sky = clouds(3);
        toldApartWhileCopiesMatch(skies, sky,
                                  {sky.scaled(200, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                   QImage::fromData(encode(sky, "jpeg", 40)), framed(sky, QMargins(0, 15, 0, 15), Qt::black)});
    }

    // Two pictures with one layout of light but other colours are different pictures, even where
    // their light alone puts them within the threshold; tone edits of either still match it.
    void oneLayoutInOtherColoursIsToldApart()
    {
        const QImage layout = scene(21, QSize(400, 300));
        const QImage stone = duotone(layout, QColor(30, 90, 30), QColor(230, 230, 120));
        const QImage leaf = duotone(layout, QColor(40, 40, 140), QColor(240, 150, 170));
        const auto gray = [](const QImage &image) { return image.convertToFormat(QImage::Format_Grayscale8); };
        const float inGray = distanceBetween(gray(stone), gray(leaf));
        QVERIFY2(inGray <= FeaturePrint::similarityThreshold, qPrintable(QString::number(inGray)));
        const auto a = FeaturePrint::compute(stone);
        const auto b = FeaturePrint::compute(leaf);
        QVERIFY(a && b);
        QVERIFY(a->ruledOut(*b) && b->ruledOut(*a));
        QVERIFY(std::isinf(a->distance(*b)));
        const std::array<double, 9> sepia{0.393, 0.769, 0.189, 0.349, 0.686, 0.168, 0.272, 0.534, 0.131};
        const std::array<double, 9> warm{1.12, 0, 0, 0, 1.02, 0, 0, 0, 0.85};
        const std::array<double, 9> cool{0.86, 0, 0, 0, 0.98, 0, 0, 0, 1.12};
        for (const QImage &copy : {gray(stone), recoloured(stone, sepia), recoloured(stone, warm), recoloured(stone, cool),
                                   stone.mirrored(true, false), stone.scaled(200, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)}) {
            const float d = distanceBetween(stone, copy);
            QVERIFY2(d <= FeaturePrint::similarityThreshold, qPrintable(QString::number(d)));
        }
    }

    // Pages of prose have most of their contrast in their letters, which no view sees, and their
    // layout (margins, lines, paragraph breaks) is alike from page to page: by their views alone
    // some are as near as a photograph and its edited copy. They are compared more strictly,
    // while a page's own copies still match and photographs are compared as before.
    void pagesOfTextAreComparedMoreStrictly()
    {
        QList<QImage> pages;
        for (quint32 seed = 1; seed <= 6; ++seed) {
            pages.append(textPage(seed));
            const auto print = FeaturePrint::compute(pages.last());
            QVERIFY(print);
            QVERIFY2(print->scrutiny(0) > 1.0f, qPrintable(QString::number(print->scrutiny(0))));
        }
        const QImage page = textPage(2);
        // An enlarged copy is decoded back to the print's size.
        const QImage enlarged = page.scaled(page.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                        .scaled(page.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        toldApartWhileCopiesMatch(pages, page,
                                  {enlarged, QImage::fromData(encode(page, "jpeg", 60)), framed(page, QMargins(0, 12, 0, 12), Qt::black)});
        for (quint32 seed : {26u, 27u, 28u}) {
            const auto photo = FeaturePrint::compute(scene(seed, QSize(256, 192)));
            QVERIFY(photo);
            QCOMPARE(photo->scrutiny(0), 1.0f);
        }
    }

    // A photograph with the same bars or caption as a texture is not that texture.
    void photographsDoNotMatchFaintPictures()
    {
        const QImage photo = scene(26, QSize(400, 300));
        const QMargins bars(0, 15, 0, 15);
        QVERIFY(distanceBetween(framed(photo, bars, Qt::black), framed(grain(3), bars, Qt::black)) > FeaturePrint::similarityThreshold);
        QVERIFY(distanceBetween(captioned(photo), captioned(grain(3))) > FeaturePrint::similarityThreshold);
        QVERIFY(distanceBetween(rotated(photo, -2, Qt::white), rotated(grain(3), -2, Qt::white)) > FeaturePrint::similarityThreshold);
    }

    // Two files with the same content are the same picture, whatever it shows: the print of the
    // same pixels is the same, and it always matches itself.
    void identicalFilesAreOnePicture_data()
    {
        QTest::addColumn<QByteArray>("file");
        QImage white(400, 300, QImage::Format_RGB32);
        white.fill(Qt::white);
        QImage gray(400, 300, QImage::Format_RGB32);
        gray.fill(QColor(120, 120, 120));
        QTest::addRow("photograph") << encode(scene(21, QSize(400, 300)), "jpeg", 90);
        QTest::addRow("fine grain") << encode(grain(4), "jpeg", 90);
        QTest::addRow("fine grain with a caption") << encode(captioned(grain(4)), "png");
        QTest::addRow("cloudy sky") << encode(clouds(2), "png");
        QTest::addRow("page of text") << encode(textPage(3), "png");
        QTest::addRow("star field") << encode(starField(3), "jpeg", 85);
        QTest::addRow("plain graphic") << encode(plainGraphic(3), "png");
        QTest::addRow("flat white") << encode(white, "png");
        QTest::addRow("flat gray in bars") << encode(framed(gray, QMargins(0, 20, 0, 20), Qt::black), "jpeg", 80);
        QTest::addRow("one flat colour as a gif") << flatGif(QSize(64, 48), QColor(200, 30, 30));
    }

    void identicalFilesAreOnePicture()
    {
        QFETCH(QByteArray, file);
        const auto first = FeaturePrint::compute(decoded(file));
        const auto second = FeaturePrint::compute(decoded(file));
        QVERIFY(first && second);
        QVERIFY(*first == *second);
        QCOMPARE(first->distance(*second), 0.0f);
    }

    // Pictures with little layout of their own (textures, night skies, pages, plain graphics) are
    // judged by a second look, which finds their copies that keep their geometry.
    void lowStructureCopiesMatch_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QImage>("copy");
        const QList<std::pair<const char *, QImage>> pictures = {
                {"fine grain", grain(6)}, {"star field", starField(6)}, {"page", textPage(6)}, {"plain graphic", plainGraphic(6)}};
        for (const auto &[name, picture] : pictures) {
            const QSize half = picture.size() / 2;
            QTest::addRow("%s, half size", name) << picture << picture.scaled(half, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // A smooth gradient with one small shape is what JPEG's blocks disturb most: its copies
            // match when recompressed with care, not at the lowest qualities.
            const int quality = QByteArray(name) == "plain graphic" ? 90 : 60;
            QTest::addRow("%s, jpeg quality %d", name, quality) << picture << QImage::fromData(encode(picture, "jpeg", quality));
            // Smooth pictures are compared strictly: a near-flat gradient's copies match in size
            // and format, not after tone edits, which reshape its one gradient.
            if (QByteArray(name) == "plain graphic")
                continue;
            QTest::addRow("%s, brighter", name) << picture << toned(picture, 1.0, 1.0, 20);
            QTest::addRow("%s, more contrast", name) << picture << toned(picture, 1.0, 1.25, -25);
            QTest::addRow("%s, gamma", name) << picture << toned(picture, 0.7);
            QTest::addRow("%s, softened", name) << picture << softened(picture);
            QTest::addRow("%s, noise", name) << picture << noisy(picture, 4);
        }
        // A crop of a few percent shifts a fine texture by more than its grain: the second look
        // finds it only where the picture's detail is coarser than the shift.
        const QImage sky = clouds(6);
        QTest::addRow("cloudy sky, 3 %% off two sides") << sky << sky.copy(12, 9, 388, 291);
        // Where only the second look judges, two of its three views must agree: a crop that
        // moves one band past recognition leaves the others.
        for (const auto &[name, picture] : {std::pair{"grain", grain(5)}, std::pair{"star field", starField(5)}})
            QTest::addRow("%s, 2 %% off the top and the left", name) << picture << picture.copy(8, 6, 392, 294);
    }

    void lowStructureCopiesMatch()
    {
        QFETCH(QImage, picture);
        QFETCH(QImage, copy);
        const auto original = FeaturePrint::compute(picture);
        QVERIFY(original);
        QVERIFY(original->hasSecondLook());
        const float d = distanceBetween(picture, copy);
        QVERIFY2(d <= FeaturePrint::similarityThreshold, qPrintable(QString::number(d)));
    }

    // The second look tells different pictures of one kind apart: two grains, two pages set
    // alike, two star fields, two plain graphics.
    void lowStructurePicturesOfOneKindStayApart()
    {
        const QList<QList<QImage>> kinds = {
                {grain(11), grain(12), grain(13), grain(14)},
                {textPage(11, 5), textPage(12, 5), textPage(13, 5), textPage(14, 5)},
                {starField(11), starField(12), starField(13), starField(14)},
                {plainGraphic(11), plainGraphic(12), plainGraphic(13), plainGraphic(14)},
        };
        for (const QList<QImage> &kind : kinds) {
            for (qsizetype i = 0; i < kind.size(); ++i) {
                for (qsizetype j = i + 1; j < kind.size(); ++j) {
                    const float d = distanceBetween(kind[i], kind[j]);
                    QVERIFY2(d > FeaturePrint::similarityThreshold, qPrintable(QStringLiteral("%1 ~ %2: %3").arg(i).arg(j).arg(d)));
                }
            }
        }
    }

    // Windows cut from one sky or one wall have no layout for any view to judge them by: only
    // their level and their colours tell them apart, and only copies that keep both match. Two
    // flat windows of an overcast sky at other heights, or two smooth windows of a blue sky whose
    // colours lie otherwise, are not copies of each other; each one's smaller copy and its copy
    // stored again are its copies (a flat window's also when recompressed: JPEG's blocks reshape
    // a faint gradient, as they do a plain graphic's).
    void windowsOfOneSkyAreNotCopies_data()
    {
        QTest::addColumn<QImage>("window");
        QTest::addColumn<QImage>("other");
        QTest::addColumn<bool>("recompressed");
        const auto flat = [](int level) {
            QImage image(400, 300, QImage::Format_RGB32);
            image.fill(QColor(level, level, level));
            return image;
        };
        QTest::addRow("overcast, 10 levels apart") << flat(128) << flat(138) << true;
        QTest::addRow("overcast, 20 levels apart") << flat(128) << flat(108) << true;
        QTest::addRow("blue sky, other colours") << skyWindow(120, 0.04, QColor(100, 128, 190), QColor(128, 128, 150))
                                                  << skyWindow(120, 0.04, QColor(100, 140, 170), QColor(140, 128, 128))
                                                  << false;
    }

    void windowsOfOneSkyAreNotCopies()
    {
        QFETCH(QImage, window);
        QFETCH(QImage, other);
        QFETCH(bool, recompressed);
        const float apart = distanceBetween(window, other);
        QVERIFY2(apart > FeaturePrint::similarityThreshold, qPrintable(QString::number(apart)));
        for (const QImage &picture : {window, other}) {
            QList<QImage> copies = {decoded(encode(picture, "png")),
                                    picture.scaled(picture.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)};
            if (recompressed)
                copies.append(decoded(encode(picture, "jpeg", 60)));
            for (qsizetype c = 0; c < copies.size(); ++c) {
                const float d = distanceBetween(picture, copies[c]);
                QVERIFY2(d <= FeaturePrint::similarityThreshold, qPrintable(QStringLiteral("copy %1: %2").arg(c).arg(d)));
            }
        }
    }

    // Copies whose pixels were turned or flipped (rather than their orientation tag) match.
    void turnedCopiesMatch_data()
    {
        QTest::addColumn<QImage>("turned");
        const QImage photo = scene(22, QSize(400, 300));
        QTest::addRow("90 degrees") << photo.transformed(QTransform().rotate(90));
        QTest::addRow("180 degrees") << photo.transformed(QTransform().rotate(180));
        QTest::addRow("270 degrees") << photo.transformed(QTransform().rotate(270));
        QTest::addRow("upside down") << photo.mirrored(false, true);
        QTest::addRow("90 degrees and mirrored") << photo.transformed(QTransform().rotate(90)).mirrored(true, false);
        QTest::addRow("90 degrees, jpeg") << QImage::fromData(encode(photo.transformed(QTransform().rotate(90)), "jpeg", 80));
        QTest::addRow("180 degrees, half size") << photo.transformed(QTransform().rotate(180)).scaled(200, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    void turnedCopiesMatch()
    {
        QFETCH(QImage, turned);
        const auto a = FeaturePrint::compute(scene(22, QSize(400, 300)));
        const auto b = FeaturePrint::compute(turned);
        QVERIFY(a && b);
        const float d = a->distance(*b);
        QVERIFY2(d <= FeaturePrint::similarityThreshold, qPrintable(QString::number(d)));
        // Either print asking gets the same value, to the last bit.
        QVERIFY(b->distance(*a) == d);
    }

    // A view turned is the same coefficients moved and some negated; turning back undoes it.
    void turnsAreSymmetriesOfTheSquare_data()
    {
        QTest::addColumn<int>("turn");
        for (FeaturePrint::Turn turn : FeaturePrint::turns)
            QTest::addRow("turn %d", int(turn)) << int(turn);
        QTest::addRow("mirror") << int(FeaturePrint::Turn::Mirror);
    }

    void turnsAreSymmetriesOfTheSquare()
    {
        QFETCH(int, turn);
        const auto t = FeaturePrint::Turn(turn);
        const auto photo = FeaturePrint::compute(scene(23, QSize(256, 256)));
        QVERIFY(photo);
        const FeaturePrint::View view = photo->view(0);
        const FeaturePrint::View back = FeaturePrint::turned(FeaturePrint::turned(view, t), FeaturePrint::inverse(t));
        QVERIFY(back == view);
        // The view of the turned picture is the turned view, but for the mean taken off the
        // coefficients and the rounding of the reduction.
        QImage image = scene(23, QSize(256, 256));
        const bool transpose = FeaturePrint::transposes(t);
        const int code = int(t);
        const bool flipX = code == 1 || code == 3 || code == 5 || code == 7;
        const bool flipY = code == 2 || code == 3 || code == 6 || code == 7;
        if (transpose)
            image = image.transformed(QTransform(0, 1, 1, 0, 0, 0)); // mirrored along the diagonal
        image = image.mirrored(flipX, flipY);
        const auto other = FeaturePrint::compute(image);
        QVERIFY(other);
        const FeaturePrint::View expected = FeaturePrint::turned(view, t);
        float distance = 0;
        for (int c = 0; c < FeaturePrint::length; ++c)
            distance += (expected[size_t(c)] - other->view(0)[size_t(c)]) * (expected[size_t(c)] - other->view(0)[size_t(c)]);
        QVERIFY2(std::sqrt(distance) < 0.05f, qPrintable(QString::number(std::sqrt(distance))));
    }

    // Views are kept as 16-bit whole numbers times a power of two: a unit view comes back
    // within 2^-16 in every coordinate, so distances move by far less than any decision needs,
    // and small whole numbers and halves come back exactly.
    void storedViewsKeepTheirValues()
    {
        QRandomGenerator random(11);
        const auto unitView = [&random] {
            FeaturePrint::View view{};
            float norm = 0;
            for (float &v : view) {
                v = float(random.bounded(2.0) - 1.0);
                norm += v * v;
            }
            for (float &v : view)
                v /= std::sqrt(norm);
            return view;
        };
        const FeaturePrint::View a = unitView();
        FeaturePrint::View b = a;
        for (int i = 0; i < 20; ++i)
            b[size_t(i)] += 0.05f;
        const FeaturePrint pa = FeaturePrint::fromParts({a}, 1, {1.0f});
        const FeaturePrint pb = FeaturePrint::fromParts({b}, 1, {1.0f});
        float exact = 0;
        for (int i = 0; i < FeaturePrint::length; ++i) {
            QVERIFY(std::abs(pa.view(0)[size_t(i)] - a[size_t(i)]) <= std::ldexp(1.0f, -16));
            exact += (a[size_t(i)] - b[size_t(i)]) * (a[size_t(i)] - b[size_t(i)]);
        }
        QVERIFY(std::abs(pa.distance(pb) - std::sqrt(exact)) < 1e-4f);
        QCOMPARE(pa.distance(pb), pb.distance(pa));
        // The mirror image negates every coefficient of an odd horizontal frequency.
        QCOMPARE(pa.mirroredView(0)[0], -pa.view(0)[0]);
        QCOMPARE(pa.mirroredView(0)[1], pa.view(0)[1]);
        QCOMPARE(FeaturePrint::fromValues({252.0f, -40.5f, 0.25f}).view(0)[1], -40.5f);
        QCOMPARE(FeaturePrint::fromValues({252.0f, -40.5f, 0.25f}).view(0)[2], 0.25f);
    }

    void distanceNotANumberWithoutAPrint()
    {
        const auto print = FeaturePrint::compute(scene(1));
        QVERIFY(print);
        QVERIFY(std::isnan(print->distance(FeaturePrint())));
        QVERIFY(std::isnan(FeaturePrint().distance(*print)));
        QVERIFY(std::isnan(FeaturePrint::fromValues({NAN}).distance(FeaturePrint::fromValues({0}))));
        QCOMPARE(FeaturePrint::fromValues({0, 3}).distance(FeaturePrint::fromValues({4, 0})), 5.0f);
    }

    // An icon or a one-line rule still has a print, so its byte copies group with it; pictures
    // of such a size that differ stay apart, and an image without pixels has none.
    void tinyImagesHavePrints_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QImage>("other");
        const QImage wide = scene(3, QSize(100, 2));
        QImage bullet(7, 7, QImage::Format_ARGB32);
        bullet.fill(Qt::transparent);
        for (int y = 2; y < 5; ++y) {
            for (int x = 2; x < 5; ++x)
                bullet.setPixelColor(x, y, QColor(30, 60, 200));
        }
        QImage redBullet = bullet;
        for (int y = 2; y < 5; ++y) {
            for (int x = 2; x < 5; ++x)
                redBullet.setPixelColor(x, y, QColor(220, 30, 20));
        }
        QTest::newRow("a 100 × 2 rule") << wide << scene(4, QSize(100, 2));
        QTest::newRow("a 7 × 7 bullet") << bullet << redBullet;
        QTest::newRow("a 1 × 1 dot") << scene(5, QSize(1, 1)) << QImage();
        QTest::newRow("a 3000 × 1 line") << scene(6, QSize(3000, 1)) << QImage();
    }

    void tinyImagesHavePrints()
    {
        QFETCH(QImage, image);
        QFETCH(QImage, other);
        const auto print = FeaturePrint::compute(image);
        QVERIFY(print);
        const auto copy = FeaturePrint::compute(QImage(image)); // the same pixels, decoded again
        QVERIFY(copy);
        QCOMPARE(print->distance(*copy), 0.0f);
        if (!other.isNull()) {
            const auto different = FeaturePrint::compute(other);
            QVERIFY(different);
            QVERIFY2(!(print->distance(*different) <= FeaturePrint::similarityThreshold),
                     qPrintable(QString::number(print->distance(*different))));
        }
    }

    void emptyImageHasNoPrint()
    {
        QString error;
        QVERIFY(!FeaturePrint::compute(QImage(), &error));
        QCOMPARE(error, QStringLiteral("the image has too few pixels (0 × 0)"));
    }
};

QTEST_GUILESS_MAIN(FeaturePrintTest)
#include "tst_featureprint.moc"
