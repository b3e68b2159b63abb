#pragma once

#include "image/featureprint.h"

#include <QList>

#include <functional>
#include <vector>

class QThreadPool;

// Finds, for seed prints, the later prints that may lie within a distance threshold of them,
// without the full cost of measuring every pair.
//
// FeaturePrint::distance() is the smallest distance over a few pairs of usable views: the
// whole frame of one print against any view of the other but its bands (or its mirror image),
// any such view against the other's whole frame, centre against centre, the wholes and the
// centres with the other's view turned or flipped, the top and bottom bands against the other's
// (the larger of the two distances), and a second look against the other's (the second
// smallest of its three). Every such pair is found through one table per view (whole frames, centres, ...): the
// seed's whole frame and its mirror image are looked up in every table but the bands', its other
// views and their mirror images among the whole frames, its centre among the centres, its whole
// and its centre turned back by each turn among the whole frames and the centres, its top band
// among the top bands, the first two views of its second look among those of others (a view against
// the mirror image or the turn of another is its mirror image, or its turn undone, against the
// other).
//
// A table holds only the `projected` coordinates of largest spread over the collection (the
// low frequencies of a picture carry most of it). The distance over a subset of coordinates
// is never more than the distance over all of them, so a view whose projected distance from a
// query passes the threshold cannot be near it. Real prints spread far in those few
// coordinates, so almost every pair is ruled out by one short sum. The sums are taken for a
// whole block of seeds at once, eight views of a table side by side, so the tables are read
// once per block and the work is spread over the workers; and a query is only summed against
// the groups of views whose first coordinates lie within the radius of its own.
//
// The bound only ever lets more views through (a margin covers rounding), never fewer; each
// view it lets through is measured in full (FeaturePrint::viewDistance(), one of the values
// distance() takes the least of), and the print is a candidate when that is within the
// threshold and the pair is not one that FeaturePrint::ruledOut() says are different pictures
// whatever their views (for which distance() is infinite: this only spares the caller). The caller measures each candidate with FeaturePrint::distance() itself (which
// also applies the shape and usability rules and the stricter comparisons, and may only make a
// pair of views farther, never nearer), so grouping through the index gives exactly the groups
// of comparing every pair. Prints holding values that are not finite are candidates of every
// seed, and a seed holding such values has every later print as candidate.
class PrintIndex
{
public:
    // Which pairs are offered: those distance() may place within the threshold (Near), those
    // candidateDistance() may (Candidates: a second stage's, which also looks at pairs whose
    // colours differ in one corner only), or those whose views alone may (Views: the colours
    // are left to the caller, who looks at them once per pair rather than once per pair of
    // views that passed).
    enum class Offer { Near, Candidates, Views };
    PrintIndex(const QList<const FeaturePrint *> &prints, float threshold, Offer offer = Offer::Near);
    ~PrintIndex();

    // For each position in `seeds` (increasing), the positions after it whose `skip` entry is
    // 0 that may be within the threshold of it, in increasing order, in `out` (one list per
    // seed). Runs on the caller's thread and, when `pool` is given, on all of the pool's threads
    // too. Polls `cancelled` now and then; when it answers true, returns false with `out`
    // incomplete.
    bool candidates(const std::vector<qsizetype> &seeds, const std::vector<char> &skip,
                    std::vector<std::vector<qsizetype>> &out, QThreadPool *pool = nullptr,
                    const std::function<bool()> &cancelled = {}) const;

    // The same for one seed.
    bool candidates(qsizetype seed, const std::vector<char> &skip, std::vector<qsizetype> &out,
                    const std::function<bool()> &cancelled = {}) const;

    qsizetype size() const { return m_count; }

    // Sums with the plain loop even where the processor has AVX2, so that tests cover both.
    static void usePortableScanOnly(bool portable);

    // Coordinates kept per view in the tables.
    static constexpr int projected = 16;
    // Views stored side by side in a table: one vector register of floats.
    static constexpr int lanes = 8;

    struct Table;
    struct Query;

private:
    void project(const FeaturePrint::View &view, float *out) const;

    qsizetype m_count = 0;
    float m_radiusSquared = 0; // threshold squared, with a margin for rounding
    float m_reach = 0;         // the most two first coordinates of a near pair can differ
    float m_threshold = 0;
    Offer m_offer = Offer::Near;
    std::vector<int> m_order;  // the projected coordinates, in order of decreasing spread
    std::vector<Table> m_tables; // one per view: whole frames, centres, ...
    qsizetype m_mirrored = 0;    // the most views with a mirror image of any print
    std::vector<char> m_wild;  // prints with values that are not finite
    std::vector<qsizetype> m_wildList;
    QList<const FeaturePrint *> m_prints;
};
