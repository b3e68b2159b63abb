#include "scan/partverifier.h"
#include "../image/imagefixtures.h"

#include <QTest>

#include <atomic>

// The second stage as a scan asks it, on pictures (pages are drawn with a font, so this test
// runs with a GUI application).
class PartVerifierTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The second stage questions pairs of pages or slides that the prints join, and keeps only
    // one page's copies together: two pages of one layout are not confirmed, a page and its
    // recompressed copy are. Pairs of photographs are never questioned.
    void pagesAreQuestionedAndToldApart()
    {
        using namespace imagefixtures;
        // As files hold them: JPEG leaves the white of a page a few levels apart.
        const auto stored = [](const QImage &image, int quality) { return QImage::fromData(encode(image, "jpeg", quality)); };
        const QList<QImage> pictures{stored(prosePage(45), 90), stored(prosePage(46), 90), stored(prosePage(45), 50),
                                     scene(3, QSize(640, 480)), scene(3, QSize(320, 240))};
        QList<FeaturePrint> prints;
        for (const QImage &picture : pictures)
            prints.append(*FeaturePrint::compute(picture.scaled(FeaturePrint::decodeSide, FeaturePrint::decodeSide, Qt::KeepAspectRatio)));
        QList<const FeaturePrint *> pointers;
        for (const FeaturePrint &print : prints)
            pointers.append(&print);
        std::atomic<int> decoded{0};
        const PartVerifier verifier(pointers, [&](qsizetype p) {
            ++decoded;
            return pictures[p];
        });
        const Verification verification = verifier.verification(FeaturePrint::similarityThreshold);
        QVERIFY(verification.vetoes());
        QVERIFY2(verification.questioned(0, 1), qPrintable(QStringLiteral("%1 %2").arg(prints[0].flatness()).arg(prints[1].flatness())));
        QVERIFY(!verification.confirm(0, 1));
        QVERIFY(verification.questioned(0, 2));
        QVERIFY(verification.confirm(0, 2));
        QVERIFY(!verification.questioned(3, 4));
        // Each picture is decoded once, however often it is asked about.
        QVERIFY(verification.confirm(2, 0));
        QCOMPARE(decoded.load(), 3);
    }
};

QTEST_MAIN(PartVerifierTest)
#include "tst_partverifier.moc"
