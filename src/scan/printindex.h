#pragma once

#include "image/featureprint.h"

#include <QList>

#include <functional>
#include <vector>

// Finds, for a seed print, the later prints that may lie within a distance threshold of it,
// without measuring the seed against every print.
//
// FeaturePrint::distance() is the smallest distance over a few pairs of views: the whole
// frame of one print against any view of the other (or its mirror image), any view against
// the other's whole frame, and centre against centre. So a print can only be near the seed
// when one of those view pairs is near, and every view pair is found through three tables of
// views (all views, whole frames, centres, mirror images included). Coordinates are taken in
// order of their spread over the collection (the low frequencies of a picture carry most of
// it), and each table is a k-d tree over the first `treeDimensions` of them: a box of the tree
// whose distance from the query in those coordinates alone passes the threshold holds no
// view within the threshold, and is never read. For each view that is read, the squared
// distance is summed block by block and given up as soon as it passes the threshold.
//
// Both bounds only ever let more prints through (a small margin covers rounding), never
// fewer: the caller measures each candidate with FeaturePrint::distance() itself, so grouping
// through the index gives exactly the groups of comparing every pair. Prints holding values
// that are not finite are candidates of every seed, and a seed holding such values has every
// later print as candidate.
class PrintIndex
{
public:
    PrintIndex(const QList<const FeaturePrint *> &prints, float threshold);

    // Positions after `seed` whose `skip` entry is 0, that may be within the threshold of the
    // print at `seed`, in increasing order. Polls `cancelled` now and then; when it answers
    // true, returns false with `out` incomplete. Safe to call from several threads at once.
    bool candidates(qsizetype seed, const std::vector<char> &skip, std::vector<qsizetype> &out,
                    const std::function<bool()> &cancelled = {}) const;

    qsizetype size() const { return m_count; }

    // Coordinates per stored view: FeaturePrint::length rounded up for vector loads.
    static constexpr int stride = (FeaturePrint::length + 15) / 16 * 16;

private:
    static constexpr int treeDimensions = 8;
    static constexpr int leafSize = 24;

    struct Node
    {
        float low[treeDimensions];
        float high[treeDimensions];
        qsizetype begin = 0, end = 0; // the node's views
        int left = -1, right = -1;    // children; -1 for a leaf
    };
    struct Table
    {
        std::vector<qsizetype> owners;  // the print each view belongs to
        std::vector<float> data;        // the views, `stride` coordinates each, permuted
        std::vector<Node> nodes;        // the tree; the root first
        void add(const float *view, qsizetype owner);
        void build();

    private:
        int buildNode(std::vector<size_t> &order, size_t begin, size_t end);
    };

    void permuted(const FeaturePrint::View &view, float *out) const;
    void search(const Table &table, const float *query, qsizetype seed, const std::vector<char> &skip,
                std::vector<char> &marked, std::vector<qsizetype> &found) const;

    qsizetype m_count = 0;
    float m_radius = 0;        // threshold with the rounding margin
    float m_radiusSquared = 0;
    std::vector<int> m_order;  // coordinates in order of decreasing spread
    Table m_all;     // every view and mirror image of every print
    Table m_whole;   // whole frames and their mirror images
    Table m_centre;  // centres and their mirror images
    std::vector<char> m_wild; // prints with values that are not finite
    std::vector<qsizetype> m_wildList;
    QList<const FeaturePrint *> m_prints;
};
