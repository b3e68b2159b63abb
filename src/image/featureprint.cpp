#include "featureprint.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace {


constexpr qsizetype mirroredViews = 4; // whole, centre and the two side strips
constexpr int N = FeaturePrint::side;
constexpr int K = FeaturePrint::frequencies;

// cos((2x + 1) u π / 2N) for the kept frequencies u; the DCT's scale factors do not matter
// because every view is normalised.
const std::array<std::array<float, N>, K> &cosines()
{
    static const auto table = [] {
        std::array<std::array<float, N>, K> t{};
        for (int u = 0; u < K; ++u) {
            for (int x = 0; x < N; ++x)
                t[u][x] = float(std::cos((2 * x + 1) * u * std::numbers::pi / (2.0 * N)));
        }
        return t;
    }();
    return table;
}

// The view of `region` of a grayscale image, and how much structure it carries.
struct ViewOf
{
    FeaturePrint::View view;
    float energy;
    float layout; // the standard deviation of the region's N × N reduction, in gray levels
    float level;  // its mean, in gray levels
};

// Weight of each of the N columns (and rows) of a view: 1 over the middle, falling towards the
// edges, so that what fills the corners of a slightly rotated copy, and the edge a small crop
// takes away, weigh less than the middle of the picture.
const std::array<float, N> &window()
{
    static const auto table = [] {
        std::array<float, N> t{};
        constexpr int ramp = N / 4;
        for (int x = 0; x < N; ++x) {
            const int fromEdge = std::min(x, N - 1 - x);
            t[size_t(x)] = fromEdge >= ramp ? 1.0f : float(fromEdge) / float(ramp);
        }
        return t;
    }();
    return table;
}

ViewOf viewOf(const QImage &gray, const QRect &region, float reach = 0)
{
    const QImage small = gray.copy(region).scaled(N, N, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto &c = cosines();
    const auto &w = window();

    // The window applies to the picture's departures from its mean light: applied to the light
    // itself it would add its own shape to every print, in proportion to how bright it is.
    float level = 0, squares = 0;
    for (int y = 0; y < N; ++y) {
        const uchar *line = small.constScanLine(y);
        for (int x = 0; x < N; ++x) {
            level += float(line[x]);
            squares += float(line[x]) * float(line[x]);
        }
    }
    level /= float(N * N);
    const float layout = std::sqrt(std::max(0.0f, squares / float(N * N) - level * level));
    // Rows first: rowsDct[y][u] = Σx (p(x, y) - level) w(x) c[u][x].
    std::array<std::array<float, K>, N> rowsDct{};
    for (int y = 0; y < N; ++y) {
        const uchar *line = small.constScanLine(y);
        for (int u = 0; u < K; ++u) {
            float sum = 0;
            for (int x = 0; x < N; ++x)
                sum += (float(line[x]) - level) * w[x] * c[u][x];
            rowsDct[y][u] = sum * w[y];
        }
    }
    FeaturePrint::View view{};
    int at = 0;
    for (int v = 0; v < K; ++v) {
        for (int u = 0; u < K; ++u) {
            if (u == 0 && v == 0)
                continue;
            float sum = 0;
            for (int y = 0; y < N; ++y)
                sum += rowsDct[y][u] * c[v][y];
            view[at] = sum;
            ++at;
        }
    }
    float mean = 0;
    for (float value : view)
        mean += value;
    mean /= float(view.size());
    float norm = 0;
    for (float &value : view) {
        value -= mean;
        norm += value * value;
    }
    norm = std::sqrt(norm);
    const float energy = norm / float(N * N);
    // The structure is measured before the weighting, which is only for how views compare.
    if (reach > 0) {
        norm = 0;
        at = 0;
        for (int v = 0; v < K; ++v) {
            for (int u = 0; u < K; ++u) {
                if (u == 0 && v == 0)
                    continue;
                view[size_t(at)] /= 1.0f + float(u * u + v * v) / (reach * reach);
                norm += view[size_t(at)] * view[size_t(at)];
                ++at;
            }
        }
        norm = std::sqrt(norm);
    }
    // A flat image has no structure at all; its view stays zero, far from every real picture.
    const float scale = norm > 1e-6f ? 1.0f / norm : 0.0f;
    for (float &value : view)
        value *= scale;
    return {view, energy, layout, level};
}

// The luminance of every pixel, computed here rather than by QImage::convertToFormat(): Qt
// turns RGB32 into gray by light-linear luminance but RGB888 (what a HEIC decodes to) by a
// plain weighted sum of the stored values, two grays up to 50 levels apart for a saturated
// colour, which made a picture and its lossless copy in another pixel format look different.
// Light-linear luminance of sRGB values, encoded back to 8 bits.
QImage luminance(const QImage &image)
{
    static const auto tables = [] {
        struct Tables {
            std::array<float, 256> toLinear;
            std::array<uchar, 4096> toEncoded; // indexed by linear light × 4095
        } t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t.toLinear[size_t(i)] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i < 4096; ++i) {
            const double v = i / 4095.0;
            const double encoded = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            t.toEncoded[size_t(i)] = uchar(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
        }
        return t;
    }();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QImage gray(rgb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *out = gray.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            const float linear = 0.2126f * tables.toLinear[size_t(qRed(in[x]))] + 0.7152f * tables.toLinear[size_t(qGreen(in[x]))]
                    + 0.0722f * tables.toLinear[size_t(qBlue(in[x]))];
            out[x] = tables.toEncoded[size_t(std::lround(std::clamp(linear, 0.0f, 1.0f) * 4095))];
        }
    }
    return gray;
}

// The part of `gray` inside uniform borders: bars above and below or beside a picture, or a
// frame on any side, in any colour. A border line is one whose pixels lie within a few levels
// of the outermost line's mean. At most a third of each side is taken, and a picture that is
// flat all over keeps its whole frame.
QRect pictureArea(const QImage &gray)
{
    const int w = gray.width();
    const int h = gray.height();
    constexpr int tolerance = 10;
    const auto rowValue = [&gray](int x, int y) { return int(gray.constScanLine(y)[x]); };
    // How many lines from an edge are uniform with the outermost one: `at(i, k)` is pixel k of
    // line i counted from the edge. They are a border only when the picture starts sharply
    // after them (a quarter of the next line or more out of tolerance): a smooth gradient, a
    // picture's own sky, also has lines within a few levels of each other, but drifts away from
    // them a few pixels at a time, and cutting into it would cut copies differently.
    struct Border
    {
        int lines = 0;
        int level = 0; // the mean of its outermost line
    };
    const auto uniformLines = [tolerance](int lines, int length, const auto &at) -> Border {
        long sum = 0;
        for (int k = 0; k < length; ++k)
            sum += at(0, k);
        const int reference = int(sum / length);
        const auto outside = [&](int i) {
            int count = 0;
            for (int k = 0; k < length; ++k)
                count += std::abs(at(i, k) - reference) > tolerance;
            return count;
        };
        int count = 0;
        // JPEG leaves ringing in the last lines of a bar: a few stray pixels do not end it.
        while (count < lines / 3 && outside(count) * 16 <= length)
            ++count;
        if (count == 0 || count >= lines / 3)
            return {};
        if (outside(count) * 4 >= length)
            return {count, reference};
        // Ringing, or a reduction that blends the bar's edge into the picture, can leave one
        // line between the two that is partly out: the border still ends there when the line
        // after it leaves it almost everywhere, which a picture's own gradient never does at once.
        if (count + 1 < lines / 3 && outside(count + 1) * 4 >= length * 3)
            return {count + 1, reference};
        return {};
    };
    const Border top = uniformLines(h, w, [&](int i, int k) { return rowValue(k, i); });
    const Border bottom = uniformLines(h, w, [&](int i, int k) { return rowValue(k, h - 1 - i); });
    const Border left = uniformLines(w, h, [&](int i, int k) { return rowValue(i, k); });
    const Border right = uniformLines(w, h, [&](int i, int k) { return rowValue(w - 1 - i, k); });
    // A border runs along one side only. When the picture's own edge beside it, on either
    // neighbouring side, is mostly of the border's colour, the "border" is the picture's ground
    // (a flat graphic's, a product shot's): where it seems to end depends on how much of a shape
    // a line happens to cross, which a recompression or a reduction changes, so it is kept.
    const QRect inner(left.lines, top.lines, w - left.lines - right.lines, h - top.lines - bottom.lines);
    if (inner.width() < 8 || inner.height() < 8)
        return gray.rect();
    const auto mostlyOf = [&](int level, bool column, int at) {
        int count = 0;
        const int length = column ? inner.height() : inner.width();
        for (int k = 0; k < length; ++k) {
            const int value = column ? rowValue(at, inner.top() + k) : rowValue(inner.left() + k, at);
            count += std::abs(value - level) <= tolerance;
        }
        return count * 2 >= length;
    };
    // The lines to cut from a border across the rows (top, bottom) or down the columns.
    const auto cut = [&](const Border &border, bool acrossRows) {
        const bool ground = border.lines > 0
                && (acrossRows ? mostlyOf(border.level, true, inner.left()) || mostlyOf(border.level, true, inner.right())
                               : mostlyOf(border.level, false, inner.top()) || mostlyOf(border.level, false, inner.bottom()));
        return ground ? 0 : border.lines;
    };
    const int cutTop = cut(top, true), cutBottom = cut(bottom, true);
    const int cutLeft = cut(left, false), cutRight = cut(right, false);
    const QRect area(cutLeft, cutTop, w - cutLeft - cutRight, h - cutTop - cutBottom);
    return area.width() >= 8 && area.height() >= 8 ? area : gray.rect();
}

// What the pixels of `region` say about the picture beyond its views: their spread (standard
// deviation, in gray levels), and the share of them within 2 levels of their three commonest
// levels (its flatness).
struct Pixels
{
    float spread;
    float flatness;
    int ground; // the commonest level: the middle of the five levels holding the most pixels
};

Pixels pixelsOf(const QImage &gray, const QRect &region)
{
    std::array<qint64, 256> count{};
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const uchar *line = gray.constScanLine(y);
        for (int x = region.left(); x <= region.right(); ++x)
            ++count[line[x]];
    }
    double sum = 0, squares = 0;
    for (int v = 0; v < 256; ++v) {
        sum += double(v) * double(count[size_t(v)]);
        squares += double(v) * double(v) * double(count[size_t(v)]);
    }
    const double pixels = double(region.width()) * double(region.height());
    const double mean = sum / pixels;
    // Three times the five levels holding the most pixels not yet taken.
    qint64 flat = 0;
    int ground = 0;
    for (int k = 0; k < 3; ++k) {
        qint64 best = 0;
        int bestAt = 0;
        for (int v = 0; v < 256; ++v) {
            qint64 near = 0;
            for (int u = std::max(0, v - 2); u <= std::min(255, v + 2); ++u)
                near += count[size_t(u)];
            if (near > best) {
                best = near;
                bestAt = v;
            }
        }
        flat += best;
        if (k == 0)
            ground = bestAt;
        for (int u = std::max(0, bestAt - 2); u <= std::min(255, bestAt + 2); ++u)
            count[size_t(u)] = 0;
    }
    return {float(std::sqrt(std::max(0.0, squares / pixels - mean * mean))), float(double(flat) / pixels), ground};
}

// The mean chroma of the pixels of `region` whose light is within 2 levels of `level`: red less
// green, and the mean of red and green less blue, in levels of the stored values. `gray` is the
// light of `rgb`, and both are seen through `region`.
std::array<float, 2> chromaAt(const QImage &rgb, const QImage &gray, const QRect &region, int level)
{
    qint64 redGreen = 0, yellowBlue = 0, pixels = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        const uchar *light = gray.constScanLine(y);
        for (int x = region.left(); x <= region.right(); ++x) {
            if (std::abs(int(light[x]) - level) > 2)
                continue;
            redGreen += qRed(line[x]) - qGreen(line[x]);
            yellowBlue += qRed(line[x]) + qGreen(line[x]) - 2 * qBlue(line[x]);
            ++pixels;
        }
    }
    if (pixels == 0)
        return {};
    return {float(double(redGreen) / double(pixels)), float(double(yellowBlue) / (2.0 * double(pixels)))};
}

// Mirroring a picture flips the sign of every coefficient with an odd horizontal frequency.
bool flipsInMirror(int index)
{
    return ((index + 1) % K) % 2 != 0;
}

// How a turn moves the coefficients: the coefficient of frequencies (u, v) of the turned view
// is sign × the coefficient at `from` of the view itself.
struct TurnTable
{
    std::array<qint16, FeaturePrint::length> from;
    std::array<float, FeaturePrint::length> sign;
};

const TurnTable &turnTable(FeaturePrint::Turn turn)
{
    using Turn = FeaturePrint::Turn;
    static const auto tables = [] {
        std::array<TurnTable, 8> t{};
        for (int code = 0; code < 8; ++code) {
            // Transposed or not, then flipped left to right and/or top to bottom.
            static constexpr struct { bool transpose, flipX, flipY; } parts[8] = {
                    {false, false, false}, {false, true, false}, {false, false, true}, {false, true, true},
                    {true, false, false},  {true, true, false},  {true, false, true},  {true, true, true},
            };
            static_assert(int(Turn::Mirror) == 1 && int(Turn::UpsideDown) == 2 && int(Turn::HalfTurn) == 3
                          && int(Turn::Transposed) == 4 && int(Turn::QuarterTurn) == 5 && int(Turn::ThreeQuarters) == 6
                          && int(Turn::AntiTransposed) == 7);
            const auto [transpose, flipX, flipY] = parts[code];
            for (int v = 0; v < K; ++v) {
                for (int u = 0; u < K; ++u) {
                    if (u == 0 && v == 0)
                        continue;
                    const int at = v * K + u - 1;
                    const int su = transpose ? v : u;
                    const int sv = transpose ? u : v;
                    t[size_t(code)].from[size_t(at)] = qint16(sv * K + su - 1);
                    const bool negate = (flipX && u % 2 != 0) != (flipY && v % 2 != 0);
                    t[size_t(code)].sign[size_t(at)] = negate ? -1.0f : 1.0f;
                }
            }
        }
        return t;
    }();
    return tables[size_t(turn)];
}

// The view a picture with no structure at all (one flat level) stands by: a unit vector in the
// two highest frequencies, which real pictures hardly use, at an angle that grows with its level
// over half a turn, so that levels 36 apart are about the threshold apart.
FeaturePrint::View levelView(float level)
{
    FeaturePrint::View view{};
    const float angle = std::clamp(level, 0.0f, 255.0f) / 255.0f * float(std::numbers::pi);
    view[FeaturePrint::length - 2] = std::cos(angle);
    view[FeaturePrint::length - 1] = std::sin(angle);
    return view;
}

} // namespace

FeaturePrint::Turn FeaturePrint::inverse(Turn turn)
{
    switch (turn) {
    case Turn::QuarterTurn:
        return Turn::ThreeQuarters;
    case Turn::ThreeQuarters:
        return Turn::QuarterTurn;
    default:
        return turn; // every other turn undoes itself
    }
}

bool FeaturePrint::transposes(Turn turn)
{
    return int(turn) >= int(Turn::Transposed);
}

FeaturePrint::View FeaturePrint::turned(const View &view, Turn turn)
{
    const TurnTable &table = turnTable(turn);
    View out{};
    for (int c = 0; c < length; ++c)
        out[size_t(c)] = table.sign[size_t(c)] * view[size_t(table.from[size_t(c)])];
    return out;
}

std::optional<FeaturePrint> FeaturePrint::compute(const QImage &image, QString *error)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        if (error)
            *error = QStringLiteral("the image has too few pixels (%1 × %2)").arg(image.width()).arg(image.height());
        return std::nullopt;
    }
    // A picture narrower or lower than minimumSide (an icon, a bullet, a one-line rule) is
    // taken with every pixel repeated a whole number of times, so that it still has a print:
    // its byte copies then group with it like any other picture's.
    QImage flat = image;
    if (image.width() < minimumSide || image.height() < minimumSide) {
        const int times = (minimumSide + std::min(image.width(), image.height()) - 1) / std::min(image.width(), image.height());
        constexpr int longest = 4 * decodeSide; // a line of one pixel stays a reasonable size
        flat = image.scaled(std::min(image.width() * times, std::max(image.width(), longest)),
                            std::min(image.height() * times, std::max(image.height(), longest)),
                            Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    // Transparent areas are judged as if on white, the way a viewer shows them.
    if (flat.hasAlphaChannel()) {
        QImage onWhite(flat.size(), QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        QPainter(&onWhite).drawImage(0, 0, flat);
        flat = onWhite;
    }
    const QImage rgb = flat.convertToFormat(QImage::Format_RGB32);
    const QImage whole = luminance(rgb);
    const QRect area = pictureArea(whole);
    const QImage gray = area == whole.rect() ? whole : whole.copy(area);

    const int w = gray.width();
    const int h = gray.height();
    const int cw = w * 94 / 100;
    const int ch = h * 94 / 100;
    const QRect regions[] = {
            QRect(0, 0, w, h),
            QRect(w / 20, h / 20, w - 2 * (w / 20), h - 2 * (h / 20)), // centre 90 %
            QRect(0, 0, w * 85 / 100, h),                             // left 85 %
            QRect(w - w * 85 / 100, 0, w * 85 / 100, h),              // right 85 %
            // Corners of 94 %, for a copy cropped by a few percent on two adjacent sides.
            QRect(0, 0, cw, ch),
            QRect(w - cw, 0, cw, ch),
            QRect(0, h - ch, cw, ch),
            QRect(w - cw, h - ch, cw, ch),
            // The top and bottom bands of 40 %, which a caption across the middle leaves alone.
            QRect(0, 0, w, h * 2 / 5),
            QRect(0, h - h * 2 / 5, w, h * 2 / 5),
    };
    static_assert(std::size(regions) == viewsPerPrint);
    FeaturePrint print;
    print.m_data.reserve(std::size(regions) * recordLength);
    QList<float> energies;
    float centreLayout = 0; // the spread the centre view's reduction keeps
    for (qsizetype v = 0; v < viewsPerPrint; ++v) {
        const QRect &region = regions[v];
        const auto [view, energy, layout, level] = viewOf(gray, region);
        print.appendView(view);
        print.setAspect(v, float(region.width()) / float(region.height()));
        energies.append(energy);
        if (v == 1)
            centreLayout = layout;
    }
    // A copy both mirrored and cropped at a corner is rare, and allowing it would let the two
    // halves of a picture that is about symmetric pass for each other.
    print.m_mirroredCount = mirroredViews;
    // A picture whose middle, or whose top and bottom both, carry almost no structure (a
    // texture, a blank page, a flat graphic) would match others by what was added to it alone:
    // bars, the fill of a rotation's corners, a caption. Its views are all refused; otherwise
    // only the views that are themselves too faint are.
    const float stripEnergy = std::max(energies[topView], energies[bottomView]);
    const bool faint = energies[1] < energyFloor || stripEnergy < energyFloor;
    const auto [pixelSpread, flatness, ground] = pixelsOf(gray, regions[1]);
    // A flat graphic is told from another by the colour of its ground as well (see flatFrom).
    print.m_flatness = flatness;
    if (flatness >= flatFrom)
        print.m_chroma = chromaAt(rgb, whole, regions[1].translated(area.topLeft()), ground);
    // And every picture by where its colours lie, inside its frame as its views are.
    print.m_colours = ColourLayout::compute(rgb, area);
    // A picture made mostly of fine detail (a page of text, a texture) has little layout for the
    // views to tell it from another of its kind: every distance it takes part in is made larger.
    // The detail is what the centre view's reduction lost of the spread of its pixels (the two
    // spreads add as squares), against what it kept.
    const float detail = centreLayout > 1e-3f
            ? std::sqrt(std::max(0.0f, pixelSpread * pixelSpread - centreLayout * centreLayout)) / centreLayout
            : 0.0f;
    const float scrutiny = std::min(maxScrutiny, 1.0f + detailWeight * std::max(0.0f, detail - busyDetail));
    for (qsizetype v = 0; v < energies.size(); ++v)
        print.setStanding(v, !faint && energies[v] >= energyFloor ? scrutiny : 0.0f);

    // The second look, for the pictures the views above judge badly or not at all (see
    // secondLookBelow in the header): three views well inside the picture's edges.
    const bool lowStructure = energies[1] < secondLookBelow || stripEnergy < secondLookBelow
            || detail >= secondLookDetail || flatness >= secondLookFlat;
    if (lowStructure) {
        const QRect inner(w / 10, h / 10, w - 2 * (w / 10), h - 2 * (h / 10));
        const int band = inner.height() * 2 / 5;
        const QRect second[] = {
                inner,
                QRect(inner.left(), inner.top(), inner.width(), band),
                QRect(inner.left(), inner.bottom() + 1 - band, inner.width(), band),
        };
        static_assert(std::size(second) == secondLookViews);
        for (const QRect &region : second) {
            const auto [view, energy, layout, level] = viewOf(gray, region, secondLookReach);
            const bool blank = energy < blankBelow;
            print.appendView(blank ? levelView(level) : view);
            print.setAspect(print.viewCount() - 1, float(region.width()) / float(region.height()));
            if (blank)
                print.setStanding(print.viewCount() - 1, levelScrutiny);
        }
    }
    return print;
}

FeaturePrint FeaturePrint::fromValues(const QList<float> &values)
{
    View view{};
    for (qsizetype i = 0; i < values.size() && i < length; ++i)
        view[size_t(i)] = values.at(i);
    return fromParts({view}, 0, {1.0f});
}

FeaturePrint FeaturePrint::fromParts(const QList<View> &views, qsizetype mirroredCount, QList<float> aspects,
                                     QList<bool> usable)
{
    FeaturePrint print;
    print.m_data.reserve(views.size() * recordLength);
    for (const View &view : views)
        print.appendView(view);
    print.m_mirroredCount = std::clamp<qsizetype>(mirroredCount, 0, views.size());
    for (qsizetype v = 0; v < views.size(); ++v) {
        print.setAspect(v, aspects.value(v, 1.0f));
        print.setStanding(v, usable.size() != views.size() || usable[v] ? 1.0f : 0.0f);
    }
    return print;
}

std::optional<FeaturePrint> FeaturePrint::fromStored(QList<qint16> values, QList<qint8> exponents,
                                                     qsizetype mirroredCount, QList<float> aspects,
                                                     QList<qint16> standings, float flatness,
                                                     std::array<float, 2> chroma, ColourLayout colours)
{
    const qsizetype count = exponents.size();
    if (values.size() != count * length || aspects.size() != count || standings.size() != count || mirroredCount < 0
        || mirroredCount > count || !(flatness >= 0.0f && flatness <= 1.0f) || !(std::abs(chroma[0]) <= 255.0f)
        || !(std::abs(chroma[1]) <= 255.0f))
        return std::nullopt;
    FeaturePrint print;
    print.m_mirroredCount = mirroredCount;
    print.m_flatness = flatness;
    print.m_chroma = chroma;
    print.m_colours = colours;
    print.m_data.reserve(count * recordLength);
    for (qsizetype v = 0; v < count; ++v) {
        for (int c = 0; c < length; ++c)
            print.m_data.append(values[v * length + c]);
        print.m_data.append(qint16(exponents[v]));
        print.m_data.append(qint16(0));
        print.m_data.append(qint16(0));
        print.m_data.append(qint16(0));
        // A view is refused (0) or compared at least as strictly as by its plain distance: one
        // made nearer than that would break the grouping index's bounds.
        if (standings[v] != 0 && standings[v] < standingUnit)
            return std::nullopt;
        print.m_data[v * recordLength + standingAt] = standings[v];
        print.setAspect(v, aspects[v]);
    }
    return print;
}

float FeaturePrint::aspect(qsizetype i) const
{
    if (i >= viewCount())
        return 1.0f;
    float value;
    std::memcpy(&value, record(i) + aspectAt, sizeof value);
    return value;
}

void FeaturePrint::setAspect(qsizetype i, float aspect)
{
    std::memcpy(m_data.data() + i * recordLength + aspectAt, &aspect, sizeof aspect);
}

QList<qint8> FeaturePrint::storedExponents() const
{
    QList<qint8> out;
    for (qsizetype v = 0; v < viewCount(); ++v)
        out.append(storedExponent(v));
    return out;
}

QList<float> FeaturePrint::aspects() const
{
    QList<float> out;
    for (qsizetype v = 0; v < viewCount(); ++v)
        out.append(aspect(v));
    return out;
}

QList<qint16> FeaturePrint::standings() const
{
    QList<qint16> out;
    for (qsizetype v = 0; v < viewCount(); ++v)
        out.append(record(v)[standingAt]);
    return out;
}

void FeaturePrint::setStanding(qsizetype i, float scrutiny)
{
    const long units = std::lround(double(scrutiny) * standingUnit);
    m_data[i * recordLength + standingAt] = qint16(std::clamp(units, 0L, 32767L));
}

float FeaturePrint::scrutiny(qsizetype i) const
{
    return i < viewCount() ? float(record(i)[standingAt]) / float(standingUnit) : 1.0f;
}

void FeaturePrint::appendView(const View &view)
{
    float largest = 0;
    bool finite = true;
    for (float value : view) {
        finite = finite && std::isfinite(value);
        largest = std::max(largest, std::abs(value));
    }
    // The exponent that puts the largest value just under 2^15: frexp gives largest = m × 2^e
    // with m in [0.5, 1), so largest × 2^(15 - e) < 2^15.
    int exponent = 0;
    if (finite && largest > 0) {
        std::frexp(largest, &exponent);
        exponent -= 15;
        if (std::lround(std::ldexp(double(largest), -exponent)) > 32767)
            ++exponent;
    }
    exponent = std::clamp(exponent, -126, 126);
    const double scale = std::ldexp(1.0, -exponent);
    for (float value : view) {
        const long whole = finite ? std::lround(double(value) * scale) : 0;
        m_data.append(qint16(std::clamp(whole, -32767L, 32767L)));
    }
    m_data.append(qint16(finite ? qint8(exponent) : notFinite));
    m_data.append(qint16(standingUnit)); // usable, compared as it is
    m_data.append(qint16(0)); // the shape, set apart
    m_data.append(qint16(0));
    setAspect(viewCount() - 1, 1.0f);
}

FeaturePrint::View FeaturePrint::view(qsizetype i) const
{
    View out{};
    const qint8 exponent = storedExponent(i);
    if (exponent == notFinite) {
        out.fill(std::numeric_limits<float>::quiet_NaN());
        return out;
    }
    // A power of two: every product is exact.
    const float scale = std::ldexp(1.0f, exponent);
    const qint16 *values = record(i);
    for (int c = 0; c < length; ++c)
        out[size_t(c)] = float(values[c]) * scale;
    return out;
}

FeaturePrint::View FeaturePrint::mirroredView(qsizetype i) const
{
    View out = view(i);
    for (int c = 0; c < length; ++c) {
        if (flipsInMirror(c))
            out[size_t(c)] = -out[size_t(c)];
    }
    return out;
}

// The Euclidean distance of view i of this print and view j of the other (or its mirror image).
// Each stored value is exact as a float and a rounded difference changes only its sign when
// the views change places, so the result is the same either way round.
float FeaturePrint::viewDistance(qsizetype i, const FeaturePrint &other, qsizetype j, bool mirrored) const
{
    const qint8 ea = storedExponent(i);
    const qint8 eb = other.storedExponent(j);
    if (ea == notFinite || eb == notFinite)
        return std::numeric_limits<float>::quiet_NaN();
    static const auto signs = [] {
        std::array<float, length> t{};
        for (int c = 0; c < length; ++c)
            t[size_t(c)] = flipsInMirror(c) ? -1.0f : 1.0f;
        return t;
    }();
    const float sa = std::ldexp(1.0f, ea);
    const float sb = std::ldexp(1.0f, eb);
    const qint16 *a = record(i);
    const qint16 *b = other.record(j);
    // Eight running sums in a fixed order, which the compiler may keep in vector registers.
    constexpr int lanes = 8;
    constexpr int whole = length / lanes * lanes;
    float sums[lanes] = {};
    float sum = 0;
    if (mirrored) {
        for (int c = 0; c < whole; c += lanes) {
            for (int k = 0; k < lanes; ++k) {
                const float d = float(a[c + k]) * sa - float(b[c + k]) * signs[size_t(c + k)] * sb;
                sums[k] += d * d;
            }
        }
        for (int c = whole; c < length; ++c) {
            const float d = float(a[c]) * sa - float(b[c]) * signs[size_t(c)] * sb;
            sum += d * d;
        }
    } else {
        for (int c = 0; c < whole; c += lanes) {
            for (int k = 0; k < lanes; ++k) {
                const float d = float(a[c + k]) * sa - float(b[c + k]) * sb;
                sums[k] += d * d;
            }
        }
        for (int c = whole; c < length; ++c) {
            const float d = float(a[c]) * sa - float(b[c]) * sb;
            sum += d * d;
        }
    }
    for (float part : sums)
        sum += part;
    return std::sqrt(sum);
}

// The squared distance of view i of this print from view j of the other turned, summed in the
// order of this print's coefficients.
float FeaturePrint::turnedSum(qsizetype i, const FeaturePrint &other, qsizetype j, Turn turn) const
{
    const qint8 ea = storedExponent(i);
    const qint8 eb = other.storedExponent(j);
    if (ea == notFinite || eb == notFinite)
        return std::numeric_limits<float>::quiet_NaN();
    const TurnTable &table = turnTable(turn);
    const float sa = std::ldexp(1.0f, ea);
    const float sb = std::ldexp(1.0f, eb);
    const qint16 *a = record(i);
    const qint16 *b = other.record(j);
    float sum = 0;
    for (int c = 0; c < length; ++c) {
        const float d = float(a[c]) * sa - table.sign[size_t(c)] * float(b[table.from[size_t(c)]]) * sb;
        sum += d * d;
    }
    return sum;
}

float FeaturePrint::viewDistance(qsizetype i, const FeaturePrint &other, qsizetype j, Turn turn) const
{
    if (turn == Turn::None || turn == Turn::Mirror)
        return viewDistance(i, other, j, turn == Turn::Mirror);
    // The same squares summed in another order give another rounding: both orders are taken,
    // and the smaller kept, so that either print asking gets the same value.
    const float here = turnedSum(i, other, j, turn);
    const float there = other.turnedSum(j, *this, i, inverse(turn));
    if (std::isnan(here) || std::isnan(there))
        return std::numeric_limits<float>::quiet_NaN();
    return std::sqrt(std::min(here, there));
}

bool FeaturePrint::judgedByFirstLook() const
{
    for (qsizetype v = 0; v < std::min(viewCount(), viewsPerPrint); ++v) {
        if (isUsable(v))
            return true;
    }
    return false;
}

float FeaturePrint::lowestShare(qsizetype i) const
{
    const qint8 exponent = storedExponent(i);
    if (exponent == notFinite)
        return 0;
    const float scale = std::ldexp(1.0f, exponent);
    const qint16 *values = record(i);
    float share = 0;
    // (1, 0), (2, 0), (0, 1), (1, 1) and (0, 2): the frequencies u + v ≤ 2.
    for (int c : {0, 1, K - 1, K, 2 * K - 1}) {
        const float x = float(values[c]) * scale;
        share += x * x;
    }
    return share;
}

float FeaturePrint::strictness(qsizetype i, const FeaturePrint &other, qsizetype j) const
{
    // Only the unit-length views of pictures have a share to speak of; prints of single values,
    // made for tests, keep plain distances.
    if (viewCount() < viewsPerPrint || other.viewCount() < viewsPerPrint)
        return 1.0f;
    const float share = std::min(lowestShare(i), other.lowestShare(j));
    return (1.0f + std::max(0.0f, share - plainShare) + smoothWeight * std::max(0.0f, share - smoothFrom))
            * std::max(scrutiny(i), other.scrutiny(j));
}

bool FeaturePrint::differentFlatColours(const FeaturePrint &other) const
{
    if (m_flatness < flatFrom || other.m_flatness < flatFrom)
        return false;
    const auto [a1, b1] = m_chroma;
    const auto [a2, b2] = other.m_chroma;
    if (std::hypot(a1, b1) < chromaFloor || std::hypot(a2, b2) < chromaFloor)
        return false;
    // The angle between the two chroma vectors, from their dot and cross products: the same
    // whichever print asks.
    const float between = std::abs(std::atan2(a1 * b2 - b1 * a2, a1 * a2 + b1 * b2));
    return between * float(180 / std::numbers::pi) > hueTolerance;
}

bool FeaturePrint::ruledOut(const FeaturePrint &other) const
{
    return differentFlatColours(other) || m_colours.differsFrom(other.m_colours);
}

bool FeaturePrint::ruledOutBesideCorner(const FeaturePrint &other) const
{
    return differentFlatColours(other) || m_colours.differsBesideCorner(other.m_colours);
}

float FeaturePrint::distance(const FeaturePrint &other) const
{
    if (isNull() || other.isNull())
        return std::numeric_limits<float>::quiet_NaN();
    if (ruledOut(other))
        return std::numeric_limits<float>::infinity();
    return viewsDistance(other);
}

float FeaturePrint::candidateDistance(const FeaturePrint &other, float reach) const
{
    if (isNull() || other.isNull())
        return std::numeric_limits<float>::quiet_NaN();
    if (differentFlatColours(other))
        return std::numeric_limits<float>::infinity();
    // The views first: the colours beside a corner take longer, and are asked only of a pair
    // near enough to be a candidate.
    const float views = viewsDistance(other);
    if (!(views <= reach))
        return views;
    return m_colours.differsBesideCorner(other.m_colours) ? std::numeric_limits<float>::infinity() : views;
}

float FeaturePrint::viewsDistance(const FeaturePrint &other) const
{
    float best = std::numeric_limits<float>::infinity();
    const auto consider = [&best](float d) {
        best = std::isnan(d) || std::isnan(best) ? std::numeric_limits<float>::quiet_NaN() : std::min(best, d);
    };
    const qsizetype framed = std::min(viewCount(), bandsFrom);
    const qsizetype otherFramed = std::min(other.viewCount(), bandsFrom);
    const auto sameShape = [&](qsizetype i, qsizetype j) {
        const float shape = aspect(i) / other.aspect(j);
        return shape <= maxShapeRatio && shape >= 1.0f / maxShapeRatio;
    };
    for (qsizetype i = 0; i < framed; ++i) {
        for (qsizetype j = 0; j < otherFramed; ++j) {
            // A part of one picture is compared with the whole of the other (a crop) or with the
            // same part (both centres: a small rotation); two strips or a strip and a centre
            // would compare two crops of which neither is the other picture.
            if (i != 0 && j != 0 && !(i == 1 && j == 1))
                continue;
            // The two views must have about the same shape: a left half of a photograph has
            // the layout of its left 85 % squeezed together but is a different picture.
            if (!sameShape(i, j) || !isUsable(i) || !other.isUsable(j))
                continue;
            const float strict = strictness(i, other, j);
            consider(viewDistance(i, other, j, false) * strict);
            if (i < m_mirroredCount && j < other.m_mirroredCount)
                consider(viewDistance(i, other, j, true) * strict);
        }
    }
    // Turned and flipped copies: the wholes and the centres, with the other's view turned (for
    // views that also have a mirror image: prints of single values, for tests, have none).
    for (qsizetype v = 0; v < std::min<qsizetype>(2, std::min(m_mirroredCount, other.m_mirroredCount)); ++v) {
        if (!isUsable(v) || !other.isUsable(v))
            continue;
        const float strict = strictness(v, other, v);
        for (Turn turn : turns) {
            const float shape = transposes(turn) ? aspect(v) * other.aspect(v) : aspect(v) / other.aspect(v);
            if (shape <= maxShapeRatio && shape >= 1.0f / maxShapeRatio)
                consider(viewDistance(v, other, v, turn) * strict);
        }
    }
    // The second looks, all three views with the same views of the other: the middle distance
    // counts (two of the three views must agree).
    if (hasSecondLook() && other.hasSecondLook()) {
        std::array<float, secondLookViews> seen{};
        bool comparable = true;
        for (qsizetype v = secondLookFrom; v < secondLookFrom + secondLookViews; ++v) {
            if (!sameShape(v, v) || !isUsable(v) || !other.isUsable(v)) {
                comparable = false;
                break;
            }
            seen[size_t(v - secondLookFrom)] = viewDistance(v, other, v, false) * strictness(v, other, v);
        }
        if (comparable) {
            if (std::any_of(seen.begin(), seen.end(), [](float d) { return std::isnan(d); })) {
                consider(std::numeric_limits<float>::quiet_NaN());
            } else {
                std::sort(seen.begin(), seen.end());
                // Pictures the first look judges (a page, a busy pattern) have their copies found
                // by it; their second look, a looser view of them, must agree in all three views.
                const bool onlyJudge = !judgedByFirstLook() && !other.judgedByFirstLook();
                const float second = onlyJudge ? seen[size_t(secondLookAgreeing - 1)] * agreeingScrutiny : seen.back() * secondLookScrutiny;
                // The colour check costs more than the views: it is made only where the second
                // look would decide.
                const bool smooth = lowestShare(secondLookFrom) >= secondLookSmooth
                        && other.lowestShare(secondLookFrom) >= secondLookSmooth;
                if (second < best && !(smooth && m_colours.disagreement(other.m_colours) > secondLookColour))
                    consider(second);
            }
        }
    }
    // The top and bottom bands, each only with the same band of the other and both near: a
    // caption across the middle changes every view above, but neither band. Either band alone
    // is a picture of its own (a sky, a floor) that many photographs share.
    if (viewCount() > bottomView && other.viewCount() > bottomView) {
        bool comparable = true;
        for (qsizetype band : {topView, bottomView})
            comparable = comparable && sameShape(band, band) && isUsable(band) && other.isUsable(band);
        if (comparable) {
            const float top = viewDistance(topView, other, topView, false) * strictness(topView, other, topView);
            const float bottom = viewDistance(bottomView, other, bottomView, false)
                    * strictness(bottomView, other, bottomView);
            consider(std::isnan(top) || std::isnan(bottom) ? std::numeric_limits<float>::quiet_NaN() : std::max(top, bottom));
        }
    }
    return best;
}
