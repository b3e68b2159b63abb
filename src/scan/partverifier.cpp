/*
 * Decides pairs for a similarity grouping by local features. Each position's features are computed
 * at most once, under a std::call_once flag, and kept in mutable vectors, so the const methods can
 * run from several threads at once. A position with an inner picture is judged by features cut
 * from its region: accept() tries inside against inside, then inside against whole, then whole
 * against whole. That last step only counts when innerPicturesAgree(), which compares small
 * grayscale thumbnails and, if they leave it open, decodes again to compare the insides.
 * setReframed() must be called before any pair is asked, because hasInnerPicture() reads its lists
 * without a lock.
 */
#include "partverifier.h"

#include "similaritydetector.h"

#include <algorithm>
#include <cmath>
#include <optional>

// Each once flag and result slot is sized to the prints list, so every position passed to these
// methods must be below its count.
PartVerifier::PartVerifier(QList<const FeaturePrint *> prints, Decode decode)
    : m_prints(std::move(prints)), m_decode(std::move(decode)),
      m_made(std::make_unique<std::once_flag[]>(size_t(m_prints.size()))), m_features(size_t(m_prints.size())),
      m_innerFeatures(size_t(m_prints.size())), m_done(size_t(m_prints.size()), 0),
      m_thumbnailMade(std::make_unique<std::once_flag[]>(size_t(m_prints.size()))), m_thumbnails(size_t(m_prints.size())),
      m_thumbnailShapes(size_t(m_prints.size()), 0.0)
{
}

PartVerifier::~PartVerifier() = default;

int PartVerifier::decodeSide(qsizetype position) const
{
    // A region 0.5 wide and 0.25 high gives ceil(side / 0.5), which is 2 × side, also the cap. One
    // 0.8 wide gives about 1.25 × side. Either way the cut inside is decoded at roughly side
    // across.
    if (!hasInnerPicture(position))
        return LocalFeatures::side;
    const QRectF share = m_regions[position];
    const double larger = std::max(share.width(), share.height());
    return int(std::min(double(largestDecode), std::ceil(LocalFeatures::side / std::max(larger, 0.01))));
}

void PartVerifier::setReframed(QList<const FeaturePrint *> inner, QList<QRectF> regions, QList<const FeaturePrint *> centres)
{
    m_inner = std::move(inner);
    m_regions = std::move(regions);
    m_centres = std::move(centres);
}

Verification PartVerifier::verification(float threshold) const
{
    Verification out;
    out.candidateThreshold = std::max(threshold, SimilarityDetector::candidateThreshold);
    // QList::value returns null past the end, so the shorter of the two lists is padded with nulls
    // up to the longer one's length.
    for (qsizetype p = 0; p < std::max(m_inner.size(), m_centres.size()); ++p)
        out.reframed.append(QList<const FeaturePrint *>{m_inner.value(p), m_centres.value(p)});
    out.accept = [this](qsizetype a, qsizetype b) { return accept(a, b); };
    // The questioned field is bound to questions(), which also counts inner pictures, not to the
    // static questioned().
    out.questioned = [this](qsizetype a, qsizetype b) { return questions(a, b); };
    out.confirm = [this](qsizetype a, qsizetype b) { return confirm(a, b); };
    return out;
}

bool PartVerifier::hasInnerPicture(qsizetype position) const
{
    // The size checks come before each index. Before setReframed() the lists are empty, so no
    // position has an inner picture.
    return position < m_regions.size() && !m_regions[position].isEmpty() && position < m_inner.size()
            && m_inner[position] && !m_inner[position]->isNull();
}

namespace {

QImage cut(const QImage &image, const QRectF &share)
{
    // Shares scale by the image size. For a 200×100 image, the share (0.1, 0.2, 0.5, 0.5) becomes
    // (20, 20, 100, 50). The aligned rect rounds outward and is clipped to the image, so an empty
    // result gives a null image.
    const QRect region = QRectF(share.x() * image.width(), share.y() * image.height(), share.width() * image.width(),
                                share.height() * image.height())
                                 .toAlignedRect()
                                 .intersected(image.rect());
    return region.isEmpty() ? QImage() : image.copy(region);
}

} // namespace

void PartVerifier::make(qsizetype position) const
{
    // Threads asking for the same position wait here while the first decodes. The inner features
    // are cut from that same decode, taken at decodeSide.
    std::call_once(m_made[size_t(position)], [&] {
        const QImage image = m_decode(position, decodeSide(position));
        m_features[size_t(position)] = LocalFeatures::compute(image);
        if (hasInnerPicture(position) && !image.isNull())
            m_innerFeatures[size_t(position)] = LocalFeatures::compute(cut(image, m_regions[position]));
        // Only featuresMade() reads this.
        m_done[size_t(position)] = 1;
    });
}

const LocalFeatures &PartVerifier::features(qsizetype position) const
{
    make(position);
    return m_features[size_t(position)];
}

const LocalFeatures &PartVerifier::judgedFeatures(qsizetype position) const
{
    make(position);
    // If the decode was null, the inner slot keeps its default-constructed features.
    return hasInnerPicture(position) ? m_innerFeatures[size_t(position)] : m_features[size_t(position)];
}

const FeaturePrint &PartVerifier::judgedPrint(qsizetype position) const
{
    // The entries of m_prints are dereferenced here, so each must be non-null.
    return hasInnerPicture(position) ? *m_inner[position] : *m_prints[position];
}

qsizetype PartVerifier::featuresMade() const
{
    return std::count(m_done.begin(), m_done.end(), char(1));
}

bool PartVerifier::accept(qsizetype a, qsizetype b) const
{
    // The cheap print test runs first, then the page test on whole features, before any part is
    // matched.
    if (!SimilarityDetector::worthVerifying(judgedPrint(a), judgedPrint(b)) || !LocalFeatures::samePage(features(a), features(b)))
        return false;
    if (LocalFeatures::sharePart(judgedFeatures(a), judgedFeatures(b)))
        return true;
    const bool hasA = hasInnerPicture(a), hasB = hasInnerPicture(b);
    if (!hasA && !hasB)
        return false;
    // An inner picture may be a sharply cut shape in a photograph (or a logo laid over it) rather
    // than a frame's inside: that picture is then its whole, compared with the other's inside,
    // or whole with whole, unless the two are one frame around different pictures, whose bars and
    // menus may be all they share.
    if (hasA && hasB
        && (LocalFeatures::sharePart(features(a), judgedFeatures(b)) || LocalFeatures::sharePart(judgedFeatures(a), features(b))))
        return true;
    // Whole against whole only counts when the insides agree, so one window around two different
    // photographs is refused.
    return LocalFeatures::sharePart(features(a), features(b)) && innerPicturesAgree(a, b);
}

bool PartVerifier::questioned(const FeaturePrint &a, const FeaturePrint &b)
{
    const auto pageLike = [](const FeaturePrint &print) {
        // A print is page-like when its flatness lies in [questionedFrom, FeaturePrint::flatFrom).
        return print.flatness() >= questionedFrom && print.flatness() < FeaturePrint::flatFrom;
    };
    return pageLike(a) && pageLike(b);
}

bool PartVerifier::questions(qsizetype a, qsizetype b) const
{
    // This uses the whole pictures' prints, not the inner ones.
    return questioned(*m_prints[a], *m_prints[b]) || hasInnerPicture(a) || hasInnerPicture(b);
}

bool PartVerifier::innerPicturesAgree(qsizetype a, qsizetype b) const
{
    const bool hasA = hasInnerPicture(a), hasB = hasInnerPicture(b);
    if (!hasA && !hasB)
        return true;
    // When both pictures have an inner picture, the region checked is the union of their two
    // regions.
    const QRectF inside = hasA && hasB ? m_regions[a].united(m_regions[b]) : hasA ? m_regions[a] : m_regions[b];
    // Most such pairs are a picture and its copy, or frames that differ: small pictures tell.
    const QImage &smallA = thumbnail(a), &smallB = thumbnail(b);
    const double shapeA = m_thumbnailShapes[size_t(a)], shapeB = m_thumbnailShapes[size_t(b)];
    // Returning true means the pair is not judged here. That happens when a shape is unknown (0
    // from a failed decode), when the shapes differ, or when the frames differ. For example,
    // shapes 1.5 and 1.52 give |1.5/1.52 − 1| ≈ 0.013, within sameShape.
    if (!(shapeA > 0 && shapeB > 0) || std::abs(shapeA / shapeB - 1.0) > sameShape || !alike(smallA, smallB, inside, false))
        return true;
    // If the insides are alike even at thumbnail size, no fresh decode is needed.
    if (alike(smallA, smallB, inside, true))
        return true;
    // Both images are cut with the same rect, so the same share of each is compared.
    const QImage first = m_decode(a, decodeSide(a)), second = m_decode(b, decodeSide(b));
    const QImage insideA = cut(first, inside), insideB = cut(second, inside);
    const LocalFeatures featuresA = LocalFeatures::compute(insideA), featuresB = LocalFeatures::compute(insideB);
    const qsizetype fewer = std::min(featuresA.count(), featuresB.count());
    const qsizetype more = std::max(featuresA.count(), featuresB.count());
    // Structure on one side and next to none on the other: a busy picture and a smooth one.
    if (more >= decisiveKeypoints && fewer * 4 < decisiveKeypoints)
        return false;
    if (fewer >= decisiveKeypoints && LocalFeatures::sharePart(featuresA, featuresB))
        return true;
    // The features of a repeated pattern (bricks, tiles) match nowhere for sure: their prints
    // must disagree as well.
    const auto printOf = [](const QImage &image) {
        return image.isNull() ? FeaturePrint()
                              : FeaturePrint::compute(image.scaled(FeaturePrint::decodeSide, FeaturePrint::decodeSide,
                                                                   Qt::KeepAspectRatio, Qt::SmoothTransformation))
                                        .value_or(FeaturePrint());
    };
    // Only reached when neither keypoint test decided the pair.
    return printOf(insideA).distance(printOf(insideB)) <= SimilarityDetector::candidateThreshold;
}

const QImage &PartVerifier::thumbnail(qsizetype position) const
{
    std::call_once(m_thumbnailMade[size_t(position)], [&] {
        // The thumbnail is stretched to frameSide square, ignoring the aspect. The shape is kept
        // apart, so alike() compares cells in the same relative place while innerPicturesAgree()
        // checks the shapes itself.
        const QImage image = m_decode(position, 2 * frameSide);
        if (!image.isNull()) {
            m_thumbnails[size_t(position)] = image.convertToFormat(QImage::Format_Grayscale8)
                                                     .scaled(frameSide, frameSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_thumbnailShapes[size_t(position)] = double(image.width()) / image.height();
        }
    });
    return m_thumbnails[size_t(position)];
}

// Does the same frame test as innerPicturesAgree(), but from images given by the caller rather
// than from cached thumbnails.
bool PartVerifier::sameFrame(const QImage &a, const QImage &b, const QRectF &inside)
{
    if (a.isNull() || b.isNull())
        return false;
    const double shapeA = double(a.width()) / a.height(), shapeB = double(b.width()) / b.height();
    if (std::abs(shapeA / shapeB - 1.0) > sameShape)
        return false;
    const QImage smallA = a.convertToFormat(QImage::Format_Grayscale8).scaled(frameSide, frameSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage smallB = b.convertToFormat(QImage::Format_Grayscale8).scaled(frameSide, frameSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return alike(smallA, smallB, inside, false);
}

bool PartVerifier::alike(const QImage &smallA, const QImage &smallB, const QRectF &inside, bool within)
{
    if (smallA.isNull() || smallB.isNull() || smallA.size() != smallB.size())
        return false;
    // The frame: cells wholly outside the inner picture, with a cell to spare; within it, cells
    // wholly inside, with a cell to spare.
    const double cell = 1.0 / frameSide;
    // Growing or shrinking the rect by one cell (1/frameSide) keeps out the cells that straddle
    // the inner picture's edge.
    const QRectF spared = within ? inside.adjusted(cell, cell, -cell, -cell) : inside.adjusted(-cell, -cell, cell, cell);
    qint64 difference = 0, cells = 0, unlike = 0;
    for (int y = 0; y < frameSide; ++y) {
        const uchar *lineA = smallA.constScanLine(y);
        const uchar *lineB = smallB.constScanLine(y);
        for (int x = 0; x < frameSide; ++x) {
            const QRectF area(x * cell, y * cell, cell, cell);
            if (within ? !spared.contains(area) : spared.intersects(area))
                continue;
            const int step = std::abs(int(lineA[x]) - int(lineB[x]));
            difference += step;
            unlike += step > unlikeLevels;
            ++cells;
        }
    }
    // With 1000 counted cells, this allows a total difference of 4000 and at most 20 cells more
    // than 10 levels apart. When no cell is counted, the answer is false.
    return cells > 0 && difference <= qint64(frameLevels) * cells && float(unlike) <= unlikeShare * float(cells);
}

bool PartVerifier::confirm(qsizetype a, qsizetype b) const
{
    // A page-like pair must also pass the page test, and then the inside test.
    if (questioned(*m_prints[a], *m_prints[b]) && !LocalFeatures::samePage(features(a), features(b)))
        return false;
    return innerPicturesAgree(a, b);
}
