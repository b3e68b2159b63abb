#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>

#include <memory>

// The local structure of a picture, for telling whether two pictures share a part when their
// whole-picture prints are not sure: a copy zoomed in or cut on one side, one with a sticker
// over a corner, one shown inside a larger picture (a screenshot, a square pad).
//
// compute() finds up to `most` corner-like keypoints (ORB: FAST corners with a 256-bit binary
// descriptor of the patch around each, at several scales) in the picture's light, taken with
// its longer side at `side` pixels. agreement() matches the descriptors of two pictures (each
// keypoint to its nearest in the other, kept when clearly nearer than the second nearest and
// the nearest both ways round), and fits one similarity transform (a shift, a turn and a
// scale) to the matches by RANSAC: the matches it explains are the inliers.
//
// Two pictures share a part when at least minInliers matches agree on one transform, and they
// lie all over the part: where they fall, on a grid of cells × cells over each picture, they
// cover at least minCoverage of the cells where that picture has keypoints at all, and their
// hull holds at least minSpread of its area. Pages of one layout or slides of one template
// share a header, a frame, a logo; pictures under one caption share the caption; flat graphics
// share a shape: their matches agree, but in one small part of either picture, and never pass.
// A crop's matches cover the crop, a padded copy's the picture inside the pad.
//
// Everything here is a pure function of the pixels, so either order of two pictures gives the
// same answer: agreement() always takes the pair in one order (by their points' data).
class LocalFeatures
{
public:
    static constexpr int side = 512;
    static constexpr int most = 600;
    static constexpr int descriptorBytes = 32;
    static constexpr int cells = 4;
    static constexpr int minInliers = 20;
    static constexpr float minCoverage = 0.6f;
    static constexpr float minSpread = 0.2f;
    // Largest and smallest scale between two pictures that can be copies (a crop of 75 % shown
    // at a third of its size is still found).
    static constexpr float largestScale = 4.0f;

    LocalFeatures() = default;

    // The keypoints of `image` (any size; scaled here).
    static LocalFeatures compute(const QImage &image);

    qsizetype count() const { return m_points.size(); }
    QSize size() const { return m_size; }
    const QList<QPointF> &points() const { return m_points; }
    const QByteArray &descriptors() const { return m_descriptors; }

    // A page or a slide: a large flat ground (at least pageGround of the pixels within
    // groundLevels of the commonest level) with fine, high-contrast structure on it (text, a
    // figure: at least pageEdges of the pixels on a step of edgeStep levels or more, and
    // pageKeypoints keypoints), and seen at no less than its own size (the picture given had at
    // least pageSide pixels on its longer side, so that its words are still words). Snow, fog
    // and flat graphics have the ground but not the edges.
    static constexpr float pageGround = 0.45f;
    static constexpr int groundLevels = 6;
    static constexpr float pageEdges = 0.01f;
    static constexpr int edgeStep = 64;
    static constexpr int pageSide = 400;
    static constexpr int pageKeypoints = 150;
    bool isPageLike() const { return m_pageLike; }
    float groundShare() const { return m_ground; }
    float edgeShare() const { return m_edges; }

    struct Agreement
    {
        int matches = 0;   // descriptor matches kept before the fit
        int inliers = 0;   // matches the transform explains
        float coverage = 0; // the larger of the two pictures' covered shares of cells
        float scale = 0;    // how much larger the second picture's part is than the first's
        float spread = 0;   // the larger of the two pictures' shares of area inside the inliers' hull
        // The larger of the two pictures' shares of keypoints lying in a cell of a fineCells ×
        // fineCells grid that holds an inlier: matches weighed by where the picture's structure
        // is (the larger, so that a crop, all of whose structure is matched, counts as whole).
        float weighted = 0;
    };
    static constexpr int fineCells = 8;
    static Agreement agreement(const LocalFeatures &a, const LocalFeatures &b);
    // Whether the two pictures share a part (see above).
    static bool sharePart(const LocalFeatures &a, const LocalFeatures &b);

    // Two pages of one layout, or slides of one template, share a header, a frame, a logo, the
    // lines of their text, and their prints cannot tell their words apart. Whether two page-like
    // pictures are the same page: their matches agree on one transform and fall wherever their
    // structure is, so that at least minWeighted of one picture's keypoints lie in cells that
    // hold an inlier. Pictures that are not both page-like are not judged here (true).
    static constexpr float minWeighted = 0.5f;
    static bool samePage(const LocalFeatures &a, const LocalFeatures &b);

private:
    // The keypoints of a picture already in gray at the size they are taken at.
    static LocalFeatures detect(const QImage &gray);

    QList<QPointF> m_points;  // in pixels of the picture as taken, `m_size`
    QByteArray m_descriptors; // descriptorBytes per point
    QSize m_size;
    bool m_pageLike = false;
    float m_ground = 0;
    float m_edges = 0;
    std::shared_ptr<const LocalFeatures> m_mirror; // a page's mirror image's features
};
