#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// A perceptual print of an image, for telling look-alike images from different ones.
//
// Each print holds a few views of the image: the whole frame, its centre 90 %, its left
// and right 85 %, and its four corners of 94 %. A view is the low-frequency block of the 2-D DCT of a 64 × 64 luminance
// image (12 × 12 coefficients without the DC term), mean-subtracted and normalised to length
// 1, so brightness, contrast and colour drop out while the layout of light and dark stays.
// distance() is the smallest Euclidean distance between the whole frame of one print and any
// view of the other or of its mirror image (and between the two centres; corners are not
// mirrored), which makes small crops, side crops and mirrored copies match while different photographs of similar scenes
// stay apart. Two views are only compared when their shapes (width over height) are within
// maxShapeRatio of each other, so that a distant crop of a photograph, which keeps much of
// its layout but not its shape, does not pass for it. Distances run from 0 (same picture)
// to 2; a pair with no views of a comparable shape is at infinity.
class FeaturePrint
{
public:
    static constexpr int side = 64;          // luminance image the DCT is taken of
    static constexpr int frequencies = 12;   // low frequencies kept per axis
    static constexpr int length = frequencies * frequencies - 1;
    using View = std::array<float, length>;

    // Two images are look-alikes when their distance is at most this; set from the
    // measurements of bench/similarity (see bench/README.md).
    static constexpr float similarityThreshold = 0.34f;

    // Largest ratio between the shapes of two views that are compared: crops of a few
    // percent and 15 % side crops pass, halves of a picture do not.
    static constexpr float maxShapeRatio = 1.25f;

    // Size the image is decoded at for a print: large enough that a 64-pixel view of a
    // 85 % strip still averages several source pixels, small enough for JPEG DCT scaling.
    static constexpr int decodeSide = 256;

    // Changes whenever compute() or distance() changes, so that prints stored by an earlier
    // version are never compared with new ones.
    static constexpr int version = 1;

    FeaturePrint() = default;

    // The print of `image`, or nothing with the reason in `error` when it has too few pixels
    // to say anything about.
    static std::optional<FeaturePrint> compute(const QImage &image, QString *error = nullptr);

    // A print of one view with the given coordinates and no mirror image, for tests that need
    // prints at chosen distances. Values beyond `length` are ignored, missing ones are 0.
    static FeaturePrint fromValues(const QList<float> &values);

    // Not a number when either print is empty.
    float distance(const FeaturePrint &other) const;

    bool isNull() const { return m_views.isEmpty(); }

    // The parts of a print, read-only, for the grouping index and the print cache; and a print
    // made back from parts that an earlier views()/mirrors()/aspects() gave.
    const QList<View> &views() const { return m_views; }
    const QList<View> &mirrors() const { return m_mirrored; }
    const QList<float> &aspects() const { return m_aspects; }
    static FeaturePrint fromParts(QList<View> views, QList<View> mirrored, QList<float> aspects)
    {
        FeaturePrint print;
        print.m_views = std::move(views);
        print.m_mirrored = std::move(mirrored);
        print.m_aspects = std::move(aspects);
        return print;
    }

private:
    QList<View> m_views;
    QList<View> m_mirrored; // the mirror image of the first views (not the corners), in the same order
    QList<float> m_aspects; // width over height of each view's region
};
