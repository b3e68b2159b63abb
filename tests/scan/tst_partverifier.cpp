#include "scan/partverifier.h"
#include "scan/similaritydetector.h"
#include "scan/similaritygrouper.h"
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
        const PartVerifier verifier(pointers, [&](qsizetype p, int) {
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

    // A photograph shown inside a larger picture reaches the verification by its inner picture's
    // print and is accepted by the features inside the frame; the pad or window alone is not a
    // candidate. Two different photographs in one window, which the prints join by the window,
    // are told apart by what is inside it, while a re-stored copy of one screenshot stays with it.
    void framedPicturesAreJudgedByWhatIsInside_data()
    {
        using namespace imagefixtures;
        QTest::addColumn<QImage>("framed");
        QTest::addColumn<QImage>("other");
        QTest::addColumn<bool>("same");
        const QImage photo = detailedScene(21);
        QTest::addRow("a photograph on a blurred pad, and itself") << onPad(photo, 0.65, true) << photo << true;
        QTest::addRow("a photograph on a plain pad, and itself") << onPad(photo, 0.7, false) << photo << true;
        QTest::addRow("a photograph in a window, and itself") << inWindow(photo, 0.7) << photo << true;
        QTest::addRow("a screenshot, and its smaller copy")
                << inWindow(photo, 0.7) << inWindow(photo, 0.7).scaled(600, 375, Qt::KeepAspectRatio, Qt::SmoothTransformation) << true;
        QTest::addRow("two photographs in one window") << inWindow(photo, 0.7) << inWindow(detailedScene(22), 0.7) << false;
        QTest::addRow("two smooth pictures in one window")
                << inWindow(scene(23, QSize(640, 480)), 0.7) << inWindow(scene(24, QSize(640, 480)), 0.7) << false;
        QTest::addRow("a photograph on a pad, and another") << onPad(photo, 0.7, true) << detailedScene(25) << false;
    }

    void framedPicturesAreJudgedByWhatIsInside()
    {
        QFETCH(QImage, framed);
        QFETCH(QImage, other);
        QFETCH(bool, same);
        // As files hold them, and as the scan decodes them for prints and for features.
        const QList<QImage> pictures{QImage::fromData(imagefixtures::encode(framed, "jpeg", 90)),
                                     QImage::fromData(imagefixtures::encode(other, "jpeg", 90))};
        QList<SimilarityDetector::PrintResult> made;
        for (const QImage &picture : pictures) {
            made.append(SimilarityDetector::printOf(
                    picture.scaled(FeaturePrint::decodeSide, FeaturePrint::decodeSide, Qt::KeepAspectRatio, Qt::SmoothTransformation), true));
            QVERIFY(made.last().print);
        }
        QVERIFY2(!made[0].innerRegion.isEmpty(), "the framed picture has an inner picture");
        QList<const FeaturePrint *> prints{&*made[0].print, &*made[1].print};
        PartVerifier verifier(prints, [&](qsizetype p, int side) {
            return pictures[p].scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        });
        verifier.setReframed({&made[0].inner, &made[1].inner}, {made[0].innerRegion, made[1].innerRegion},
                             {&made[0].centre, &made[1].centre});
        const float threshold = FeaturePrint::similarityThreshold;
        const Verification verification = verifier.verification(threshold);
        const float d = prints[0]->distance(*prints[1]);
        const float reframed = verification.reframedDistance(prints, 0, 1);
        // What the scan does with the pair, through the index or not.
        const auto groups = SimilarityGrouper::groupPositions(prints, threshold, ScanControl{}, 1, {}, verification);
        QVERIFY(groups);
        QCOMPARE(*groups, SimilarityGrouper::groupPositionsAllPairs(prints, threshold, verification));
        const bool joined = groups->size() == 1;
        const auto found = LocalFeatures::agreement(verifier.judgedFeatures(0), verifier.judgedFeatures(1));
        QVERIFY2(joined == same, qPrintable(QStringLiteral("distance %1, reframed %2; %3 inliers, coverage %4, spread %5, keypoints %6 %7, worth %8")
                                                    .arg(d).arg(reframed).arg(found.inliers).arg(found.coverage).arg(found.spread)
                                                    .arg(verifier.judgedFeatures(0).count()).arg(verifier.judgedFeatures(1).count())
                                                    .arg(SimilarityDetector::worthVerifying(verifier.judgedPrint(0), verifier.judgedPrint(1)))));
        if (same && d > threshold) {
            // Beyond the prints' reach, the inner picture brought it to the verification.
            QVERIFY(reframed <= verification.candidateThreshold);
            QVERIFY(verifier.accept(0, 1));
        }
        if (!same && d <= threshold) {
            // Joined by the frame alone: questioned, and what is inside tells them apart.
            QVERIFY(verification.questioned(0, 1));
            QVERIFY(!verification.confirm(0, 1));
        }
        if (!same && reframed <= verification.candidateThreshold)
            QVERIFY(!verifier.accept(0, 1));
    }
};

QTEST_MAIN(PartVerifierTest)
#include "tst_partverifier.moc"
