#pragma once

#include "image/featureprint.h"
#include "imagescanner.h"

#include <QList>
#include <QRectF>
#include <QUrl>

#include <functional>
#include <optional>

// One image of a similarity scan with its print, in scan order.
struct PrintedImage
{
    QUrl url;
    FeaturePrint print;
    qint64 size = 0; // what the source knows of its byte size (0 when unknown)
    // With the second stage: the print of the picture's largest inner picture (a photograph on a
    // pad or in a window; InnerPicture), and where it lies as shares of the picture's width and
    // height (a null print and an empty region when it has none); and the print of the centre
    // (SimilarityDetector::centreShare) of what it shows, its inner picture or else the whole.
    // Null prints without the second stage.
    FeaturePrint inner = {};
    QRectF innerRegion = {};
    FeaturePrint centre = {};
};

// A second stage for the pairs the prints are not sure of: a pair whose distance is above the
// threshold but at most `candidateThreshold` (FeaturePrint::candidateDistance(): a pair that
// only a corner's colour rules out counts by its views) is similar too when `accept` says so
// (for two positions, the earlier first). And a pair within the threshold that `questioned`
// picks out (pages of one layout, slides of one template: the prints cannot tell them apart) is
// similar only when `confirm` says so. These are called from several threads at once, and must
// give the same answer for a pair every time they are asked; `questioned` should be cheap.
//
// `reframed` holds, per position, prints of that picture reframed (of its inner picture, of its
// centre; null pointers or null prints are left out; empty when no picture has any): a pair is a
// candidate too when a reframed print of either is within `candidateThreshold` of the other's
// print or of one of its reframed prints (reframedDistance()), so that a photograph shown on a
// pad or in a window, or zoomed in, and the photograph itself reach the verification.
struct Verification
{
    float candidateThreshold = 0;
    QList<QList<const FeaturePrint *>> reframed;
    std::function<bool(qsizetype earlier, qsizetype later)> accept;
    std::function<bool(qsizetype earlier, qsizetype later)> questioned;
    std::function<bool(qsizetype earlier, qsizetype later)> confirm;

    bool isOn() const { return bool(accept) && candidateThreshold > 0; }
    bool vetoes() const { return bool(questioned) && bool(confirm); }
    // The reframed prints of a position that are there.
    QList<const FeaturePrint *> reframedOf(qsizetype position) const;
    // The smallest distance between two positions' prints where at least one side is a reframed
    // print; infinity when neither has one (or no such pair is comparable).
    float reframedDistance(const QList<const FeaturePrint *> &prints, qsizetype a, qsizetype b) const;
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
