#include "colourlayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr int S = ColourLayout::side;

// Scales of a copy's chroma tried when its white balance is at its bound: from leastScale to
// mostScale in equal ratios.
constexpr int scaleSteps = 16;
const std::array<float, scaleSteps> &scales()
{
    static const auto table = [] {
        std::array<float, scaleSteps> t{};
        for (int k = 0; k < scaleSteps; ++k)
            t[size_t(k)] = ColourLayout::leastScale
                    * std::pow(ColourLayout::mostScale / ColourLayout::leastScale, float(k) / float(scaleSteps - 1));
        return t;
    }();
    return table;
}

// The eight arrangements of the grid a mirrored, flipped or turned copy has: for each, the cell of
// the original that lands on each cell of the copy.
const std::array<std::array<int, ColourLayout::cells>, 8> &arrangements()
{
    static const auto table = [] {
        std::array<std::array<int, ColourLayout::cells>, 8> t{};
        for (int k = 0; k < 8; ++k) {
            for (int r = 0; r < S; ++r) {
                for (int c = 0; c < S; ++c) {
                    int rr = r, cc = c;
                    if (k & 4)
                        std::swap(rr, cc); // transposed
                    if (k & 2)
                        rr = S - 1 - rr; // flipped top to bottom
                    if (k & 1)
                        cc = S - 1 - cc; // mirrored
                    t[size_t(k)][size_t(r * S + c)] = rr * S + cc;
                }
            }
        }
        return t;
    }();
    return table;
}

// The chroma per level of light of sepia toning (the common sepia matrix applied to a gray level),
// as a unit vector: red less green 0.127, the mean of red and green less blue 0.292.
constexpr float sepiaX = 0.3990f;
constexpr float sepiaY = 0.9169f;

struct Vec
{
    float x = 0, y = 0;
};
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
float norm(Vec a) { return std::sqrt(dot(a, a)); }
Vec scaled(Vec a, float k) { return {a.x * k, a.y * k}; }
Vec clipped(Vec a, float most)
{
    const float n = norm(a);
    return n > most ? scaled(a, most / n) : a;
}

// The sum of squares left when `w` per level of light is taken off a layout, from its sums: of its
// squared chroma, of its chroma times light, and of its squared light.
float leftOver(float squares, Vec chromaLight, float lightSquares, Vec w)
{
    return squares - 2 * dot(w, chromaLight) + lightSquares * dot(w, w);
}

} // namespace

ColourLayout ColourLayout::compute(const QImage &image, const QRect &area)
{
    const QRect region = area & image.rect();
    if (region.width() < S || region.height() < S)
        return {};
    const QImage rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
            ? image
            : image.convertToFormat(QImage::Format_RGB32);
    std::array<std::array<double, 3>, cells> sums{};
    std::array<qint64, cells> counts{};
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        const int row = (y - region.top()) * S / region.height();
        for (int x = region.left(); x <= region.right(); ++x) {
            const int cell = row * S + (x - region.left()) * S / region.width();
            sums[size_t(cell)][0] += qRed(line[x]);
            sums[size_t(cell)][1] += qGreen(line[x]);
            sums[size_t(cell)][2] += qBlue(line[x]);
            ++counts[size_t(cell)];
        }
    }
    ColourLayout layout;
    for (int cell = 0; cell < cells; ++cell) {
        const double n = double(std::max<qint64>(1, counts[size_t(cell)]));
        const double r = sums[size_t(cell)][0] / n, g = sums[size_t(cell)][1] / n, b = sums[size_t(cell)][2] / n;
        const double values[valuesPerCell] = {r - g, (r + g) / 2 - b, (r + g + b) / 3};
        for (int k = 0; k < valuesPerCell; ++k)
            layout.m_values[size_t(cell * valuesPerCell + k)] = qint16(std::lround(values[k] * unitsPerLevel));
    }
    layout.m_present = true;
    layout.settle();
    return layout;
}

std::array<qint16, ColourLayout::storedLength> ColourLayout::stored() const
{
    if (m_present)
        return m_values;
    std::array<qint16, storedLength> empty;
    empty.fill(emptyMark);
    return empty;
}

std::optional<ColourLayout> ColourLayout::fromStored(const std::array<qint16, storedLength> &values)
{
    if (std::all_of(values.begin(), values.end(), [](qint16 v) { return v == emptyMark; }))
        return ColourLayout();
    ColourLayout layout;
    layout.m_values = values;
    for (int cell = 0; cell < cells; ++cell) {
        // Chroma within ±255 levels, light within 0 to 255.
        if (std::abs(layout.chroma(cell, 0)) > 255 || std::abs(layout.chroma(cell, 1)) > 255 || layout.light(cell) < 0
            || layout.light(cell) > 255)
            return std::nullopt;
    }
    layout.m_present = true;
    layout.settle();
    return layout;
}

void ColourLayout::settle()
{
    // How well one colour in proportion to light explains every cell: gray (none), nearly gray
    // (a little of any hue) or toned (a sepia-like hue, up to `toned` per level of light). Cells
    // lighter than toneLightest are left out: toning clips there, towards yellow and white.
    float squares = 0, lightSquares = 1e-3f;
    Vec chromaLight;
    int counted = 0;
    for (int cell = 0; cell < cells; ++cell) {
        const float l = light(cell);
        if (l > toneLightest)
            continue;
        const Vec c{chroma(cell, 0), chroma(cell, 1)};
        squares += dot(c, c);
        chromaLight = {chromaLight.x + c.x * l, chromaLight.y + c.y * l};
        lightSquares += l * l;
        ++counted;
    }
    if (counted == 0) {
        m_colourless = true; // white or nearly: no colour to speak of
        return;
    }
    const Vec best = scaled(chromaLight, 1 / lightSquares);
    float least = leftOver(squares, chromaLight, lightSquares, clipped(best, nearlyGray));
    // The nearest hue within the sepia-like ones: the best one itself when it lies within the
    // angle, else the nearer edge of that sector.
    const Vec sepia{sepiaX, sepiaY};
    const float angle = sepiaAngle * float(std::numbers::pi) / 180;
    const float n = norm(best);
    if (n > 0 && dot(best, sepia) >= n * std::cos(angle)) {
        least = std::min(least, leftOver(squares, chromaLight, lightSquares, clipped(best, toned)));
    } else {
        for (float turn : {-angle, angle}) {
            const Vec ray{sepiaX * std::cos(turn) - sepiaY * std::sin(turn), sepiaX * std::sin(turn) + sepiaY * std::cos(turn)};
            const Vec w = scaled(ray, std::clamp(dot(best, ray), 0.0f, toned));
            least = std::min(least, leftOver(squares, chromaLight, lightSquares, w));
        }
    }
    m_colourless = std::sqrt(std::max(0.0f, least) / float(counted)) <= toneTolerance;
}

// The least root-mean-square chroma left over when `copy` is explained as an edited copy of this
// layout: over the eight arrangements of the cells, a scale of the chroma between leastScale and
// mostScale, and a white balance of at most whiteBalance per level of light.
float ColourLayout::fitOnto(const ColourLayout &copy, int leftOut) const
{
    float copySquares = 0, allOwnSquares = 0, lightSquares = 1e-3f;
    Vec chromaLight;
    const int counted = leftOut < 0 ? cells : cells - 1;
    for (int cell = 0; cell < cells; ++cell) {
        const Vec a{chroma(cell, 0), chroma(cell, 1)};
        allOwnSquares += dot(a, a);
        if (cell == leftOut)
            continue;
        const Vec b{copy.chroma(cell, 0), copy.chroma(cell, 1)};
        const float l = copy.light(cell);
        copySquares += dot(b, b);
        chromaLight = {chromaLight.x + b.x * l, chromaLight.y + b.y * l};
        lightSquares += l * l;
    }
    float least = std::numeric_limits<float>::infinity();
    for (const auto &from : arrangements()) {
        // Sums with the original's cells in this arrangement: chroma of copy times original, and
        // original's chroma times the copy's light.
        float cross = 0, partSquares = 0;
        Vec ownLight;
        for (int cell = 0; cell < cells; ++cell) {
            if (cell == leftOut)
                continue;
            const Vec a{chroma(from[size_t(cell)], 0), chroma(from[size_t(cell)], 1)};
            partSquares += dot(a, a);
            const Vec b{copy.chroma(cell, 0), copy.chroma(cell, 1)};
            const float l = copy.light(cell);
            cross += dot(a, b);
            ownLight = {ownLight.x + a.x * l, ownLight.y + a.y * l};
        }
        // Every cell: the sum in the cells' own order (the same whatever the arrangement).
        const float ownSquares = leftOut < 0 ? allOwnSquares : partSquares;
        // What is left of copy − s × original for a scale s, after the best white balance within
        // bounds: Σ|b − s a|² − 2 w·Σl(b − s a) + Σl² |w|².
        const auto left = [&](float s) {
            const Vec u{chromaLight.x - s * ownLight.x, chromaLight.y - s * ownLight.y};
            const Vec w = clipped(scaled(u, 1 / lightSquares), whiteBalance);
            return copySquares - 2 * s * cross + s * s * ownSquares - 2 * dot(w, u) + lightSquares * dot(w, w);
        };
        // The best scale when the white balance is free, and a few scales across the range for
        // when its bound holds.
        const float denominator = ownSquares - dot(ownLight, ownLight) / lightSquares;
        if (denominator > 1e-6f) {
            const float s = (cross - dot(ownLight, chromaLight) / lightSquares) / denominator;
            least = std::min(least, left(std::clamp(s, leastScale, mostScale)));
        }
        for (float s : scales())
            least = std::min(least, left(s));
    }
    return std::sqrt(std::max(0.0f, least) / float(counted));
}

// The same, allowing also a tint laid over the copy (a warm or cool filter): the copy's chroma
// scaled by s < 1 and moved by up to (1 − s) × tintChroma along the warm–cool axis, within
// tintAngle degrees of it. Worked out by turns (the white balance, then the tint, three times),
// which can only leave more than the least: the check stays on the side of a copy.
float ColourLayout::tintedFitOnto(const ColourLayout &copy, int leftOut) const
{
    // A cell left out weighs nothing: its light is taken as 0 and what is left of it is not counted.
    std::array<float, cells> weight;
    weight.fill(1.0f);
    if (leftOut >= 0)
        weight[size_t(leftOut)] = 0.0f;
    const float counted = leftOut < 0 ? float(cells) : float(cells - 1);
    float lightSquares = 1e-3f;
    for (int cell = 0; cell < cells; ++cell)
        lightSquares += weight[size_t(cell)] * copy.light(cell) * copy.light(cell);
    const Vec axis{sepiaX, sepiaY};
    const float slope = std::tan(tintAngle * float(std::numbers::pi) / 180);
    const auto tintWithin = [&](Vec t, float most) {
        const float along = std::clamp(dot(t, axis), -most, most);
        const Vec across{t.x - dot(t, axis) * axis.x, t.y - dot(t, axis) * axis.y};
        const Vec side = clipped(across, std::abs(along) * slope);
        return Vec{along * axis.x + side.x, along * axis.y + side.y};
    };
    float least = std::numeric_limits<float>::infinity();
    std::array<Vec, cells> rest;
    for (const auto &from : arrangements()) {
        for (float s : scales()) {
            if (s >= 1.0f)
                break;
            for (int cell = 0; cell < cells; ++cell)
                rest[size_t(cell)] = {copy.chroma(cell, 0) - s * chroma(from[size_t(cell)], 0),
                                      copy.chroma(cell, 1) - s * chroma(from[size_t(cell)], 1)};
            Vec w, t;
            for (int round = 0; round < 3; ++round) {
                Vec byLight, mean;
                for (int cell = 0; cell < cells; ++cell) {
                    const float l = copy.light(cell) * weight[size_t(cell)];
                    byLight = {byLight.x + (rest[size_t(cell)].x - t.x) * l, byLight.y + (rest[size_t(cell)].y - t.y) * l};
                }
                w = clipped(scaled(byLight, 1 / lightSquares), whiteBalance);
                for (int cell = 0; cell < cells; ++cell) {
                    const float l = copy.light(cell);
                    const float k = weight[size_t(cell)];
                    mean = {mean.x + k * (rest[size_t(cell)].x - l * w.x), mean.y + k * (rest[size_t(cell)].y - l * w.y)};
                }
                t = tintWithin(scaled(mean, 1.0f / counted), (1 - s) * tintChroma);
            }
            float squares = 0;
            for (int cell = 0; cell < cells; ++cell) {
                const float l = copy.light(cell);
                const Vec r{rest[size_t(cell)].x - l * w.x - t.x, rest[size_t(cell)].y - l * w.y - t.y};
                squares += weight[size_t(cell)] * dot(r, r);
            }
            least = std::min(least, squares);
        }
    }
    return std::sqrt(least / counted);
}

float ColourLayout::disagreement(const ColourLayout &other) const
{
    if (isNull() || other.isNull() || m_colourless || other.m_colourless)
        return 0;
    const float plain = std::min(fitOnto(other), other.fitOnto(*this));
    if (plain <= tolerance)
        return plain / tolerance;
    return std::min(plain, std::min(tintedFitOnto(other), other.tintedFitOnto(*this))) / tolerance;
}

float ColourLayout::disagreementBesideCorner(const ColourLayout &other) const
{
    if (isNull() || other.isNull() || m_colourless || other.m_colourless)
        return 0;
    // A turned or mirrored copy's corners are the original's corners: leaving out a corner of
    // the copy leaves out one of the original's, whichever arrangement fits.
    float least = std::numeric_limits<float>::infinity();
    for (int corner : {0, side - 1, cells - side, cells - 1}) {
        const float plain = std::min(fitOnto(other, corner), other.fitOnto(*this, corner));
        least = std::min(least, plain);
        if (plain > tolerance)
            least = std::min(least, std::min(tintedFitOnto(other, corner), other.tintedFitOnto(*this, corner)));
    }
    return least / tolerance;
}

bool ColourLayout::differsBesideCorner(const ColourLayout &other) const
{
    return differsFrom(other) && disagreementBesideCorner(other) > besideCorner;
}

bool ColourLayout::differsFrom(const ColourLayout &other) const
{
    if (isNull() || other.isNull() || m_colourless || other.m_colourless)
        return false;
    return std::min(fitOnto(other), other.fitOnto(*this)) > tolerance
            && std::min(tintedFitOnto(other), other.tintedFitOnto(*this)) > tolerance;
}
