#include "scan/printindex.h"
#include "scan/similaritygrouper.h"
#include "../support/printmaker.h"

#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <cmath>

namespace {

using View = FeaturePrint::View;

// A picture of two colours, one above the other, with a square of `corner` over its top right
// corner (a ninth of it) when that is valid.
QImage twoColours(QColor top, QColor bottom, QColor corner = {})
{
    QImage picture(30, 30, QImage::Format_RGB32);
    picture.fill(top);
    for (int y = 15; y < 30; ++y) {
        for (int x = 0; x < 30; ++x)
            picture.setPixelColor(x, y, bottom);
    }
    if (corner.isValid()) {
        for (int y = 0; y < 10; ++y) {
            for (int x = 20; x < 30; ++x)
                picture.setPixelColor(x, y, corner);
        }
    }
    return picture;
}

// `print` with the colour layout of `picture`.
FeaturePrint withColours(const FeaturePrint &print, const QImage &picture)
{
    QList<qint16> values;
    for (qsizetype v = 0; v < print.viewCount(); ++v)
        values.append(QList<qint16>(print.storedView(v), print.storedView(v) + FeaturePrint::length));
    return *FeaturePrint::fromStored(values, print.storedExponents(), print.mirroredCount(), print.aspects(),
                                     print.standings(), print.flatness(), print.chroma(),
                                     ColourLayout::compute(picture, picture.rect()));
}

qsizetype membersInGroups(const QList<QList<qsizetype>> &groups)
{
    qsizetype n = 0;
    for (const auto &g : groups)
        n += g.size() > 1 ? g.size() : 0;
    return n;
}

} // namespace

class SimilarityGrouperTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameGroupsAsComparingEveryPair_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("views");
        QTest::addColumn<float>("threshold");
        QTest::addColumn<int>("workers");
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("portable");
        QTest::addRow("1,600 prints of three views") << 1600 << 3 << FeaturePrint::similarityThreshold << 2 << 1u << false;
        QTest::addRow("one worker") << 1000 << 3 << FeaturePrint::similarityThreshold << 1 << 2u << false;
        QTest::addRow("eight views") << 500 << 8 << FeaturePrint::similarityThreshold << 2 << 3u << false;
        QTest::addRow("ten views with bands, as the print makes them")
                << 800 << int(FeaturePrint::viewsPerPrint) << FeaturePrint::similarityThreshold << 2 << 6u << false;
        QTest::addRow("with a second look")
                << 800 << int(FeaturePrint::secondLookFrom + FeaturePrint::secondLookViews) << FeaturePrint::similarityThreshold
                << 2 << 8u << false;
        QTest::addRow("a wide threshold") << 600 << 3 << 0.8f << 2 << 4u << false;
        QTest::addRow("threshold zero") << 600 << 3 << 0.0f << 2 << 5u << false;
        // The plain loop that runs where the processor has no AVX2.
        QTest::addRow("portable scan") << 1000 << int(FeaturePrint::viewsPerPrint) << FeaturePrint::similarityThreshold << 2 << 7u << true;
    }

    void sameGroupsAsComparingEveryPair()
    {
        QFETCH(int, count);
        QFETCH(int, views);
        QFETCH(float, threshold);
        QFETCH(int, workers);
        QFETCH(quint32, seed);
        QFETCH(bool, portable);
        PrintIndex::usePortableScanOnly(portable);
        const auto restore = qScopeGuard([] { PrintIndex::usePortableScanOnly(false); });
        PrintMaker maker(seed);
        QList<FeaturePrint> prints = maker.collection(count, views);
        // Exact copies, flat pictures (all-zero views) and prints whose distances are not numbers.
        prints.insert(count / 3, prints[count / 4]);
        QList<View> flat(views, View{});
        QList<float> aspects;
        for (int v = 0; v < views; ++v)
            aspects.append(v == 2 || v == 3 ? 1.5f * 0.85f
                           : v >= FeaturePrint::bandsFrom && v != FeaturePrint::secondLookFrom ? 1.5f * 2.5f : 1.5f);
        prints.append(FeaturePrint::fromParts(flat, 0, aspects));
        prints.insert(count / 2, FeaturePrint::fromParts(flat, 0, aspects));
        QList<View> broken;
        for (int v = 0; v < views; ++v)
            broken.append(maker.randomView());
        broken[0][7] = NAN;
        prints.insert(10, FeaturePrint::fromParts(broken, 0, aspects));
        prints.insert(count / 2 + 5, FeaturePrint::fromParts(broken, 0, aspects));

        const auto expected = SimilarityGrouper::groupPositionsAllPairs(PrintMaker::pointers(prints), threshold);
        const auto found = SimilarityGrouper::groupPositions(PrintMaker::pointers(prints), threshold, ScanControl{}, workers);
        QVERIFY(found);
        QCOMPARE(*found, expected);
        // The collection must really exercise grouping: many prints joined, many left alone.
        if (threshold > 0) {
            QVERIFY2(membersInGroups(expected) > prints.size() / 10, qPrintable(QString::number(membersInGroups(expected))));
            QVERIFY(membersInGroups(expected) < prints.size() * 9 / 10);
        }
    }

    // Prints whose colours rule them out are never grouped, through the index or by comparing
    // every pair, and both give the same groups; prints without colour are grouped by their views.
    void colourRuledOutPairsAreNeverGrouped()
    {
        PrintMaker maker(11);
        const QList<FeaturePrint> plain = maker.collection(900, int(FeaturePrint::viewsPerPrint));
        const QList<std::pair<QColor, QColor>> colourings{{QColor(60, 110, 220), QColor(60, 160, 60)},
                                                         {QColor(220, 60, 160), QColor(220, 170, 40)},
                                                         {QColor(128, 128, 128), QColor(60, 60, 60)}};
        QList<FeaturePrint> prints;
        QList<int> colouring;
        for (const FeaturePrint &print : plain) {
            colouring.append(int(maker.below(colourings.size())));
            prints.append(withColours(print, twoColours(colourings[colouring.last()].first, colourings[colouring.last()].second)));
        }
        const auto pointers = PrintMaker::pointers(prints);
        const float threshold = FeaturePrint::similarityThreshold;
        const auto expected = SimilarityGrouper::groupPositionsAllPairs(pointers, threshold);
        const auto found = SimilarityGrouper::groupPositions(pointers, threshold, ScanControl{}, 2);
        QVERIFY(found);
        QCOMPARE(*found, expected);
        int ruledOut = 0;
        for (qsizetype i = 0; i < prints.size(); ++i) {
            for (qsizetype j = i + 1; j < prints.size(); ++j)
                ruledOut += plain[i].distance(plain[j]) <= threshold && prints[i].ruledOut(prints[j]);
        }
        QVERIFY2(ruledOut > 10, qPrintable(QString::number(ruledOut))); // the colours really decide pairs here
        int grouped = 0;
        for (const QList<qsizetype> &group : expected) {
            for (qsizetype member : group) {
                QVERIFY(!(colouring[group[0]] == 0 && colouring[member] == 1) && !(colouring[group[0]] == 1 && colouring[member] == 0));
                grouped += group.size() > 1;
            }
        }
        QVERIFY(grouped > 50);
        // The index never offers a print that the seed's colours rule out.
        const PrintIndex index(pointers, threshold);
        std::vector<char> skip(size_t(prints.size()), 0);
        std::vector<qsizetype> out;
        for (qsizetype seed = 0; seed < prints.size(); seed += 37) {
            QVERIFY(index.candidates(seed, skip, out));
            for (qsizetype p : out)
                QVERIFY(!prints[seed].ruledOut(prints[p]));
        }
    }

    // A verification adds the pairs it accepts between the threshold and its candidate
    // threshold, and nothing beyond: through the index, on several workers, the groups are those
    // of comparing every pair with the same rule.
    void verifiedPairsJoinAsComparingEveryPair_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("views");
        QTest::addRow("two workers, ten views") << 2 << int(FeaturePrint::viewsPerPrint);
        QTest::addRow("one worker, with a second look") << 1 << int(FeaturePrint::secondLookFrom + FeaturePrint::secondLookViews);
    }

    void verifiedPairsJoinAsComparingEveryPair()
    {
        QFETCH(int, workers);
        QFETCH(int, views);
        PrintMaker maker(13);
        const QList<FeaturePrint> prints = maker.collection(900, views);
        const auto pointers = PrintMaker::pointers(prints);
        const float threshold = FeaturePrint::similarityThreshold;
        std::atomic<int> asked{0};
        Verification verification;
        verification.candidateThreshold = 2.0f * threshold;
        // Accepts about a third of the pairs, always the same ones.
        verification.accept = [&asked](qsizetype a, qsizetype b) {
            ++asked;
            return qHash(std::pair{a, b}, 7u) % 3 == 0;
        };
        const auto expected = SimilarityGrouper::groupPositionsAllPairs(pointers, threshold, verification);
        const auto found = SimilarityGrouper::groupPositions(pointers, threshold, ScanControl{}, workers, {}, verification);
        QVERIFY(found);
        QCOMPARE(*found, expected);
        QVERIFY(asked > 0);
        // The verification really joins pairs the prints alone do not.
        const auto plain = SimilarityGrouper::groupPositionsAllPairs(pointers, threshold);
        QVERIFY(membersInGroups(expected) > membersInGroups(plain));
        // Every pair it joined is within the candidate threshold of its seed.
        for (const QList<qsizetype> &group : expected) {
            for (qsizetype member : group)
                QVERIFY(prints[group[0]].distance(prints[member]) <= verification.candidateThreshold);
        }
    }

    // With a verification, a pair that only one corner's colour rules out (a sticker over it) is a
    // candidate by its views, and may be accepted; pairs whose colours differ all over are never
    // offered. Questioned pairs within the threshold join only when confirmed. Through the index,
    // on several workers, the groups are those of comparing every pair with the same rules.
    void verificationDecidesAsComparingEveryPair_data()
    {
        QTest::addColumn<bool>("vetoes");
        QTest::addRow("accepting only") << false;
        QTest::addRow("accepting and vetoing") << true;
    }

    void verificationDecidesAsComparingEveryPair()
    {
        QFETCH(bool, vetoes);
        PrintMaker maker(17);
        const QList<FeaturePrint> plain = maker.collection(600, int(FeaturePrint::viewsPerPrint));
        const QColor top(60, 110, 220), bottom(60, 160, 60);
        const QList<QImage> pictures{twoColours(top, bottom), twoColours(top, bottom, QColor(250, 20, 200)),
                                     twoColours(QColor(220, 60, 160), QColor(220, 170, 40))};
        QList<FeaturePrint> prints;
        QList<int> colouring;
        for (const FeaturePrint &print : plain) {
            colouring.append(int(maker.below(pictures.size())));
            prints.append(withColours(print, pictures[colouring.last()]));
        }
        // The sticker rules the pair out for the prints, but not for a second stage.
        const FeaturePrint &any = plain.first();
        const FeaturePrint photo = withColours(any, pictures[0]), stickered = withColours(any, pictures[1]),
                           other = withColours(any, pictures[2]);
        QVERIFY(photo.ruledOut(stickered) && !photo.ruledOutBesideCorner(stickered));
        QVERIFY(std::isinf(photo.distance(stickered)));
        QCOMPARE(photo.candidateDistance(stickered), 0.0f);
        QVERIFY(photo.ruledOutBesideCorner(other) && std::isinf(photo.candidateDistance(other)));

        const auto pointers = PrintMaker::pointers(prints);
        const float threshold = FeaturePrint::similarityThreshold;
        const auto hashOf = [](qsizetype a, qsizetype b, uint salt) { return qHash(std::pair{a, b}, salt); };
        Verification verification;
        verification.candidateThreshold = 2.0f * threshold;
        std::atomic<int> askedAcross{0};
        verification.accept = [&](qsizetype a, qsizetype b) {
            askedAcross += (colouring[a] == 2) != (colouring[b] == 2);
            return hashOf(a, b, 7u) % 3 == 0;
        };
        std::atomic<int> confirmed{0};
        if (vetoes) {
            verification.questioned = [&](qsizetype a, qsizetype b) { return hashOf(a, b, 3u) % 4 == 0; };
            verification.confirm = [&](qsizetype a, qsizetype b) {
                ++confirmed;
                return hashOf(a, b, 5u) % 2 == 0;
            };
        }
        const auto expected = SimilarityGrouper::groupPositionsAllPairs(pointers, threshold, verification);
        const auto found = SimilarityGrouper::groupPositions(pointers, threshold, ScanControl{}, 2, {}, verification);
        QVERIFY(found);
        QCOMPARE(*found, expected);
        int stickeredJoined = 0, vetoed = 0;
        for (const QList<qsizetype> &group : expected) {
            const qsizetype seed = group[0];
            for (qsizetype member : group.mid(1)) {
                const std::pair kinds{std::min(colouring[seed], colouring[member]), std::max(colouring[seed], colouring[member])};
                QVERIFY(kinds != std::pair(0, 2) && kinds != std::pair(1, 2));
                stickeredJoined += kinds == std::pair(0, 1);
                const float d = prints[seed].distance(prints[member]);
                if (d <= threshold && vetoes && verification.questioned(seed, member))
                    QVERIFY(verification.confirm(seed, member));
                if (d > threshold)
                    QVERIFY(prints[seed].candidateDistance(prints[member]) <= verification.candidateThreshold);
            }
        }
        QVERIFY2(stickeredJoined > 10, qPrintable(QString::number(stickeredJoined)));
        // Pairs whose colours differ all over are never even asked about.
        QCOMPARE(askedAcross.load(), 0);
        if (vetoes) {
            QVERIFY(confirmed > 0);
            // Some pairs the prints alone would join were left apart.
            for (qsizetype i = 0; i < prints.size() && !vetoed; ++i) {
                for (qsizetype j = i + 1; j < prints.size(); ++j)
                    vetoed += prints[i].distance(prints[j]) <= threshold && verification.questioned(i, j) && !verification.confirm(i, j);
            }
            QVERIFY(vetoed > 0);
        }
    }

    // Reframed prints (an inner picture's, a centre's) make more pairs candidates: a pair whose
    // own prints are far apart is asked about when a reframed print of either is near the other's
    // print or reframed print. Through the index, which holds the reframed prints as well, the
    // groups are those of comparing every pair with the same rules.
    void reframedPrintsJoinAsComparingEveryPair_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<bool>("vetoes");
        QTest::addRow("two workers") << 2 << false;
        QTest::addRow("one worker, vetoing") << 1 << true;
    }

    void reframedPrintsJoinAsComparingEveryPair()
    {
        QFETCH(int, workers);
        QFETCH(bool, vetoes);
        PrintMaker maker(23);
        const QList<FeaturePrint> prints = maker.collection(700, int(FeaturePrint::viewsPerPrint));
        // Other pictures' prints as reframed prints of a third of the positions, and a null one
        // (nothing found) for some.
        const QList<FeaturePrint> others = maker.collection(300, int(FeaturePrint::viewsPerPrint));
        const FeaturePrint none;
        QList<QList<const FeaturePrint *>> reframed;
        for (qsizetype p = 0; p < prints.size(); ++p) {
            QList<const FeaturePrint *> of;
            if (maker.below(3) == 0)
                of.append(&prints[maker.below(prints.size())]);
            if (maker.below(4) == 0)
                of.append(maker.below(2) ? &others[maker.below(others.size())] : &none);
            reframed.append(of);
        }
        const auto pointers = PrintMaker::pointers(prints);
        const float threshold = FeaturePrint::similarityThreshold;
        Verification verification;
        verification.candidateThreshold = 2.0f * threshold;
        verification.reframed = reframed;
        const auto hashOf = [](qsizetype a, qsizetype b, uint salt) { return qHash(std::pair{a, b}, salt); };
        verification.accept = [&](qsizetype a, qsizetype b) { return hashOf(a, b, 7u) % 2 == 0; };
        if (vetoes) {
            verification.questioned = [&](qsizetype a, qsizetype b) { return hashOf(a, b, 3u) % 4 == 0; };
            verification.confirm = [&](qsizetype a, qsizetype b) { return hashOf(a, b, 5u) % 2 == 0; };
        }
        const auto expected = SimilarityGrouper::groupPositionsAllPairs(pointers, threshold, verification);
        const auto found = SimilarityGrouper::groupPositions(pointers, threshold, ScanControl{}, workers, {}, verification);
        QVERIFY(found);
        QCOMPARE(*found, expected);
        // Some pairs joined only through a reframed print, and every joined pair is a candidate.
        int throughReframed = 0;
        for (const QList<qsizetype> &group : expected) {
            for (qsizetype member : group.mid(1)) {
                const float d = prints[group[0]].distance(prints[member]);
                const float r = verification.reframedDistance(pointers, group[0], member);
                QVERIFY(d <= verification.candidateThreshold || r <= verification.candidateThreshold);
                throughReframed += d > verification.candidateThreshold;
            }
        }
        QVERIFY2(throughReframed > 10, qPrintable(QString::number(throughReframed)));
        // Without them, those pairs stay apart.
        Verification plain = verification;
        plain.reframed.clear();
        QVERIFY(membersInGroups(SimilarityGrouper::groupPositionsAllPairs(pointers, threshold, plain)) < membersInGroups(expected));
    }

    // What the index offers: pairs whose colours differ all over only when the colours are left
    // to the caller (Views); a sticker over one corner also to a second stage (Candidates).
    void offersFollowTheColours_data()
    {
        QTest::addColumn<int>("offer");
        QTest::addColumn<bool>("stickered");
        QTest::addColumn<bool>("recoloured");
        QTest::addRow("near") << int(PrintIndex::Offer::Near) << false << false;
        QTest::addRow("candidates") << int(PrintIndex::Offer::Candidates) << true << false;
        QTest::addRow("views") << int(PrintIndex::Offer::Views) << true << true;
    }

    void offersFollowTheColours()
    {
        QFETCH(int, offer);
        QFETCH(bool, stickered);
        QFETCH(bool, recoloured);
        PrintMaker maker(29);
        const FeaturePrint any = maker.collection(1, int(FeaturePrint::viewsPerPrint)).first();
        const QColor top(60, 110, 220), bottom(60, 160, 60);
        const QList<FeaturePrint> prints{withColours(any, twoColours(top, bottom)),
                                         withColours(any, twoColours(top, bottom, QColor(250, 20, 200))),
                                         withColours(any, twoColours(QColor(220, 60, 160), QColor(220, 170, 40)))};
        const PrintIndex index(PrintMaker::pointers(prints), FeaturePrint::similarityThreshold, PrintIndex::Offer(offer));
        std::vector<qsizetype> found;
        QVERIFY(index.candidates(0, std::vector<char>(3, 0), found));
        QCOMPARE(std::count(found.begin(), found.end(), 1) == 1, stickered);
        QCOMPARE(std::count(found.begin(), found.end(), 2) == 1, recoloured);
    }

    void candidatesHoldEveryNearPrint()
    {
        // Prints on a line, one view each: the index must find exactly-at-threshold pairs, and
        // values far larger than a unit view's.
        QList<FeaturePrint> prints;
        for (float x : {0.0f, 0.5f, 1.0f, 40.0f, 40.5f, 40.50001f, -3.0f})
            prints.append(FeaturePrint::fromValues({x, x / 2}));
        const PrintIndex index(PrintMaker::pointers(prints), 0.5f * std::sqrt(1.25f));
        std::vector<char> skip(size_t(prints.size()), 0);
        std::vector<qsizetype> out;
        QVERIFY(index.candidates(0, skip, out));
        QVERIFY(std::find(out.begin(), out.end(), 1) != out.end());
        QVERIFY(std::find(out.begin(), out.end(), 3) == out.end());
        QVERIFY(index.candidates(3, skip, out));
        QVERIFY(std::find(out.begin(), out.end(), 4) != out.end());
        skip[4] = 1;
        QVERIFY(index.candidates(3, skip, out));
        QVERIFY(std::find(out.begin(), out.end(), 4) == out.end()); // taken positions are left out
        QVERIFY(std::is_sorted(out.begin(), out.end()));
    }

    // The index keeps its views in bands of 2,048, each in the order of its first coordinate;
    // the near prints of a seed are found in every band after the seed's.
    void candidatesHoldEveryNearPrintAcrossBands()
    {
        PrintMaker maker(7);
        const QList<FeaturePrint> prints = maker.collection(6000, 2);
        const PrintIndex index(PrintMaker::pointers(prints), FeaturePrint::similarityThreshold);
        std::vector<char> skip(size_t(prints.size()), 0);
        std::vector<qsizetype> seeds;
        for (qsizetype seed = 0; seed < prints.size(); seed += 97)
            seeds.push_back(seed);
        std::vector<std::vector<qsizetype>> found;
        QVERIFY(index.candidates(seeds, skip, found));
        int near = 0;
        for (size_t s = 0; s < seeds.size(); ++s) {
            for (qsizetype p = seeds[s] + 1; p < prints.size(); ++p) {
                if (prints[seeds[s]].distance(prints[p]) <= FeaturePrint::similarityThreshold) {
                    ++near;
                    QVERIFY2(std::binary_search(found[s].begin(), found[s].end(), p),
                             qPrintable(QStringLiteral("%1 near %2").arg(seeds[s]).arg(p)));
                }
            }
        }
        QVERIFY(near > 5); // the collection really plants near copies after these seeds
    }

    // Each group carries how far each member lies from its seed, in member order, so the
    // screens can say how alike the members are.
    void groupsCarryTheirMembersDistances()
    {
        QList<PrintedImage> images;
        const QList<float> xs{0.0f, 5.0f, 0.1f, 5.3f, 0.3f, 9.0f};
        for (qsizetype i = 0; i < xs.size(); ++i)
            images.append({QUrl::fromLocalFile(QStringLiteral("/p/%1.png").arg(i)), FeaturePrint::fromValues({xs[i]}), 100 + i});
        GroupingRules rules;
        rules.threshold = 0.4f;
        rules.keyPrefix = QStringLiteral("SIMILAR-");
        const auto groups = SimilarityGrouper::group(images, rules, ScanControl{}, 1);
        QVERIFY(groups);
        QCOMPARE(groups->size(), 2);
        QCOMPARE(groups->at(0).fileURLs, (QList<QUrl>{images[0].url, images[2].url, images[4].url}));
        QCOMPARE(groups->at(0).distances.size(), 3);
        QCOMPARE(groups->at(0).distances.at(0), 0.0f);
        QVERIFY(qAbs(groups->at(0).distances.at(1) - 0.1f) < 1e-3f);
        QVERIFY(qAbs(groups->at(0).distances.at(2) - 0.3f) < 1e-3f);
        QCOMPARE(groups->at(1).fileURLs, (QList<QUrl>{images[1].url, images[3].url}));
        QVERIFY2(qAbs(groups->at(1).distances.at(1) - 0.3f) < 1e-3f, qPrintable(QString::number(groups->at(1).distances.at(1))));
    }

    void aCancelledGroupingReturnsNothing_data()
    {
        QTest::addColumn<int>("cancelAfterChecks");
        QTest::addRow("before the first seed") << 0;
        QTest::addRow("inside the search") << 3;
        QTest::addRow("between seeds") << 200;
    }

    void aCancelledGroupingReturnsNothing()
    {
        QFETCH(int, cancelAfterChecks);
        PrintMaker maker(9);
        const QList<FeaturePrint> prints = maker.collection(400, 3);
        std::atomic<int> checks{0};
        ScanControl control;
        control.isCancelled = [&] { return ++checks > cancelAfterChecks; };
        qsizetype seedsSeen = 0;
        const auto found = SimilarityGrouper::groupPositions(PrintMaker::pointers(prints), 0.34f, control, 2,
                                                             [&](qsizetype, const QList<qsizetype> &, qsizetype) { ++seedsSeen; });
        QVERIFY(!found);
        QVERIFY(seedsSeen < 400);
    }
};

QTEST_GUILESS_MAIN(SimilarityGrouperTest)
#include "tst_similaritygrouper.moc"
