#pragma once

#include "image/featureprint.h"
#include "image/localfeatures.h"
#include "similaritygrouper.h"

#include <QImage>
#include <QList>
#include <QRectF>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The second stage of a similarity scan over a list of prints: each picture's local features,
// made once when a pair first needs them (on whichever worker asks), and the pairs they decide:
// those the prints are not sure of (SimilarityDetector::worthVerifying, LocalFeatures::sharePart)
// and, among those the prints join, pairs of pages or slides (LocalFeatures::samePage).
//
// A picture with an inner picture (a photograph on a pad or in a window: InnerPicture) is
// judged by that picture alone: its features are those of the region inside the frame, so that
// matches on a window's bars, menus and buttons never count; and two pictures that are one frame
// around different pictures (a screenshot of another photograph in the same window), which the
// prints join by their frame, are told apart (innerPicturesAgree()).
class PartVerifier
{
public:
    // The picture at a position, fitted into side × side (LocalFeatures::side, or larger for a
    // picture with an inner picture, so that its inside is seen at that size); a null image when
    // it cannot be read (it is then verified with nothing). Called from several threads at once:
    // once per position for its features, and once more for each pair questioned by its frame.
    using Decode = std::function<QImage(qsizetype position, int side)>;

    PartVerifier(QList<const FeaturePrint *> prints, Decode decode);
    // The inner pictures' prints (null or a null print for none) and where they lie, as shares of
    // each picture's width and height (empty for none), and the prints of the centres of what the
    // pictures show, by position (see PrintedImage); before any pair is asked.
    void setReframed(QList<const FeaturePrint *> inner, QList<QRectF> regions, QList<const FeaturePrint *> centres);
    ~PartVerifier();
    PartVerifier(const PartVerifier &) = delete;
    PartVerifier &operator=(const PartVerifier &) = delete;

    // The verification for grouping these prints at `threshold`; it refers to this verifier,
    // which must outlive it.
    Verification verification(float threshold) const;

    // Whether the pictures at two positions share a part, as the verification decides a pair
    // the prints are not sure of (and, for two pages or slides, are the same page).
    bool accept(qsizetype a, qsizetype b) const;
    // Whether a pair the prints join may be two pages of one layout or two slides of one
    // template (both prints mostly a few flat levels: questionedFrom of FeaturePrint::flatness),
    // and then whether it is one page (LocalFeatures::samePage).
    static constexpr float questionedFrom = 0.5f;
    static bool questioned(const FeaturePrint &a, const FeaturePrint &b);
    // Whether a pair the prints join is questioned: as pages or slides (above), or because either
    // picture has an inner picture.
    bool questions(qsizetype a, qsizetype b) const;
    bool confirm(qsizetype a, qsizetype b) const;
    // Whether what two pictures show inside one frame agrees, when either has an inner picture
    // (a photograph in a window, on a pad): when the two are the same frame — of one shape (within
    // sameShape), and
    // outside the inner picture (of either, or both) within frameLevels of each other on average,
    // at frameSide × frameSide, with no more than unlikeShare of those cells apart by more than
    // unlikeLevels (a zoomed-in copy of a smooth picture is alike on average, but not its
    // edges) — around different pictures, they are two pictures, whatever their prints say. The
    // insides agree when both have at least decisiveKeypoints and share a part
    // (LocalFeatures::sharePart), or else when their prints are within
    // SimilarityDetector::candidateThreshold (smooth pictures, and repeated patterns whose
    // features match nowhere for sure); never when one has that many keypoints and the other not
    // a quarter of them (a busy picture and a smooth one). A picture whose frame is not the
    // other's (a photograph and its copy on a pad, a crop) is not judged here.
    static constexpr int decisiveKeypoints = 100;
    static constexpr int frameSide = 64;
    static constexpr double sameShape = 0.02; // shapes within 2 % of each other are one
    static constexpr int frameLevels = 4;
    static constexpr int unlikeLevels = 10;
    static constexpr float unlikeShare = 0.02f;
    bool innerPicturesAgree(qsizetype a, qsizetype b) const;
    // Whether two pictures are the same frame around `inside` (see above).
    static bool sameFrame(const QImage &a, const QImage &b, const QRectF &inside);
    // Whether two frameSide × frameSide pictures are alike as above outside `inside`, or, with
    // `within`, inside it.
    static bool alike(const QImage &smallA, const QImage &smallB, const QRectF &inside, bool within);

    // The features of the whole picture at a position, and those the stage judges it by (of its
    // inner picture when it has one, else the same).
    const LocalFeatures &features(qsizetype position) const;
    const LocalFeatures &judgedFeatures(qsizetype position) const;
    bool hasInnerPicture(qsizetype position) const;
    // The print the stage judges a position by: its inner picture's when it has one.
    const FeaturePrint &judgedPrint(qsizetype position) const;
    // How many pictures have had their features made so far.
    qsizetype featuresMade() const;

private:
    void make(qsizetype position) const;
    // The side a picture is decoded at (see Decode): its inside at LocalFeatures::side, up to
    // largestDecode.
    static constexpr int largestDecode = 2 * LocalFeatures::side;
    int decodeSide(qsizetype position) const;

    QList<const FeaturePrint *> m_prints;
    Decode m_decode;
    QList<const FeaturePrint *> m_inner;
    QList<QRectF> m_regions;
    QList<const FeaturePrint *> m_centres;
    std::unique_ptr<std::once_flag[]> m_made;
    mutable std::vector<LocalFeatures> m_features;
    mutable std::vector<LocalFeatures> m_innerFeatures;
    mutable std::vector<char> m_done;
    // Each picture's light at frameSide × frameSide, whatever its shape, and its shape, made when
    // a pair questioned by its frame first needs them.
    const QImage &thumbnail(qsizetype position) const;
    std::unique_ptr<std::once_flag[]> m_thumbnailMade;
    mutable std::vector<QImage> m_thumbnails;
    mutable std::vector<double> m_thumbnailShapes;
};
