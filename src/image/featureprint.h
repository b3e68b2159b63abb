#pragma once

#include "colourlayout.h"

#include <QImage>
#include <QList>
#include <QString>

#include <array>
#include <limits>
#include <optional>

// A perceptual print of an image, for telling look-alike images from different ones.
//
// The print is taken of the picture inside its frame: uniform borders of any colour on any side
// (letterbox bars, a white frame) are cut off first — the lines from an edge whose pixels (but
// 1 in 16) are within 10 levels of the outermost line, when the picture starts sharply after them
// (or on the line after next, past a line that JPEG's ringing or a reduction left partly lit), up
// to a third of each side, unless the picture's own edge beside them is mostly of their colour
// (then they are its ground, as a flat graphic's is). It then holds ten views of that picture, in
// this order: 0 the whole, 1 its centre 90 %, 2 and 3 its left and right 85 %, 4 to 7 its four
// corners of 94 % (top-left, top-right, bottom-left, bottom-right), 8 and 9 its top and bottom
// bands of 40 %. A view is the low-frequency block of the 2-D DCT of a 64 × 64 luminance image
// (12 × 12 coefficients without the DC term) taken after the mean light is subtracted and the outer
// quarter on each side is faded towards zero (so the filled corners of a slightly rotated copy, and
// the edge a small crop removes, weigh little); the coefficients are mean-subtracted and normalised
// to length 1, so brightness, contrast and colour drop out while the layout of light and dark
// stays. Each view is a unit vector of `length` floats; views 0 to 3 also have a mirror image
// (every coefficient with an odd horizontal frequency negated).
//
// A view is usable when it carries at least energyFloor of structure, and the print's centre
// view does too, and so does its top or its bottom band; a picture with almost no structure of
// its own (a texture, a blank page, a flat graphic, even with bars or a caption added) has no
// usable view among these ten, and is not judged by them: what was added to it (bars, the fill of
// a rotation's corners, a caption) would decide.
//
// Such pictures, and those the ten views judge only strictly (plain, busy with fine detail, flat
// graphics; see secondLookBelow), get a second look: three more views (10 to 12) of the picture
// well inside its edges, where bars, a rotation's filled corners and a small crop do not reach:
// its inner 80 % and, within it, its top and bottom 40 %, which a caption across the middle
// leaves alone. They are views of the same kind (a 64 × 64 windowed DCT, normalised to length
// 1), taken of however little structure the picture has; a picture with none at all (one flat
// level) gets in each a fixed unit vector that stands for its level, so that a blank white page
// is not a blank black one. They are compared only with the second look of another print, all
// three at once: the pair counts by the largest of the three distances, times secondLookScrutiny,
// or, when neither picture has a usable view in its first look, by the middle one (two of the
// three views must agree: a crop of a few percent moves one band, a caption the inner view),
// times agreeingScrutiny.
// Every picture therefore has at least one usable pair of views with a copy of itself: two files
// with the same pixels are always at distance 0.
//
// distance() is the smallest distance over these pairs of usable views, one from each print: the
// whole of either print with any of views 0 to 7 of the other; the two centres; for views 0 to 3
// on both sides, the same pairs with the other print's view mirrored; the two wholes and the two
// centres with the other's view turned by 90°, 180° or 270°, flipped top to bottom, or turned and
// mirrored (see Turn: a turned copy's DCT is the same coefficients, transposed and with some signs
// changed, so this costs no decoding); the second looks, when both prints have one; and the two top bands
// together with the two bottom bands, which count by the larger of their two distances (a
// caption across the middle leaves both bands as they were). Only views whose shapes (width over
// height of their region) are within maxShapeRatio of each other are paired. The distance of a
// pair is the Euclidean distance of the views, made larger when both views have much of their
// weight in their lowest frequencies (see plainShare) and when either picture is made mostly of
// fine detail (see busyDetail). This makes small crops, side crops, captions and mirrored copies
// match while different photographs of similar scenes stay apart.
// It is a pure function of the two prints and symmetric: a.distance(b) equals b.distance(a)
// exactly. Distances run from 0 (same picture) to about 4; a pair with no usable pair of views is
// at infinity, and so is a pair that ruledOut() says are different pictures whatever their views:
// flat graphics whose grounds differ in hue (see flatFrom), and pictures whose layouts of colour
// no edit of a copy explains (see ColourLayout: a copy without colour of its own is compared by
// its layout of light alone).
// Prints of fewer views than compute() makes (fromValues, fromParts: for tests) are compared by
// plain Euclidean distances of their views.
class FeaturePrint
{
public:
    static constexpr int side = 64;          // luminance image the DCT is taken of
    static constexpr int frequencies = 12;   // low frequencies kept per axis
    static constexpr int length = frequencies * frequencies - 1;
    using View = std::array<float, length>;

    // Two images are look-alikes when their distance is at most this; set from the
    // measurements of bench/similarity (see bench/README.md).
    static constexpr float similarityThreshold = 0.44f;

    // Largest ratio between the shapes of two views that are compared: crops of a few
    // percent and 15 % side crops pass, halves of a picture do not.
    static constexpr float maxShapeRatio = 1.25f;

    // Size the image is decoded at for a print: large enough that a 64-pixel view of a
    // 85 % strip still averages several source pixels, small enough for JPEG DCT scaling.
    static constexpr int decodeSide = 256;

    // Least structure a view must carry to be compared: the root-mean-square size of its kept
    // coefficients before normalisation, per pixel of the 64 × 64 image, in 8-bit gray levels.
    // Photographs measure 4 to 25; plain gravel or brick textures, a blank page, a flat graphic
    // below 3, where bars, a rotation's filled corners or a caption would decide the match.
    static constexpr float energyFloor = 3.0f;

    // Share of a view's weight (its squared length, 1 for a picture's view) in its five lowest
    // frequencies (u + v ≤ 2) above which two views are compared more strictly: their distance is
    // multiplied by 1 plus the excess of the smaller share. A picture that is little more than
    // one gradient or a few blobs (a cloudy sky, a smooth wallpaper) has few ways to differ from
    // another, and two such pictures come as near as a photograph and its edited copy. Both must
    // be plain: a plain view is far from one with more structure anyway, and a strong edit (a
    // brightened sky that clips) can leave one copy of a picture plainer than the other.
    static constexpr float plainShare = 0.2f;
    // Smoother still (a sky, a blurred background, a close-up of a wall: a share from smoothFrom,
    // where a picture is little more than a gradient or a blob), the factor grows by smoothWeight
    // times the excess over smoothFrom as well. Two such pictures cut from different photographs
    // come within the threshold of each other as often as not, and their colours tell only a few
    // of them apart (a sky from a sky, a wall from a sand, a blurred background from another
    // seldom differ more than a tone edit of a copy), while a copy of one stays nearly on it.
    static constexpr float smoothFrom = 0.45f;
    static constexpr float smoothWeight = 4.0f;

    // Ratio of a picture's fine detail to its layout above which it is compared more strictly:
    // every distance it takes part in is multiplied by 1 plus detailWeight times the excess, up to
    // maxScrutiny (a copy within a third of the threshold, such as a smaller or recompressed
    // copy of a texture, still matches). The ratio is taken over the centre 90 %: the spread of
    // its pixels that its 64 × 64 reduction loses, over the spread the reduction keeps. A page of
    // text has most of its contrast in letters and lines that no view sees, and two pages of
    // prose set alike are nearer each other than a page and its letterboxed copy: such pictures
    // match only copies that are nearly the same. Photographs measure 0.05 to 0.6, a busy
    // geometric pattern 0.87, pages of text 0.7 to 1.3 (less when re-scaled, which blurs the
    // lines of text), textures up to 2.
    static constexpr float busyDetail = 0.88f;
    static constexpr float detailWeight = 10.0f;
    static constexpr float maxScrutiny = 3.0f;

    // Share of a picture's pixels (of its centre 90 %, within 2 gray levels of its three
    // commonest levels) from which it is a flat graphic: a logo, a slide, shapes on a plain
    // ground. Photographs measure 0.1 to 0.8 (more when a strong edit clips much of one to white),
    // flat graphics 0.91 to 0.995. A few shapes on a ground have few ways to differ in light, and
    // two designs whose largest shapes coincide (directly or mirrored), or whose shapes are about
    // as light as their ground, come as near as a photograph and its edited copy; what tells
    // them apart is their colour. Two flat graphics whose grounds (the pixels of the commonest
    // level) both have a colour of their own (a chroma of at least chromaFloor levels) and whose
    // hues differ by more than hueTolerance degrees are different pictures, whatever their
    // layouts. The copies of a flat graphic keep the hue of its ground within 7 degrees of each
    // other (a grayscale copy has none, and is compared by its layout alone); photographs are
    // left out, since tone edits and crops move their hues by 40 degrees or more.
    static constexpr float flatFrom = 0.85f;
    static constexpr float chromaFloor = 10.0f;
    static constexpr float hueTolerance = 15.0f;

    // The second look (see above). A picture gets it when its centre or both its bands carry less
    // than secondLookBelow of structure, when its detail ratio reaches secondLookDetail, or when
    // it is flat (secondLookFlat): below the limits of the first look (energyFloor, busyDetail,
    // flatFrom) with a margin, so that a tone edit or a recompression that moves a picture across
    // one of them leaves it with a second look on both sides. A view of less than blankBelow
    // structure has none to speak of, and stands for the picture's level instead.
    static constexpr float secondLookBelow = 2.0f * energyFloor;
    static constexpr float secondLookDetail = 0.7f;
    static constexpr float secondLookFlat = 0.8f;
    static constexpr float blankBelow = 0.05f;
    // What the largest of the three second-look distances is multiplied by: pictures with little
    // layout have few ways to differ, so their second look must be nearer than a photograph's
    // views to count as a copy.
    static constexpr float secondLookScrutiny = 1.5f;
    // Between two pictures that only the second look judges (neither has a usable view among
    // the first ten: a texture, a fog, a star field), secondLookAgreeing of the three views must
    // agree: the pair counts by the second smallest distance, times agreeingScrutiny. A crop of a
    // few percent moves one band of a fine texture past recognition, a caption its inner view.
    // Pictures the first look judges (a page, a busy pattern) keep all three: their copies are
    // found by the first look, and two pages set alike agree in their bands.
    static constexpr int secondLookAgreeing = 2;
    static constexpr float agreeingScrutiny = 1.2f;
    // The second look weighs frequency (u, v) by 1 / (1 + (u² + v²) / secondLookReach²): the
    // finest of its frequencies move most when a crop shifts the picture a little.
    static constexpr float secondLookReach = 4.0f;
    // A second-look view that stands for a level (see blankBelow) is compared by that level
    // alone, and a picture with nothing else to judge it by is one of many: windows of one clear
    // sky or one white wall are that same level. Such a view's distances are multiplied by
    // levelScrutiny, so that only copies within about 6 gray levels of it (a smaller, recompressed
    // or otherwise stored copy, a mild tone edit) match, where 30 levels did before.
    static constexpr float levelScrutiny = 5.0f;
    // Two smooth pictures (the inner views of both with at least secondLookSmooth of their weight
    // in the lowest frequencies) that only the second look brings within the threshold have too
    // little layout to be told apart by their light: smooth windows of one sky, one wall, one
    // blurred background are as near each other as a copy. Their colours must then agree, once a
    // copy's edits are allowed for, within secondLookColour of ColourLayout::tolerance (1 level
    // of chroma left over, where copies of such pictures measure under 0.7 and different ones
    // mostly above); a picture without colour of its own is compared by its light alone, as
    // everywhere. Pictures with more structure than that keep the looser check of every pair: a
    // caption or bars change the colours of a copy more than this.
    static constexpr float secondLookSmooth = 0.6f;
    static constexpr float secondLookColour = 0.05f;

    // Changes whenever compute() or distance() changes, so that prints stored by an earlier
    // version are never compared with new ones.
    static constexpr int version = 10;

    // The views of a computed print, by position (see above).
    static constexpr qsizetype bandsFrom = 8;   // views before this are compared with whole frames
    static constexpr qsizetype topView = 8;     // the top band of 40 %
    static constexpr qsizetype bottomView = 9;  // the bottom band of 40 %
    static constexpr qsizetype viewsPerPrint = 10; // the first look; a second look follows
    static constexpr qsizetype secondLookFrom = 10; // the inner 80 %, then its top and bottom 40 %
    static constexpr qsizetype secondLookViews = 3;

    // The ways a copy can be turned that distance() looks through: as one of the eight
    // symmetries of a square, transposed (or not) and then flipped left to right and/or top to
    // bottom. Mirror is the existing left-to-right mirror image; the others are compared for the
    // whole and the centre only.
    enum class Turn : quint8 {
        None,
        Mirror,        // flipped left to right
        UpsideDown,    // flipped top to bottom
        HalfTurn,      // turned by 180°
        Transposed,    // mirrored along the diagonal from the top-left corner
        QuarterTurn,   // turned by 90° one way
        ThreeQuarters, // turned by 90° the other way
        AntiTransposed // mirrored along the other diagonal
    };
    // The turns a copy may have beyond the mirror image, which distance() also looks through.
    static constexpr Turn turns[] = {Turn::UpsideDown, Turn::HalfTurn, Turn::Transposed,
                                     Turn::QuarterTurn, Turn::ThreeQuarters, Turn::AntiTransposed};
    // The turn that undoes `turn`.
    static Turn inverse(Turn turn);
    // Whether `turn` swaps width and height.
    static bool transposes(Turn turn);
    // `view` as the same view of the picture turned by `turn` (a view's coefficients are those
    // of a square image, so this is exact but for the mean taken off the coefficients).
    static View turned(const View &view, Turn turn);

    FeaturePrint() = default;

    // The print of `image`, or nothing with the reason in `error` when it has no pixels. An image
    // narrower or lower than minimumSide is printed with each pixel repeated (see compute()).
    static constexpr int minimumSide = 8;
    static std::optional<FeaturePrint> compute(const QImage &image, QString *error = nullptr);

    // A print of one view with the given coordinates and no mirror image, for tests that need
    // prints at chosen distances. Values beyond `length` are ignored, missing ones are 0.
    static FeaturePrint fromValues(const QList<float> &values);

    // Not a number when either print is empty.
    float distance(const FeaturePrint &other) const;

    bool isNull() const { return m_data.isEmpty(); }

    // One view at a time, for the grouping index: its coordinates, and those of its mirror image
    // (views below mirroredCount() only).
    qsizetype viewCount() const { return m_data.size() / recordLength; }
    qsizetype mirroredCount() const { return m_mirroredCount; }
    View view(qsizetype i) const;
    View mirroredView(qsizetype i) const;
    float aspect(qsizetype i) const;
    bool isUsable(qsizetype i) const { return i >= viewCount() || record(i)[standingAt] != 0; }
    // Whether any view is usable: a print without one matches nothing (a picture too plain to
    // compare), and a scan says so.
    bool isComparable() const
    {
        for (qsizetype i = 0; i < viewCount(); ++i) {
            if (isUsable(i))
                return true;
        }
        return false;
    }
    // The reason a scan gives for a picture whose print matches nothing.
    static QString tooPlainText() { return QStringLiteral("too plain to compare"); }
    // What every distance of view i is multiplied by (1 for most pictures; see busyDetail).
    float scrutiny(qsizetype i) const;
    // How much of the picture is a few flat colours (see flatFrom), and for a flat graphic the
    // chroma of its ground (red less green, and their mean less blue, in levels of its sRGB
    // values): 0 for prints made of parts.
    float flatness() const { return m_flatness; }
    std::array<float, 2> chroma() const { return m_chroma; }
    // Where the picture's colours lie (empty for prints made of parts).
    const ColourLayout &colours() const { return m_colours; }

    // Whether the two prints are of different pictures whatever their views: flat graphics whose
    // grounds differ in hue, or pictures whose layouts of colour differ beyond any edit of a copy.
    // distance() is infinite for such a pair, and the grouping index never offers one.
    bool ruledOut(const FeaturePrint &other) const;
    // The same, but for a pair whose colours differ in one corner only (something laid over it):
    // such a pair is not ruled out here, so that a second stage can look at it (see
    // ColourLayout::differsBesideCorner). Never true where ruledOut() is not.
    bool ruledOutBesideCorner(const FeaturePrint &other) const;
    // The distance a second stage takes a pair's candidacy from: distance(), but measured by the
    // views for a pair that only a corner's colour rules out. Never more than distance(). A pair
    // farther than `reach` by its views is given that distance without its colours looked at.
    float candidateDistance(const FeaturePrint &other, float reach = std::numeric_limits<float>::infinity()) const;

    // The distance of view i of this print from view j of the other, or from its mirror image:
    // one of the values distance() takes the smallest of, for the grouping index.
    float viewDistance(qsizetype i, const FeaturePrint &other, qsizetype j, bool mirrored) const;
    // The same with view j of the other turned by `turn`. The same value whichever print asks
    // (with the inverse turn): the sum is taken both ways round and the smaller kept.
    float viewDistance(qsizetype i, const FeaturePrint &other, qsizetype j, Turn turn) const;
    // Whether any of the first ten views is usable: the picture has a layout of its own.
    bool judgedByFirstLook() const;
    // Whether the print has a second look (views secondLookFrom on).
    bool hasSecondLook() const { return viewCount() >= secondLookFrom + secondLookViews; }

    // A print made of views; the first `mirroredCount` of them also have a mirror image. Without
    // usability flags (or with a wrong count of them) every view counts as usable.
    static FeaturePrint fromParts(const QList<View> &views, qsizetype mirroredCount, QList<float> aspects,
                                  QList<bool> usable = {});

    // The print as it is kept, for the print cache: per view, whole numbers of `length` each
    // and the power of two they are multiples of (notFinite for a view with values that are
    // not finite), and its standing (0 when it is not usable, else its scrutiny in
    // standingUnit-ths); and a print made back from them, or nothing when they do not fit
    // together.
    static constexpr qint8 notFinite = 127;
    const qint16 *storedView(qsizetype i) const { return record(i); } // `length` values
    qint8 storedExponent(qsizetype i) const { return qint8(record(i)[exponentAt]); }
    QList<qint8> storedExponents() const;
    QList<float> aspects() const;
    static constexpr int standingUnit = 256;
    QList<qint16> standings() const;
    static std::optional<FeaturePrint> fromStored(QList<qint16> values, QList<qint8> exponents,
                                                  qsizetype mirroredCount, QList<float> aspects,
                                                  QList<qint16> standings, float flatness,
                                                  std::array<float, 2> chroma, ColourLayout colours = {});

    bool operator==(const FeaturePrint &other) const = default;

private:
    void appendView(const View &view);
    float lowestShare(qsizetype i) const;
    float strictness(qsizetype i, const FeaturePrint &other, qsizetype j) const;
    float turnedSum(qsizetype i, const FeaturePrint &other, qsizetype j, Turn turn) const;
    bool differentFlatColours(const FeaturePrint &other) const;
    float viewsDistance(const FeaturePrint &other) const; // distance() once the pair is not ruled out

    // A view is kept as 16-bit whole numbers times a power of two (its largest value near
    // 2^15 of them): a fifth of the memory of its floats, with an error under 2^-16 for the
    // unit-length views of a picture, and exact for small whole numbers and halves. A print is
    // kept per image of a collection, so everything it holds is in one allocation: per view, a
    // record of its values, the exponent of that power of two, its standing (whether it is
    // usable, and its scrutiny), and the shape of its region (width over height, a float in two
    // halves).
    static constexpr int exponentAt = length;
    static constexpr int standingAt = length + 1;
    static constexpr int aspectAt = length + 2;
    static constexpr int recordLength = length + 4;
    const qint16 *record(qsizetype i) const { return m_data.constData() + i * recordLength; }
    void setAspect(qsizetype i, float aspect);
    void setStanding(qsizetype i, float scrutiny); // 0: not usable

    QList<qint16> m_data;
    qsizetype m_mirroredCount = 0; // views 0 to this have a mirror image: odd horizontal frequencies negated
    float m_flatness = 0;
    std::array<float, 2> m_chroma{};
    ColourLayout m_colours;
};
