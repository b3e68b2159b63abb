#include "localfeatures.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <tuple>

namespace {

// OpenCV would start threads of its own for each call; the scan already keeps every core busy
// with one picture per worker.
void useCallingThreadOnly()
{
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(1); });
}

cv::Mat descriptorMatrix(const LocalFeatures &features)
{
    // OpenCV only reads it; the bytes stay owned by the features.
    return cv::Mat(int(features.count()), LocalFeatures::descriptorBytes, CV_8UC1,
                   const_cast<char *>(features.descriptors().constData()));
}

// The share of the cells of a picture holding keypoints that hold an inlier too.
float coverage(const LocalFeatures &features, const std::vector<int> &inlierPoints)
{
    constexpr int n = LocalFeatures::cells;
    const QSize size = features.size();
    if (size.isEmpty())
        return 0;
    const auto cellOf = [&](QPointF p) {
        const int x = std::clamp(int(p.x() * n / size.width()), 0, n - 1);
        const int y = std::clamp(int(p.y() * n / size.height()), 0, n - 1);
        return y * n + x;
    };
    std::array<bool, n * n> occupied{}, covered{};
    for (const QPointF &p : features.points())
        occupied[size_t(cellOf(p))] = true;
    for (int k : inlierPoints)
        covered[size_t(cellOf(features.points()[k]))] = true;
    const auto occupiedCount = std::count(occupied.begin(), occupied.end(), true);
    const auto coveredCount = std::count(covered.begin(), covered.end(), true);
    return occupiedCount ? float(coveredCount) / float(occupiedCount) : 0.0f;
}

// The share of a picture's keypoints that lie in a cell of a fine grid holding an inlier.
float weightedCoverage(const LocalFeatures &features, const std::vector<int> &inlierPoints)
{
    constexpr int n = LocalFeatures::fineCells;
    const QSize size = features.size();
    if (size.isEmpty() || features.count() == 0)
        return 0;
    const auto cellOf = [&](QPointF p) {
        const int x = std::clamp(int(p.x() * n / size.width()), 0, n - 1);
        const int y = std::clamp(int(p.y() * n / size.height()), 0, n - 1);
        return y * n + x;
    };
    std::array<bool, n * n> covered{};
    for (int k : inlierPoints)
        covered[size_t(cellOf(features.points()[k]))] = true;
    qsizetype inCovered = 0;
    for (const QPointF &p : features.points())
        inCovered += covered[size_t(cellOf(p))];
    return float(inCovered) / float(features.count());
}

// The share of a picture's area inside the convex hull of the given points: how far the
// matches spread over it (Andrew's monotone chain, then the shoelace formula).
float spread(const LocalFeatures &features, const std::vector<int> &inlierPoints)
{
    const QSize size = features.size();
    if (inlierPoints.size() < 3 || size.isEmpty())
        return 0;
    std::vector<QPointF> points;
    points.reserve(inlierPoints.size());
    for (int k : inlierPoints)
        points.push_back(features.points()[k]);
    std::sort(points.begin(), points.end(), [](QPointF a, QPointF b) { return std::pair{a.x(), a.y()} < std::pair{b.x(), b.y()}; });
    const auto cross = [](QPointF o, QPointF a, QPointF b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    std::vector<QPointF> hull(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; i > 0; --i) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0)
            --k;
        hull[k++] = points[i - 1];
    }
    double area = 0;
    for (size_t i = 0; i + 1 < k; ++i)
        area += hull[i].x() * hull[i + 1].y() - hull[i + 1].x() * hull[i].y();
    return float(std::abs(area) / 2.0 / (double(size.width()) * double(size.height())));
}

// The share of the pixels within groundLevels of the commonest level, and the share of pixels
// on a sharp edge (a step of at least edgeStep levels to the next pixel across or down).
std::pair<float, float> groundAndEdges(const QImage &gray)
{
    std::array<qint64, 256> count{};
    qint64 edges = 0;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *line = gray.constScanLine(y);
        const uchar *below = gray.constScanLine(std::min(y + 1, gray.height() - 1));
        for (int x = 0; x < gray.width(); ++x) {
            ++count[line[x]];
            const int across = std::abs(int(line[std::min(x + 1, gray.width() - 1)]) - int(line[x]));
            const int down = std::abs(int(below[x]) - int(line[x]));
            edges += std::max(across, down) >= LocalFeatures::edgeStep;
        }
    }
    qint64 best = 0;
    for (int v = 0; v < 256; ++v) {
        qint64 near = 0;
        for (int u = std::max(0, v - LocalFeatures::groundLevels); u <= std::min(255, v + LocalFeatures::groundLevels); ++u)
            near += count[size_t(u)];
        best = std::max(best, near);
    }
    const double pixels = double(gray.width()) * double(gray.height());
    return {float(double(best) / pixels), float(double(edges) / pixels)};
}

LocalFeatures::Agreement agreementInOrder(const LocalFeatures &a, const LocalFeatures &b)
{
    LocalFeatures::Agreement result;
    if (a.count() < LocalFeatures::minInliers || b.count() < LocalFeatures::minInliers)
        return result;
    useCallingThreadOnly();
    const cv::Mat da = descriptorMatrix(a);
    const cv::Mat db = descriptorMatrix(b);
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<std::vector<cv::DMatch>> forward;
    matcher.knnMatch(da, db, forward, 2);
    std::vector<cv::DMatch> backward;
    matcher.match(db, da, backward);
    std::vector<cv::Point2f> from, to;
    std::vector<int> fromIndex, toIndex;
    for (const std::vector<cv::DMatch> &pair : forward) {
        if (pair.empty())
            continue;
        const cv::DMatch &best = pair[0];
        // Clearly nearer than the second nearest (a keypoint of a repeated pattern matches many
        // others equally well), and the nearest both ways round.
        if (pair.size() > 1 && best.distance > 0.8f * pair[1].distance)
            continue;
        if (backward[size_t(best.trainIdx)].trainIdx != best.queryIdx)
            continue;
        const QPointF p = a.points()[best.queryIdx];
        const QPointF q = b.points()[best.trainIdx];
        from.emplace_back(float(p.x()), float(p.y()));
        to.emplace_back(float(q.x()), float(q.y()));
        fromIndex.push_back(best.queryIdx);
        toIndex.push_back(best.trainIdx);
    }
    result.matches = int(from.size());
    if (result.matches < LocalFeatures::minInliers)
        return result;
    std::vector<uchar> mask;
    // A shift, a turn and one scale; three pixels of the picture as taken is the tolerance.
    const cv::Mat transform = cv::estimateAffinePartial2D(from, to, mask, cv::RANSAC, 3.0, 2000, 0.995, 10);
    if (transform.empty())
        return result;
    const double scale = std::hypot(transform.at<double>(0, 0), transform.at<double>(1, 0));
    if (!(scale <= LocalFeatures::largestScale && scale >= 1.0 / LocalFeatures::largestScale))
        return result;
    std::vector<int> inA, inB;
    for (size_t k = 0; k < mask.size(); ++k) {
        if (mask[k]) {
            inA.push_back(fromIndex[k]);
            inB.push_back(toIndex[k]);
        }
    }
    result.inliers = int(inA.size());
    result.scale = float(scale);
    result.coverage = std::max(coverage(a, inA), coverage(b, inB));
    result.spread = std::max(spread(a, inA), spread(b, inB));
    result.weighted = std::max(weightedCoverage(a, inA), weightedCoverage(b, inB));
    return result;
}

} // namespace

LocalFeatures LocalFeatures::detect(const QImage &gray)
{
    LocalFeatures out;
    useCallingThreadOnly();
    const cv::Mat mat(gray.height(), gray.width(), CV_8UC1, const_cast<uchar *>(gray.constBits()),
                      size_t(gray.bytesPerLine()));
    // A low corner threshold, so that faint and soft pictures still have keypoints.
    const cv::Ptr<cv::ORB> orb = cv::ORB::create(most, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 8);
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    orb->detectAndCompute(mat, cv::noArray(), keypoints, descriptors);
    if (keypoints.empty() || descriptors.rows != int(keypoints.size()) || descriptors.cols != descriptorBytes)
        return out;
    out.m_size = gray.size();
    out.m_points.reserve(qsizetype(keypoints.size()));
    out.m_descriptors.reserve(qsizetype(keypoints.size()) * descriptorBytes);
    for (int k = 0; k < descriptors.rows; ++k) {
        out.m_points.append(QPointF(keypoints[size_t(k)].pt.x, keypoints[size_t(k)].pt.y));
        out.m_descriptors.append(reinterpret_cast<const char *>(descriptors.ptr(k)), descriptorBytes);
    }
    return out;
}

LocalFeatures LocalFeatures::compute(const QImage &image)
{
    if (image.isNull())
        return {};
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const int given = std::max(gray.width(), gray.height());
    if (given != side)
        gray = gray.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (gray.width() < 64 || gray.height() < 64)
        return {};
    LocalFeatures out = detect(gray);
    std::tie(out.m_ground, out.m_edges) = groundAndEdges(gray);
    out.m_pageLike = given >= pageSide && out.count() >= pageKeypoints && out.m_ground >= pageGround && out.m_edges >= pageEdges;
    // Keypoints' descriptors do not survive a mirror image, nor does the fit: a page's mirrored
    // copy is matched with the features of its mirror image.
    if (out.m_pageLike)
        out.m_mirror = std::make_shared<const LocalFeatures>(detect(gray.mirrored(true, false)));
    return out;
}

LocalFeatures::Agreement LocalFeatures::agreement(const LocalFeatures &a, const LocalFeatures &b)
{
    // One order for either way of asking: the fit depends on the order of the matches.
    const int aw = a.m_size.width(), bw = b.m_size.width();
    const bool inOrder = std::tie(a.m_descriptors, aw) <= std::tie(b.m_descriptors, bw);
    if (inOrder)
        return agreementInOrder(a, b);
    Agreement result = agreementInOrder(b, a);
    if (result.scale > 0)
        result.scale = 1.0f / result.scale;
    return result;
}

bool LocalFeatures::sharePart(const LocalFeatures &a, const LocalFeatures &b)
{
    const Agreement found = agreement(a, b);
    return found.inliers >= minInliers && found.coverage >= minCoverage && found.spread >= minSpread;
}

bool LocalFeatures::samePage(const LocalFeatures &a, const LocalFeatures &b)
{
    if (!a.m_pageLike || !b.m_pageLike)
        return true;
    const auto agrees = [](const Agreement &found) { return found.inliers >= minInliers && found.weighted >= minWeighted; };
    if (agrees(agreement(a, b)))
        return true;
    // Or one is a mirror image of the other: the later of the two in agreement()'s order is
    // taken mirrored, whichever way round it was asked.
    const int aw = a.m_size.width(), bw = b.m_size.width();
    const bool inOrder = std::tie(a.m_descriptors, aw) <= std::tie(b.m_descriptors, bw);
    const LocalFeatures &first = inOrder ? a : b;
    const LocalFeatures &second = inOrder ? b : a;
    return second.m_mirror && agrees(agreementInOrder(first, *second.m_mirror));
}
