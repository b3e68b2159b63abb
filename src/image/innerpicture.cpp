#include "innerpicture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Lines of one direction: for each position across them, the running count along them of the
// pixels where a line of that position steps (see evidence()).
struct Lines
{
    int across = 0; // positions
    int along = 0;  // pixels along each
    std::vector<int> running; // (along + 1) per position

    int count(int position, int from, int to) const
    {
        const int *line = running.data() + size_t(position) * size_t(along + 1);
        return line[to] - line[from];
    }
    float share(int position, int from, int to) const
    {
        return to > from ? float(count(position, from, to)) / float(to - from) : 0.0f;
    }
};

// Whether the picture's edge may run between pixels p - 1 and p along this row or column: the
// light steps by lineStep or more from p - 2 to p, and on at least one side of the step it is
// nearly even (a frame of weak structure, or the plain side of a window's bar). Inside a busy
// photograph the light steps everywhere, and on both sides of every step.
bool evidence(int before2, int before4, int at, int after2)
{
    const int step = std::abs(at - before2);
    if (step < InnerPicture::lineStep)
        return false;
    return std::abs(before2 - before4) < InnerPicture::lineStep || std::abs(after2 - at) < InnerPicture::lineStep;
}

// The positions with the most evidence along them, each the strongest of its neighbours.
std::vector<int> strongest(const Lines &lines, int least)
{
    std::vector<std::pair<int, int>> found;
    for (int p = 4; p + 2 < lines.across; ++p) {
        const int here = lines.count(p, 0, lines.along);
        if (here < least)
            continue;
        bool peak = true;
        for (int q = std::max(0, p - 2); q <= std::min(lines.across - 1, p + 2) && peak; ++q)
            peak = q == p || lines.count(q, 0, lines.along) < here || (lines.count(q, 0, lines.along) == here && q > p);
        if (peak)
            found.emplace_back(here, p);
    }
    std::sort(found.begin(), found.end(), [](auto a, auto b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    if (found.size() > size_t(InnerPicture::mostLines))
        found.resize(size_t(InnerPicture::mostLines));
    std::vector<int> positions;
    for (const auto &[count, position] : found)
        positions.push_back(position);
    std::sort(positions.begin(), positions.end());
    return positions;
}

} // namespace

QRect InnerPicture::find(const QImage &image)
{
    if (image.isNull())
        return {};
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    if (std::max(gray.width(), gray.height()) > side)
        gray = gray.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const int w = gray.width(), h = gray.height();
    if (std::min(w, h) < 48)
        return {};
    const auto at = [&gray](int x, int y) { return int(gray.constScanLine(y)[x]); };

    // Detail: each pixel's distance from the mean of its four neighbours, summed over every
    // rectangle from the top-left corner.
    // The same for the busy pixels, those at least busyLevel from that mean.
    std::vector<std::int64_t> detail(size_t(w + 1) * size_t(h + 1), 0), busy(detail.size(), 0);
    const auto index = [w](int x, int y) { return size_t(y) * size_t(w + 1) + size_t(x); };
    for (int y = 0; y < h; ++y) {
        std::int64_t row = 0, busyRow = 0;
        for (int x = 0; x < w; ++x) {
            if (x > 0 && y > 0 && x + 1 < w && y + 1 < h) {
                const int laplace = std::abs(4 * at(x, y) - at(x - 1, y) - at(x + 1, y) - at(x, y - 1) - at(x, y + 1));
                row += laplace;
                busyRow += laplace >= 4 * busyLevel;
            }
            detail[index(x + 1, y + 1)] = detail[index(x + 1, y)] + row;
            busy[index(x + 1, y + 1)] = busy[index(x + 1, y)] + busyRow;
        }
    }
    const auto sumIn = [&](const std::vector<std::int64_t> &sums, int x0, int y0, int x1, int y1) {
        return sums[index(x1, y1)] - sums[index(x0, y1)] - sums[index(x1, y0)] + sums[index(x0, y0)];
    };
    const auto detailIn = [&](int x0, int y0, int x1, int y1) { return sumIn(detail, x0, y0, x1, y1); };

    // Evidence of vertical lines (by column) and horizontal ones (by row).
    Lines vertical{w, h, std::vector<int>(size_t(w) * size_t(h + 1), 0)};
    Lines horizontal{h, w, std::vector<int>(size_t(h) * size_t(w + 1), 0)};
    for (int x = 4; x + 2 < w; ++x) {
        int *line = vertical.running.data() + size_t(x) * size_t(h + 1);
        for (int y = 0; y < h; ++y)
            line[y + 1] = line[y] + evidence(at(x - 2, y), at(x - 4, y), at(x, y), at(x + 2, y));
    }
    for (int y = 4; y + 2 < h; ++y) {
        int *line = horizontal.running.data() + size_t(y) * size_t(w + 1);
        for (int x = 0; x < w; ++x)
            line[x + 1] = line[x] + evidence(at(x, y - 2), at(x, y - 4), at(x, y), at(x, y + 2));
    }
    // A line at position p runs between pixels p - 1 and p - 2: the picture begins at p - 1. The
    // edges of the picture (-1 here) need no evidence.
    std::vector<int> columns = strongest(vertical, int(smallestShare * lineShare * h));
    std::vector<int> rows = strongest(horizontal, int(smallestShare * lineShare * w));
    columns.insert(columns.begin(), -1);
    rows.insert(rows.begin(), -1);

    const std::int64_t all = detailIn(0, 0, w, h);
    const std::int64_t allBusy = sumIn(busy, 0, 0, w, h);
    QRect best;
    double bestScore = 0;
    for (size_t li = 0; li < columns.size(); ++li) {
        for (size_t ri = li; ri <= columns.size(); ++ri) {
            // ri == columns.size() is the right edge of the picture.
            const bool rightEdge = ri == columns.size();
            if (!rightEdge && ri == li)
                continue;
            const int x0 = columns[li] < 0 ? 0 : columns[li] - 1;
            const int x1 = rightEdge ? w : columns[ri] - 1;
            if (x1 - x0 < smallestShare * w)
                continue;
            for (size_t ti = 0; ti < rows.size(); ++ti) {
                for (size_t bi = ti; bi <= rows.size(); ++bi) {
                    const bool bottomEdge = bi == rows.size();
                    if (!bottomEdge && bi == ti)
                        continue;
                    const int y0 = rows[ti] < 0 ? 0 : rows[ti] - 1;
                    const int y1 = bottomEdge ? h : rows[bi] - 1;
                    if (y1 - y0 < smallestShare * h)
                        continue;
                    const double area = double(x1 - x0) * double(y1 - y0);
                    if (area > (1.0 - leftOut) * double(w) * h)
                        continue;
                    // Framed on all four sides, or across the whole width or height between
                    // two bars: each side that is not the picture's edge lies on its line.
                    const bool sideways = columns[li] < 0 && rightEdge;
                    const bool upright = rows[ti] < 0 && bottomEdge;
                    if (sideways && upright)
                        continue;
                    const bool bars = sideways || upright;
                    if ((columns[li] < 0) != rightEdge || (rows[ti] < 0) != bottomEdge)
                        continue;
                    const float least = bars ? barShare : lineShare;
                    if (columns[li] >= 0 && vertical.share(columns[li], y0, y1) < least)
                        continue;
                    if (!rightEdge && vertical.share(columns[ri], y0, y1) < least)
                        continue;
                    if (rows[ti] >= 0 && horizontal.share(rows[ti], x0, x1) < least)
                        continue;
                    if (!bottomEdge && horizontal.share(rows[bi], x0, x1) < least)
                        continue;
                    // The frame must be weak beside the picture, unless the picture is cut out
                    // sharply all round: a smooth picture in a window with words in its menus.
                    const double frameArea = double(w) * h - area;
                    const bool sharp = !bars && vertical.share(columns[li], y0, y1) >= sharpShare
                            && vertical.share(columns[ri], y0, y1) >= sharpShare && horizontal.share(rows[ti], x0, x1) >= sharpShare
                            && horizontal.share(rows[bi], x0, x1) >= sharpShare
                            && double(allBusy - sumIn(busy, x0, y0, x1, y1)) <= sharpFrameBusyPixels * frameArea;
                    const double inside = double(detailIn(x0, y0, x1, y1)) / 4.0 / area;
                    const double frame = double(all - detailIn(x0, y0, x1, y1)) / 4.0 / frameArea;
                    if (frame > (sharp ? sharpFrameBusy : frameBusy) * inside)
                        continue;
                    const double score = (inside + 0.5) / (frame + 0.5);
                    if (score > bestScore) {
                        bestScore = score;
                        best = QRect(x0, y0, x1 - x0, y1 - y0);
                    }
                }
            }
        }
    }
    if (best.isEmpty())
        return {};

    // Back in the pixels of the picture given.
    const double sx = double(image.width()) / w, sy = double(image.height()) / h;
    const int fx0 = int(best.left() * sx + 0.5), fy0 = int(best.top() * sy + 0.5);
    const int fx1 = std::min(image.width(), int((best.left() + best.width()) * sx + 0.5));
    const int fy1 = std::min(image.height(), int((best.top() + best.height()) * sy + 0.5));
    return QRect(fx0, fy0, fx1 - fx0, fy1 - fy0);
}

QRectF InnerPicture::findShare(const QImage &image)
{
    const QRect found = find(image);
    if (found.isEmpty())
        return {};
    return QRectF(double(found.left()) / image.width(), double(found.top()) / image.height(),
                  double(found.width()) / image.width(), double(found.height()) / image.height());
}
