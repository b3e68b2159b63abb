/*
 * Checks ColourLayout against pictures built in code: scenes and two-colour edges from
 * imagefixtures, changed by the edits below (channel gains, saturation, sepia, gray, stickers),
 * then reduced to a layout over the whole image by layoutOf. The data-driven tests feed pairs that
 * must stay candidates, or must be ruled out, through differsFrom and disagreement, and check the
 * results do not depend on argument order. Separate tests cover colourless pictures, one covered
 * corner, the stored round trip through stored() and fromStored, and layouts too small to compute.
 */
#include "image/colourlayout.h"
#include "imagefixtures.h"

#include <QPainter>
#include <QTest>

#include <functional>

using namespace imagefixtures;

namespace {

// Every pixel of `image` through `f` (red, green and blue in, out clipped to 0..255).
QImage mapped(const QImage &image, const std::function<void(double &, double &, double &)> &f)
{
    // Converting first lets every scanline be read as QRgb words, whatever the source format;
    // Grayscale8 and RGB888 inputs come back as RGB32 too.
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            double r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            f(r, g, b);
            // Rounds to the nearest level, then clamps, so brightening saturates highlights: 255 ×
            // 1.2 = 306 becomes 255. lround returns long, hence the 0L and 255L bounds.
            const auto clip = [](double v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
            line[x] = qRgb(clip(r), clip(g), clip(b));
        }
    }
    return out;
}

// Each channel gets its own factor, as a white-balance shift does: the warm row turns (100, 100,
// 100) into (112, 102, 85).
QImage gains(const QImage &image, double red, double green, double blue)
{
    return mapped(image, [=](double &r, double &g, double &b) {
        r *= red;
        g *= green;
        b *= blue;
    });
}

// Saturation scaled by `k` around each pixel's own gray.
QImage saturated(const QImage &image, double k)
{
    return mapped(image, [k](double &r, double &g, double &b) {
        // Rec. 601 luma weights. k = 0 gives gray, k = 1 leaves the pixel as it was. For (200,
        // 100, 100) with k = 1.6, gray is 129.9 and red becomes 129.9 + 1.6 × 70.1 ≈ 242.
        const double gray = 0.299 * r + 0.587 * g + 0.114 * b;
        r = gray + k * (r - gray);
        g = gray + k * (g - gray);
        b = gray + k * (b - gray);
    });
}

QImage sepia(const QImage &image)
{
    return mapped(image, [](double &r, double &g, double &b) {
        // Each output channel reads all three inputs, so the originals are kept; writing r in
        // place first would feed the new red into g and b.
        const double r0 = r, g0 = g, b0 = b;
        // The red and green rows sum above 1, so white clips: (255, 255, 255) gives about (344,
        // 306, 239), stored as (255, 255, 239).
        r = 0.393 * r0 + 0.769 * g0 + 0.189 * b0;
        g = 0.349 * r0 + 0.686 * g0 + 0.168 * b0;
        b = 0.272 * r0 + 0.534 * g0 + 0.131 * b0;
    });
}

QImage gray(const QImage &image)
{
    // Going through Grayscale8 makes all three channels equal, and converting back gives the RGB32
    // the other helpers produce.
    return image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
}

// A smooth picture with one soft diagonal edge between two colours: the kind of picture that
// two different photographs share in light alone.
QImage edge(QColor first, QColor second, QSize size = QSize(240, 180))
{
    // No fill is needed: fillRect below covers the whole rectangle.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient across(0, 0, size.width(), size.height());
    across.setColorAt(0, first);
    // Stops at 0.45 and 0.55 keep each colour flat over most of the picture, blending only in a
    // narrow band across the diagonal.
    across.setColorAt(0.45, first);
    across.setColorAt(0.55, second);
    across.setColorAt(1, second);
    painter.fillRect(image.rect(), across);
    return image;
}

// `image` with a square of `colour` over a third of its width and height at `where` (a corner,
// or the middle): a sticker, a logo.
QImage stickered(const QImage &image, QColor colour, Qt::Alignment where)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    // 30% of each side, so a 320×240 scene gets a 96×72 square.
    const QSize size(out.width() * 30 / 100, out.height() * 30 / 100);
    // Left is tested before right, and neither gives the centre, which is where AlignCenter lands.
    // At width 320 a right square starts at x = 224 and a centred one at 112.
    const int x = where & Qt::AlignLeft ? 0 : where & Qt::AlignRight ? out.width() - size.width() : (out.width() - size.width()) / 2;
    const int y = where & Qt::AlignTop ? 0 : where & Qt::AlignBottom ? out.height() - size.height() : (out.height() - size.height()) / 2;
    // The temporary painter is destroyed at the end of the statement, so painting is done before
    // out is returned.
    QPainter(&out).fillRect(QRect(QPoint(x, y), size), colour);
    return out;
}

ColourLayout layoutOf(const QImage &image)
{
    // Always the full rectangle; layoutsTooSmallAreEmpty calls compute directly when it needs
    // another one.
    return ColourLayout::compute(image, image.rect());
}

} // namespace

class TestColourLayout : public QObject
{
    Q_OBJECT

private slots:
    void copiesAreNeverRuledOut_data();
    void copiesAreNeverRuledOut();
    void differentColoursAreRuledOut_data();
    void differentColoursAreRuledOut();
    void picturesWithoutColour_data();
    void picturesWithoutColour();
    void aCoveredCornerIsNotRuledOutBesideIt_data();
    void aCoveredCornerIsNotRuledOutBesideIt();
    void storedLayoutsComeBack();
    void damagedStoredLayoutsAreRefused();
    void layoutsTooSmallAreEmpty();
};

void TestColourLayout::copiesAreNeverRuledOut_data()
{
    QTest::addColumn<QImage>("original");
    QTest::addColumn<QImage>("copy");
    // Two seeds, so a pass does not hang on one scene; each row name carries its seed.
    for (quint32 seed : {3u, 17u}) {
        const QImage photo = scene(seed);
        const QByteArray at = QByteArray::number(seed);
        QTest::newRow("same picture " + at) << photo << photo;
        QTest::newRow("half size " + at) << photo << photo.scaled(photo.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QTest::newRow("warm white balance " + at) << photo << gains(photo, 1.12, 1.02, 0.85);
        QTest::newRow("cool white balance " + at) << photo << gains(photo, 0.86, 0.98, 1.12);
        QTest::newRow("brighter " + at) << photo << gains(photo, 1.2, 1.2, 1.2);
        QTest::newRow("more saturated " + at) << photo << saturated(photo, 1.6);
        QTest::newRow("less saturated " + at) << photo << saturated(photo, 0.4);
        QTest::newRow("gray " + at) << photo << gray(photo);
        QTest::newRow("sepia " + at) << photo << sepia(photo);
        QTest::newRow("mirrored " + at) << photo << photo.mirrored(true, false);
        QTest::newRow("upside down " + at) << photo << photo.mirrored(false, true);
        // A quarter turn swaps the sides: 320×240 becomes 240×320.
        QTest::newRow("turned " + at) << photo << photo.transformed(QTransform().rotate(90));
        // Keeps the top-left 95%: 304×228 of a 320×240 scene.
        QTest::newRow("cropped 5 % " + at) << photo << photo.copy(0, 0, photo.width() * 95 / 100, photo.height() * 95 / 100);
    }
}

void TestColourLayout::copiesAreNeverRuledOut()
{
    QFETCH(QImage, original);
    QFETCH(QImage, copy);
    const ColourLayout a = layoutOf(original);
    const ColourLayout b = layoutOf(copy);
    // A null layout is never ruled out, as layoutsTooSmallAreEmpty shows, so without this check
    // the next line could pass with nothing computed.
    QVERIFY(!a.isNull() && !b.isNull());
    QVERIFY2(!a.differsFrom(b), qPrintable(QString::number(a.disagreement(b))));
    // An exact comparison: swapping the arguments must not change the value at all.
    QCOMPARE(a.disagreement(b), b.disagreement(a));
}

void TestColourLayout::differentColoursAreRuledOut_data()
{
    QTest::addColumn<QImage>("first");
    QTest::addColumn<QImage>("second");
    // One layout of light, other colours: what a print of light alone takes for copies.
    QTest::newRow("grey stone, green leaf") << edge(QColor(90, 90, 100), QColor(200, 70, 60))
                                          << edge(QColor(40, 120, 40), QColor(210, 200, 80));
    QTest::newRow("blue sky over red, green over purple") << edge(QColor(70, 120, 220), QColor(200, 40, 40))
                                                          << edge(QColor(60, 160, 60), QColor(120, 40, 160));
    QTest::newRow("yellow petal, blue wall") << edge(QColor(230, 200, 40), QColor(200, 60, 30))
                                             << edge(QColor(60, 90, 200), QColor(40, 160, 200));
    // Even after the white balance a copy might have had.
    QTest::newRow("warmed, then another picture") << gains(edge(QColor(70, 120, 220), QColor(60, 160, 60)), 1.12, 1.02, 0.85)
                                                  << edge(QColor(200, 40, 160), QColor(200, 160, 40));
}

void TestColourLayout::differentColoursAreRuledOut()
{
    QFETCH(QImage, first);
    QFETCH(QImage, second);
    const ColourLayout a = layoutOf(first);
    const ColourLayout b = layoutOf(second);
    // A colourless layout is never ruled out (see picturesWithoutColour), so both must carry
    // colour for the differsFrom checks to mean anything.
    QVERIFY(!a.isColourless() && !b.isColourless());
    QVERIFY2(a.differsFrom(b), qPrintable(QString::number(a.disagreement(b))));
    QVERIFY(b.differsFrom(a));
    QCOMPARE(a.disagreement(b), b.disagreement(a));
}

void TestColourLayout::picturesWithoutColour_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<bool>("colourless");
    const QImage photo = scene(5);
    QTest::newRow("gray copy") << gray(photo) << true;
    QTest::newRow("sepia copy") << sepia(photo) << true;
    // Keeps 5% of each pixel's distance from its gray, and this still counts as colourless.
    QTest::newRow("nearly gray") << saturated(photo, 0.05) << true;
    QImage white(60, 40, QImage::Format_RGB32);
    white.fill(Qt::white);
    QTest::newRow("white") << white << true;
    QTest::newRow("photograph") << photo << false;
    QTest::newRow("blue sky over green") << edge(QColor(70, 120, 220), QColor(60, 160, 60)) << false;
}

void TestColourLayout::picturesWithoutColour()
{
    QFETCH(QImage, picture);
    QFETCH(bool, colourless);
    const ColourLayout layout = layoutOf(picture);
    QCOMPARE(layout.isColourless(), colourless);
    // A picture without colour is compared by its layout of light alone: never ruled out.
    if (colourless) {
        // The other picture is strongly coloured, so a pass shows that the colourless side alone
        // is enough to keep the pair.
        const ColourLayout other = layoutOf(edge(QColor(200, 40, 160), QColor(40, 200, 60)));
        QVERIFY(!layout.differsFrom(other));
        QVERIFY(!other.differsFrom(layout));
    }
}

void TestColourLayout::aCoveredCornerIsNotRuledOutBesideIt_data()
{
    QTest::addColumn<QImage>("original");
    QTest::addColumn<QImage>("copy");
    QTest::addColumn<bool>("differsBesideCorner");
    const QImage photo = scene(3);
    const QColor magenta(250, 20, 200), lime(120, 250, 20);
    // One covered corner expects differsBesideCorner to be false. A centre sticker, two corners,
    // or different pictures under one logo expect true.
    QTest::newRow("a logo over the top right corner") << photo << stickered(photo, magenta, Qt::AlignTop | Qt::AlignRight) << false;
    QTest::newRow("a sticker over the bottom left corner of a warmer copy")
            << photo << stickered(gains(photo, 1.12, 1.02, 0.85), lime, Qt::AlignBottom | Qt::AlignLeft) << false;
    QTest::newRow("a sticker over the middle") << photo << stickered(photo, magenta, Qt::AlignCenter) << true;
    QTest::newRow("stickers over two corners")
            << photo << stickered(stickered(photo, magenta, Qt::AlignTop | Qt::AlignRight), lime, Qt::AlignBottom | Qt::AlignLeft) << true;
    QTest::newRow("another picture under the same logo")
            << stickered(edge(QColor(70, 120, 220), QColor(200, 40, 40)), magenta, Qt::AlignTop | Qt::AlignRight)
            << stickered(edge(QColor(60, 160, 60), QColor(120, 40, 160)), magenta, Qt::AlignTop | Qt::AlignRight) << true;
}

// Something laid over one corner changes that corner's colour beyond any edit: the colours rule
// the pair out, but leave it to a closer look when the rest agrees. Anything more is ruled out.
void TestColourLayout::aCoveredCornerIsNotRuledOutBesideIt()
{
    QFETCH(QImage, original);
    QFETCH(QImage, copy);
    QFETCH(bool, differsBesideCorner);
    const ColourLayout a = layoutOf(original);
    const ColourLayout b = layoutOf(copy);
    // Every row must first be ruled out by plain differsFrom; only then does leaving out a corner
    // matter.
    QVERIFY2(a.differsFrom(b), qPrintable(QString::number(a.disagreement(b))));
    QCOMPARE(a.differsBesideCorner(b), differsBesideCorner);
    QCOMPARE(b.differsBesideCorner(a), differsBesideCorner);
    QCOMPARE(a.disagreementBesideCorner(b), b.disagreementBesideCorner(a));
    // Leaving out a corner can only lower the disagreement, never raise it.
    QVERIFY(a.disagreementBesideCorner(b) <= a.disagreement(b));
}

void TestColourLayout::storedLayoutsComeBack()
{
    const ColourLayout layout = layoutOf(scene(9));
    // fromStored yields a value that tests as false when refused and is dereferenced when
    // accepted.
    const auto back = ColourLayout::fromStored(layout.stored());
    QVERIFY(back);
    QCOMPARE(*back, layout);
    QCOMPARE(back->isColourless(), layout.isColourless());
    // A default layout also survives the round trip, coming back as a null layout rather than
    // being refused.
    const auto empty = ColourLayout::fromStored(ColourLayout().stored());
    QVERIFY(empty && empty->isNull());
}

void TestColourLayout::damagedStoredLayoutsAreRefused()
{
    auto values = layoutOf(scene(9)).stored();
    values[2] = qint16(-8); // a light below black
    QVERIFY(!ColourLayout::fromStored(values));
    // Each damaged copy starts from fresh stored values, so only one entry is wrong at a time.
    values = layoutOf(scene(9)).stored();
    // One step past the top 8-bit level, 255, in stored units.
    values[0] = qint16(256 * ColourLayout::unitsPerLevel); // a chroma no pixel can have
    QVERIFY(!ColourLayout::fromStored(values));
}

void TestColourLayout::layoutsTooSmallAreEmpty()
{
    // The pixels are never filled; at 2×2 the result must be null whatever they hold.
    const QImage tiny(2, 2, QImage::Format_RGB32);
    const ColourLayout empty = layoutOf(tiny);
    QVERIFY(empty.isNull());
    const ColourLayout photo = layoutOf(scene(4));
    QVERIFY(!empty.differsFrom(photo));
    QVERIFY(!photo.differsFrom(empty));
    // This rectangle lies wholly outside the 320×240 scene.
    QCOMPARE(ColourLayout::compute(scene(4), QRect(400, 400, 10, 10)).isNull(), true); // outside the image
}

// Needs only a core application: every picture is painted onto a QImage.
QTEST_GUILESS_MAIN(TestColourLayout)
#include "tst_colourlayout.moc"
