// The grouping pass with FAISS as the index, side by side with the engine's own index, on the
// same generated prints (those of `scale_bench group`):
//
//   faiss_bench N [WORKERS]
//
// FAISS keeps one exact flat index (IndexFlatL2, all 143 coordinates) per view and answers,
// for each block of 64 seeds, a range search with every query the engine's index makes (the
// seed's whole frame and its mirror image against every view of the frame, its other views
// against whole frames, centre against centre, top band against top bands). Candidates are
// measured with FeaturePrint::distance() and taken greedily, as the engine does, so both must
// give the same groups; the program says whether they do and how long each took.

#include "image/featureprint.h"
#include "scan/similaritygrouper.h"
#include "support/printmaker.h"

#include <faiss/IndexFlat.h>
#include <faiss/impl/AuxIndexStructures.h>
#include <omp.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Seeds gathered per block: each view table answers all of a block's queries in one range search,
// so a larger block means fewer searches but more candidates gathered before earlier seeds of the
// block have claimed them.
constexpr qsizetype blockSize = 64;

// One exact index per view position; owners[r] is the print position whose view was added as row
// r, since FAISS labels rows by insertion order.
struct ViewTable
{
    std::unique_ptr<faiss::IndexFlatL2> index = std::make_unique<faiss::IndexFlatL2>(FeaturePrint::length);
    std::vector<qsizetype> owners;
};

// Groups print positions greedily in ascending order, each group headed by its lowest position, so
// the result can be compared directly with the engine's groups.
QList<QList<qsizetype>> groupWithFaiss(const QList<FeaturePrint> &prints, float threshold)
{
    const qsizetype m = prints.size();
    qsizetype views = 0;
    for (const FeaturePrint &p : prints)
        views = std::max(views, p.viewCount());
    auto tables = std::vector<ViewTable>(size_t(views));
    for (qsizetype p = 0; p < m; ++p) {
        for (qsizetype v = 0; v < prints[p].viewCount(); ++v) {
            // Unusable views are neither indexed nor given an owner, which keeps owners parallel
            // to the index rows.
            if (!prints[p].isUsable(v))
                continue;
            const FeaturePrint::View view = prints[p].view(v);
            tables[size_t(v)].index->add(1, view.data());
            tables[size_t(v)].owners.push_back(p);
        }
    }
    // The radius is widened a little so float rounding in FAISS's squared distances cannot drop a
    // pair that distance() accepts; every candidate is still checked with the exact threshold
    // below.
    const float radius = threshold * 1.0001f + 1e-6f;

    std::vector<char> processed(size_t(m), 0);
    QList<QList<qsizetype>> groups;
    qsizetype next = 0;
    while (next < m) {
        std::vector<qsizetype> seeds;
        qsizetype last = next;
        // Takes up to 64 unprocessed positions; last records the final position looked at, so
        // positions already in a group are skipped without using up the block.
        for (qsizetype p = next; p < m && qsizetype(seeds.size()) < blockSize; ++p) {
            last = p;
            if (!processed[size_t(p)])
                seeds.push_back(p);
        }
        // Each table's queries are packed into one flat float array, and querySeed[t][q] gives the
        // block index of the seed behind query row q.
        auto queries = std::vector<std::vector<float>>(size_t(views));
        auto querySeed = std::vector<std::vector<int>>(size_t(views));
        const auto add = [&](qsizetype table, const FeaturePrint::View &view, int seed) {
            queries[size_t(table)].insert(queries[size_t(table)].end(), view.begin(), view.end());
            querySeed[size_t(table)].push_back(seed);
        };
        for (size_t s = 0; s < seeds.size(); ++s) {
            const FeaturePrint &print = prints[seeds[s]];
            for (qsizetype v = 0; v < print.viewCount(); ++v) {
                if (!print.isUsable(v))
                    continue;
                const bool mirrored = v < print.mirroredCount();
                // Views from bandsFrom onwards only query their own table when they are topView;
                // the other band views make no query.
                if (v >= FeaturePrint::bandsFrom) {
                    if (v == FeaturePrint::topView)
                        add(v, print.view(v), int(s));
                    continue;
                }
                // The whole frame (and its mirror image, when the view is among the first
                // mirroredCount) is matched against every non-band view table.
                if (v == 0) {
                    for (qsizetype t = 0; t < std::min(views, FeaturePrint::bandsFrom); ++t) {
                        add(t, print.view(0), int(s));
                        if (mirrored)
                            add(t, print.mirroredView(0), int(s));
                    }
                    continue;
                }
                // Every other frame view is matched against whole frames in table 0; view 1 is
                // also matched against table 1.
                add(0, print.view(v), int(s));
                if (mirrored)
                    add(0, print.mirroredView(v), int(s));
                if (v == 1) {
                    add(1, print.view(v), int(s));
                    if (mirrored)
                        add(1, print.mirroredView(v), int(s));
                }
            }
        }
        std::vector<std::vector<qsizetype>> candidates(seeds.size());
        for (qsizetype t = 0; t < views; ++t) {
            const faiss::Index::idx_t count = faiss::Index::idx_t(querySeed[size_t(t)].size());
            if (count == 0)
                continue;
            faiss::RangeSearchResult result(count);
            // IndexFlatL2 reports squared L2 distances, so the radius is squared; lims[q] to
            // lims[q + 1] bounds the hits of query q.
            tables[size_t(t)].index->range_search(count, queries[size_t(t)].data(), radius * radius, &result);
            for (faiss::Index::idx_t q = 0; q < count; ++q) {
                const int s = querySeed[size_t(t)][size_t(q)];
                for (size_t r = result.lims[q]; r < result.lims[q + 1]; ++r) {
                    const qsizetype owner = tables[size_t(t)].owners[size_t(result.labels[r])];
                    // Only later, still-free prints are candidates, as the greedy order never lets
                    // a print join an earlier one.
                    if (owner > seeds[size_t(s)] && !processed[size_t(owner)])
                        candidates[size_t(s)].push_back(owner);
                }
            }
        }
        size_t s = 0;
        for (qsizetype i = next; i <= last; ++i) {
            // Also skips seeds of this block that an earlier seed has just claimed; their gathered
            // candidates are dropped.
            if (processed[size_t(i)])
                continue;
            while (seeds[s] != i)
                ++s;
            // One print can be hit by several views and mirror images, hence the dedupe; ascending
            // order makes the lowest positions join first.
            std::sort(candidates[s].begin(), candidates[s].end());
            candidates[s].erase(std::unique(candidates[s].begin(), candidates[s].end()), candidates[s].end());
            processed[size_t(i)] = 1;
            QList<qsizetype> members{i};
            for (qsizetype j : candidates[s]) {
                // Checked again because an earlier seed of the block may have taken j after the
                // searches ran.
                if (!processed[size_t(j)] && prints[i].distance(prints[j]) <= threshold) {
                    members.append(j);
                    processed[size_t(j)] = 1;
                }
            }
            // A seed with no match still forms a one-member group.
            groups.append(std::move(members));
        }
        next = last + 1;
    }
    return groups;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A missing or non-numeric N reads as 0 and ends in the usage message.
    const qsizetype n = app.arguments().value(1).toLongLong();
    const int workers = app.arguments().size() > 2 ? app.arguments().value(2).toInt() : 2;
    if (n <= 0) {
        std::fprintf(stderr, "usage: faiss_bench N [WORKERS]\n");
        return 2;
    }
    omp_set_num_threads(workers);
    // The fixed seed makes the same prints as scale_bench group, so timings of the two programs
    // compare.
    PrintMaker maker(20240601);
    const QList<FeaturePrint> prints = maker.collection(n, int(FeaturePrint::viewsPerPrint));

    QElapsedTimer timer;
    timer.start();
    const auto ours = SimilarityGrouper::groupPositions(PrintMaker::pointers(prints), FeaturePrint::similarityThreshold, {}, workers);
    const double oursSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    const auto theirs = groupWithFaiss(prints, FeaturePrint::similarityThreshold);
    const double faissSeconds = timer.nsecsElapsed() / 1e9;
    std::printf("prints %lld  workers %d  engine index %.2f s  FAISS flat range search %.2f s  same groups: %s\n",
                (long long)n, workers, oursSeconds, faissSeconds, *ours == theirs ? "yes" : "NO");
    return *ours == theirs ? 0 : 1;
}
