#include "scan/printindex.h"
#include "scan/similaritygrouper.h"

#include <QTest>

#include <atomic>
#include <cmath>
#include <random>

namespace {

using View = FeaturePrint::View;

// Prints shaped like real ones: unit-length views whose low frequencies carry most of the
// weight, a few views per print with their own shapes, mirror images made the way the print
// makes them (odd horizontal frequencies change sign).
class PrintMaker
{
public:
    explicit PrintMaker(quint32 seed) : m_random(seed) { }

    View randomView()
    {
        View view{};
        std::normal_distribution<float> normal(0.0f, 1.0f);
        for (int i = 0; i < FeaturePrint::length; ++i) {
            const int u = (i + 1) % FeaturePrint::frequencies;
            const int v = (i + 1) / FeaturePrint::frequencies;
            view[size_t(i)] = normal(m_random) / float(1 + u + v);
        }
        return normalised(view);
    }

    View near(const View &view, float amount)
    {
        View out = view;
        std::normal_distribution<float> normal(0.0f, amount / std::sqrt(float(FeaturePrint::length)));
        for (float &value : out)
            value += normal(m_random);
        return normalised(out);
    }

    static View mirrored(const View &view)
    {
        View out{};
        for (int i = 0; i < FeaturePrint::length; ++i) {
            const int u = (i + 1) % FeaturePrint::frequencies;
            out[size_t(i)] = (u % 2) ? -view[size_t(i)] : view[size_t(i)];
        }
        return out;
    }

    static FeaturePrint print(const QList<View> &views, const QList<float> &aspects, qsizetype mirroredCount)
    {
        QList<View> mirrors;
        for (qsizetype i = 0; i < std::min(mirroredCount, views.size()); ++i)
            mirrors.append(mirrored(views[i]));
        return FeaturePrint::fromParts(views, mirrors, aspects);
    }

    float uniform() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(m_random); }
    qsizetype below(qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(m_random); }

    // `count` prints, `viewCount` views each; a share of them are near copies of earlier
    // prints: the same picture with noise, its mirror image, one of its parts as a whole
    // picture, or a copy in another shape (which the shape rule must keep apart).
    QList<FeaturePrint> collection(qsizetype count, int viewCount)
    {
        QList<FeaturePrint> prints;
        QList<QList<View>> views;
        // Shapes of the views relative to the whole frame: centre, left and right strips, corners.
        const QList<float> relative{1.0f, 1.0f, 0.85f, 0.85f, 1.0f, 1.0f, 1.0f, 1.0f};
        for (qsizetype p = 0; p < count; ++p) {
            QList<View> own;
            float shape = 1.5f;
            const float roll = uniform();
            if (p > 0 && roll < 0.45f) {
                const qsizetype original = below(p);
                const QList<View> &source = views[original];
                const float amount = 0.05f + 0.5f * uniform(); // some within the threshold, some not
                const float kind = uniform();
                if (kind < 0.4f) {
                    for (const View &v : source)
                        own.append(near(v, amount));
                } else if (kind < 0.6f) {
                    for (const View &v : source)
                        own.append(near(mirrored(v), amount));
                } else if (kind < 0.85f) {
                    // A crop: this picture's whole frame is a part of the original.
                    own.append(near(source[1 + below(source.size() - 1)], amount));
                    for (int v = 1; v < viewCount; ++v)
                        own.append(randomView());
                } else {
                    for (const View &v : source)
                        own.append(near(v, amount));
                    shape = uniform() < 0.5f ? 0.75f : 1.9f;
                }
            } else {
                for (int v = 0; v < viewCount; ++v)
                    own.append(randomView());
            }
            while (own.size() < viewCount)
                own.append(randomView());
            own.resize(viewCount);
            QList<float> aspects;
            for (int v = 0; v < viewCount; ++v)
                aspects.append(shape * relative[v]);
            views.append(own);
            prints.append(print(own, aspects, std::min(viewCount, 4)));
        }
        return prints;
    }

private:
    static View normalised(View view)
    {
        float norm = 0;
        for (float v : view)
            norm += v * v;
        norm = std::sqrt(norm);
        for (float &v : view)
            v /= norm;
        return view;
    }

    std::mt19937 m_random;
};

QList<const FeaturePrint *> pointers(const QList<FeaturePrint> &prints)
{
    QList<const FeaturePrint *> out;
    for (const FeaturePrint &p : prints)
        out.append(&p);
    return out;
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
        QTest::addRow("1,600 prints of three views") << 1600 << 3 << FeaturePrint::similarityThreshold << 2 << 1u;
        QTest::addRow("one worker") << 1000 << 3 << FeaturePrint::similarityThreshold << 1 << 2u;
        QTest::addRow("eight views, as the print makes them") << 500 << 8 << FeaturePrint::similarityThreshold << 2 << 3u;
        QTest::addRow("a wide threshold") << 600 << 3 << 0.8f << 2 << 4u;
        QTest::addRow("threshold zero") << 600 << 3 << 0.0f << 2 << 5u;
    }

    void sameGroupsAsComparingEveryPair()
    {
        QFETCH(int, count);
        QFETCH(int, views);
        QFETCH(float, threshold);
        QFETCH(int, workers);
        QFETCH(quint32, seed);
        PrintMaker maker(seed);
        QList<FeaturePrint> prints = maker.collection(count, views);
        // Exact copies, flat pictures (all-zero views) and prints whose distances are not numbers.
        prints.insert(count / 3, prints[count / 4]);
        QList<View> flat(views, View{});
        QList<float> aspects;
        for (int v = 0; v < views; ++v)
            aspects.append(v == 2 || v == 3 ? 1.5f * 0.85f : 1.5f);
        prints.append(FeaturePrint::fromParts(flat, {}, aspects));
        prints.insert(count / 2, FeaturePrint::fromParts(flat, {}, aspects));
        QList<View> broken;
        for (int v = 0; v < views; ++v)
            broken.append(maker.randomView());
        broken[0][7] = NAN;
        prints.insert(10, FeaturePrint::fromParts(broken, {}, aspects));
        prints.insert(count / 2 + 5, FeaturePrint::fromParts(broken, {}, aspects));

        const auto expected = SimilarityGrouper::groupPositionsAllPairs(pointers(prints), threshold);
        const auto found = SimilarityGrouper::groupPositions(pointers(prints), threshold, ScanControl{}, workers);
        QVERIFY(found);
        QCOMPARE(*found, expected);
        // The collection must really exercise grouping: many prints joined, many left alone.
        if (threshold > 0) {
            QVERIFY2(membersInGroups(expected) > prints.size() / 10, qPrintable(QString::number(membersInGroups(expected))));
            QVERIFY(membersInGroups(expected) < prints.size() * 9 / 10);
        }
    }

    void candidatesHoldEveryNearPrint()
    {
        // Prints on a line, one view each: the index must find exactly-at-threshold pairs, and
        // values far larger than a unit view's.
        QList<FeaturePrint> prints;
        for (float x : {0.0f, 0.5f, 1.0f, 40.0f, 40.5f, 40.50001f, -3.0f})
            prints.append(FeaturePrint::fromValues({x, x / 2}));
        const PrintIndex index(pointers(prints), 0.5f * std::sqrt(1.25f));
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
        const auto found = SimilarityGrouper::groupPositions(pointers(prints), 0.34f, control, 2,
                                                             [&](qsizetype, const QList<qsizetype> &, qsizetype) { ++seedsSeen; });
        QVERIFY(!found);
        QVERIFY(seedsSeen < 400);
    }
};

QTEST_GUILESS_MAIN(SimilarityGrouperTest)
#include "tst_similaritygrouper.moc"
