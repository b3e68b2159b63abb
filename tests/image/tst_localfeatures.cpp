#include "image/localfeatures.h"

#include "imagefixtures.h"

#include <QPainter>
#include <QTest>

using namespace imagefixtures;

namespace {

QImage photo(quint32 seed)
{
    return detailedScene(seed);
}

// `picture` shown at `share` of its size on a ground of `ground`, or on a blurred copy of itself.
QImage padded(const QImage &picture, double share, QColor ground, bool blurred = false)
{
    const int sideOut = std::max(picture.width(), picture.height());
    QImage out(sideOut, sideOut, QImage::Format_RGB32);
    out.fill(ground);
    QPainter painter(&out);
    if (blurred)
        painter.drawImage(out.rect(), picture.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                              .scaled(sideOut, sideOut, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const QSize inner = (QSizeF(picture.size()) * share).toSize();
    painter.drawImage(QRect(QPoint((sideOut - inner.width()) / 2, (sideOut - inner.height()) / 2), inner), picture);
    return out;
}

QImage withSticker(const QImage &picture, QColor colour, const QString &text = {})
{
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&out);
    const QRect corner(out.width() * 68 / 100, 0, out.width() * 32 / 100, out.height() * 30 / 100);
    painter.fillRect(corner, colour);
    if (!text.isEmpty()) {
        painter.setPen(Qt::white);
        painter.drawText(corner, Qt::AlignCenter, text);
    }
    return out;
}

// A slide of one template: a title bar and a logo in a frame, with its own title and figure.
QImage slide(quint32 seed)
{
    QImage out(640, 480, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.fillRect(0, 0, 640, 70, QColor(20, 60, 120));
    painter.fillRect(560, 400, 60, 60, QColor(200, 120, 20));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(30);
    painter.setFont(font);
    painter.drawText(QRect(20, 10, 520, 50), Qt::AlignVCenter, QStringLiteral("Results of part %1").arg(seed * 7919 % 1000));
    painter.drawImage(QRect(60, 110, 440, 280), detailedScene(seed, QSize(440, 280)));
    return out;
}

// A slide of one template, as a presentation exports it: a title bar, bullets, a figure, a
// footer and a logo, with its own title, bullets and figure.
QImage templateSlide(quint32 seed)
{
    QImage out = prosePage(seed, QSize(960, 540));
    out.fill(QColor(250, 250, 252));
    QPainter painter(&out);
    painter.fillRect(0, 0, 960, 80, QColor(18, 52, 110));
    painter.fillRect(860, 470, 70, 50, QColor(230, 140, 20));
    QFont font = painter.font();
    font.setPixelSize(34);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(40, 55, QStringLiteral("Results of part %1").arg(seed * 7919 % 1000));
    font.setPixelSize(20);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    QRandomGenerator random(seed);
    for (int k = 0; k < 4; ++k)
        painter.drawText(40, 140 + 50 * k, QStringLiteral("\u2022 item %1 of %2").arg(random.bounded(1000)).arg(random.bounded(1000)));
    painter.drawText(40, 510, QStringLiteral("Company confidential"));
    painter.drawImage(QRect(520, 120, 360, 250), detailedScene(seed, QSize(360, 250)));
    return out;
}

LocalFeatures featuresOf(const QImage &image)
{
    return LocalFeatures::compute(image);
}

} // namespace

class LocalFeaturesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The copies people make when they share a photograph keep a part of it, moved, scaled or
    // covered: they share a part with it.
    void partialCopiesSharePart_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QImage>("copy");
        const QImage p = photo(31);
        QTest::addRow("centred crop of 80 %%") << p << p.copy(64, 48, 512, 384).scaled(640, 480);
        QTest::addRow("15 %% off the left") << p << p.copy(96, 0, 544, 480);
        QTest::addRow("a sticker over a corner") << p << withSticker(p, QColor(240, 40, 160), QStringLiteral("♥ 2024"));
        QTest::addRow("inside a plain square pad at 70 %%") << p << padded(p, 0.7, QColor(30, 30, 30));
        QTest::addRow("inside a blurred square pad at 70 %%") << p << padded(p, 0.7, Qt::black, true);
        QTest::addRow("smaller and recompressed") << p << QImage::fromData(encode(p.scaled(320, 240), "jpeg", 60));
    }

    void partialCopiesSharePart()
    {
        QFETCH(QImage, picture);
        QFETCH(QImage, copy);
        const LocalFeatures a = featuresOf(picture);
        const LocalFeatures b = featuresOf(copy);
        QVERIFY(a.count() > LocalFeatures::minInliers);
        const auto found = LocalFeatures::agreement(a, b);
        QVERIFY2(LocalFeatures::sharePart(a, b),
                 qPrintable(QStringLiteral("%1 inliers of %2 matches, coverage %3, spread %4").arg(found.inliers).arg(found.matches).arg(found.coverage).arg(found.spread)));
        // Either way of asking gives the same answer.
        const auto back = LocalFeatures::agreement(b, a);
        QCOMPARE(back.inliers, found.inliers);
        QCOMPARE(back.coverage, found.coverage);
    }

    // Different pictures share no part, even under one frame, one sticker or one template.
    void differentPicturesShareNoPart_data()
    {
        QTest::addColumn<QImage>("one");
        QTest::addColumn<QImage>("other");
        QTest::addRow("two photographs") << photo(41) << photo(42);
        QTest::addRow("two slides of one template") << slide(43) << slide(44);
        QTest::addRow("two pages set alike") << textPage(45, 5, QSize(600, 800)) << textPage(46, 5, QSize(600, 800));
        QTest::addRow("one sticker on two photographs")
                << withSticker(photo(47), QColor(240, 40, 160), QStringLiteral("♥ 2024"))
                << withSticker(photo(48), QColor(240, 40, 160), QStringLiteral("♥ 2024"));
        QTest::addRow("one pad around two photographs")
                << padded(photo(49), 0.7, QColor(30, 30, 30)) << padded(photo(50), 0.7, QColor(30, 30, 30));
    }

    void differentPicturesShareNoPart()
    {
        QFETCH(QImage, one);
        QFETCH(QImage, other);
        const LocalFeatures a = featuresOf(one);
        const LocalFeatures b = featuresOf(other);
        const auto found = LocalFeatures::agreement(a, b);
        QVERIFY2(!LocalFeatures::sharePart(a, b),
                 qPrintable(QStringLiteral("%1 inliers of %2 matches, coverage %3, spread %4").arg(found.inliers).arg(found.matches).arg(found.coverage).arg(found.spread)));
    }

    // Pages of one layout with other words, and slides of one template with other titles and
    // figures, share their header, frame and lines: their matches fall there only, and they are
    // not one page. A page's own copies match wherever its words are. Pictures that are not
    // pages are not judged by this.
    void pagesAreToldApartByTheirWords_data()
    {
        QTest::addColumn<QImage>("one");
        QTest::addColumn<QImage>("other");
        QTest::addColumn<bool>("pages");
        QTest::addColumn<bool>("samePage");
        const QImage page = prosePage(45);
        QTest::addRow("two pages of one layout") << page << prosePage(46) << true << false;
        QTest::addRow("two slides of one template") << templateSlide(43) << templateSlide(44) << true << false;
        QTest::addRow("a page and its recompressed copy") << page << QImage::fromData(encode(page, "jpeg", 50)) << true << true;
        QTest::addRow("a page and its copy at two thirds")
                << page << page.scaled(400, 533, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) << true << true;
        QTest::addRow("a page and its copy cut by 3 %% at the top and left") << page << page.copy(18, 24, 582, 776) << true << true;
        QTest::addRow("a page and its mirror image") << page << page.mirrored(true, false) << true << true;
        QTest::addRow("a slide and its smaller copy")
                << templateSlide(43) << templateSlide(43).scaled(640, 360, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) << true << true;
        QTest::addRow("two photographs") << photo(41) << photo(42) << false << true;
    }

    void pagesAreToldApartByTheirWords()
    {
        QFETCH(QImage, one);
        QFETCH(QImage, other);
        QFETCH(bool, pages);
        QFETCH(bool, samePage);
        const LocalFeatures a = featuresOf(one);
        const LocalFeatures b = featuresOf(other);
        QCOMPARE(a.isPageLike(), pages);
        QCOMPARE(b.isPageLike(), pages);
        const auto found = LocalFeatures::agreement(a, b);
        QVERIFY2(LocalFeatures::samePage(a, b) == samePage,
                 qPrintable(QStringLiteral("%1 inliers of %2 matches, weighted %3").arg(found.inliers).arg(found.matches).arg(found.weighted)));
        QCOMPARE(LocalFeatures::samePage(b, a), samePage);
    }

    void picturesWithoutCornersHaveFewFeatures()
    {
        QImage flat(640, 480, QImage::Format_RGB32);
        flat.fill(QColor(120, 140, 160));
        const LocalFeatures features = featuresOf(flat);
        QCOMPARE(features.count(), 0);
        QVERIFY(!LocalFeatures::sharePart(features, features));
        QCOMPARE(featuresOf(QImage()).count(), 0);
    }
};

QTEST_MAIN(LocalFeaturesTest)
#include "tst_localfeatures.moc"
