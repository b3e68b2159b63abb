#pragma once

#include "image/featureprint.h"
#include "imagescanner.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

// One image of a similarity scan with its print, in scan order.
struct PrintedImage
{
    QUrl url;
    FeaturePrint print;
    qint64 size = 0; // what the source knows of its byte size (0 when unknown)
};

// A second stage for the pairs the prints are not sure of: a pair whose distance is above the
// threshold but at most `candidateThreshold` (FeaturePrint::candidateDistance(): a pair that
// only a corner's colour rules out counts by its views) is similar too when `accept` says so
// (for two positions, the earlier first). And a pair within the threshold that `questioned`
// picks out (pages of one layout, slides of one template: the prints cannot tell them apart) is
// similar only when `confirm` says so. These are called from several threads at once, and must
// give the same answer for a pair every time they are asked; `questioned` should be cheap.
struct Verification
{
    float candidateThreshold = 0;
    std::function<bool(qsizetype earlier, qsizetype later)> accept;
    std::function<bool(qsizetype earlier, qsizetype later)> questioned;
    std::function<bool(qsizetype earlier, qsizetype later)> confirm;

    bool isOn() const { return bool(accept) && candidateThreshold > 0; }
    bool vetoes() const { return bool(questioned) && bool(confirm); }
};

// How one kind of scan groups and reports, where folder and library scans differ.
struct GroupingRules
{
    float threshold = 0;
    Verification verification; // off unless set
    QString keyPrefix; // followed by a fresh uppercase UUID
    // The size a group carries, from its members (seed first).
    std::function<qint64(const QList<const PrintedImage *> &members)> groupSize;
    // Called once before the first seed.
    std::function<void(qsizetype count)> started;
    // Called after each seed that no earlier seed took, with the number of positions taken
    // so far (the seed's group included).
    std::function<void(qsizetype seed, qsizetype processed, qsizetype count)> seedDone;
};

// The greedy seed grouping of a similarity scan: each print in order that no earlier seed
// took becomes a seed and takes every later print not yet taken whose distance from it is at
// most the threshold. Candidates are only measured against their seed, so membership is not
// transitive. Groups come in the order of their seeds, members in scan order.
namespace SimilarityGrouper {

// The groups of two or more members, or nothing when the scan was cancelled (checked before
// each seed and inside the search). The search for each seed's partners goes through a
// PrintIndex on `workers` threads; the groups are those of comparing every pair. With a
// verification, the index looks as far as its candidate threshold, and the pairs it must decide
// for a block of seeds are verified on the workers before the seeds take their members.
std::optional<QList<DuplicateGroup>> group(const QList<PrintedImage> &images, const GroupingRules &rules,
                                           const ScanControl &control, int workers = 0);

// The same grouping as positions: every group, single seeds included, seed first.
using SeedCallback = std::function<void(qsizetype seed, const QList<qsizetype> &members, qsizetype processed)>;
std::optional<QList<QList<qsizetype>>> groupPositions(const QList<const FeaturePrint *> &prints, float threshold,
                                                      const ScanControl &control, int workers = 0,
                                                      const SeedCallback &onSeed = {},
                                                      const Verification &verification = {});

// The plain loop over every pair, for tests and benchmarks to compare with.
QList<QList<qsizetype>> groupPositionsAllPairs(const QList<const FeaturePrint *> &prints, float threshold,
                                               const Verification &verification = {});

} // namespace SimilarityGrouper
