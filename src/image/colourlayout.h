#pragma once

#include <QImage>
#include <QRect>

#include <array>
#include <optional>

// Where a picture's colours lie: the mean colour of each cell of a 3 × 3 grid over the picture,
// kept as its chroma on two opponent axes (red less green, and the mean of red and green less
// blue, in levels of the sRGB values) and its light (the mean of the three values).
//
// Two pictures with one layout of light can be very different pictures: a grey stone's edge
// against a green leaf's, two blurred backgrounds, a petal and a wall. Their colours tell most of
// them apart. But a copy's colours can move a lot without it being another picture, so the
// colours only ever rule a pair out, and only when no ordinary edit explains the difference:
// - saturation, contrast and brightness edits scale every cell's chroma alike (by 0.3 to 3),
// - a white-balance edit adds to every cell a chroma in proportion to its light (per-channel gains
//   of up to about 15 %), and a warm or cool tint laid over the picture moves every cell alike,
//   towards the tint, as it scales their chroma down (see tintChroma),
// - the copy may be mirrored, turned by a quarter or a half, or flipped (the cells are compared in
//   each of the eight arrangements), and cropped by a few percent (which the tolerance covers),
// - a copy without colour of its own — gray, nearly gray, or toned in one sepia-like hue, whose
//   chroma is everywhere one colour in proportion to its light — says nothing about the colours
//   of the picture it was made from: it is never ruled out by colour (see isColourless()).
// The check is a pure function of the two layouts and symmetric.
class ColourLayout
{
public:
    static constexpr int side = 3;
    static constexpr int cells = side * side;
    // Stored per cell: red less green, the mean of red and green less blue, and light.
    static constexpr int valuesPerCell = 3;
    static constexpr int storedLength = cells * valuesPerCell;
    // Stored values are whole numbers of this fraction of a level.
    static constexpr int unitsPerLevel = 8;

    // The most a copy's cells may be off the best explanation by an edit, as the root-mean-square
    // over the cells of the chroma left over, in levels. Copies measure under 16 (a smaller,
    // recompressed, cropped, saturated, white-balanced or toned copy of a picture cut from a
    // photograph; most under 3); different pictures that share a layout of light, most above.
    static constexpr float tolerance = 20.0f;
    // The white balance a copy may have been given, as the chroma it adds per level of light.
    static constexpr float whiteBalance = 0.25f;
    // Chroma per level of light under which a picture is nearly gray, and up to which a picture
    // toned in one hue near sepia's (within sepiaAngle degrees) counts as having no colour of its own.
    static constexpr float nearlyGray = 0.06f;
    static constexpr float toned = 0.45f;
    static constexpr float sepiaAngle = 25.0f;
    // How closely one such colour must explain every cell (root-mean-square of the chroma left
    // over, in levels) for a picture to count as without colour, leaving out cells lighter than
    // toneLightest. Gray and sepia copies measure under 8 (under 4 but where highlights clip);
    // a fifth of the pictures cut from photographs do too (a wall, sand, a sky nearly white).
    static constexpr float toneTolerance = 8.0f;
    static constexpr float toneLightest = 200.0f;
    // The least and most a copy's saturation may be scaled by.
    static constexpr float leastScale = 0.3f;
    static constexpr float mostScale = 3.0f;
    // A tint laid over a copy (a warm or cool filter, a coloured overlay of opacity a) scales its
    // chroma by 1 − a and adds a times the tint's own chroma: up to tintChroma levels, within
    // tintAngle degrees of the warm–cool axis (sepia's hue and its opposite).
    static constexpr float tintChroma = 200.0f;
    static constexpr float tintAngle = 15.0f;

    // Something laid over one corner of a copy (a sticker, an emoji, a logo) changes that corner
    // cell's colour beyond any edit while the other cells keep theirs. Two layouts that differ
    // (differsFrom) but agree within besideCorner of the tolerance once one corner cell is left
    // out may be such a copy: a second look at the pictures' local structure can decide them.
    static constexpr float besideCorner = 0.5f;

    ColourLayout() = default;

    // The layout of `area` of `image` (any format; transparent pixels count as they are stored).
    // Empty when the area holds fewer than 3 × 3 pixels.
    static ColourLayout compute(const QImage &image, const QRect &area);

    bool isNull() const { return !m_present; }

    // Gray, nearly gray, or toned in one sepia-like hue everywhere: compared by layout alone.
    bool isColourless() const { return m_colourless; }

    // Whether no edit a copy is made with explains the difference between the two layouts: the
    // two pictures are then different pictures, whatever their layouts of light. False when
    // either is empty or without colour of its own.
    bool differsFrom(const ColourLayout &other) const;

    // How far the colours of `other` are from any edited copy of these, in the unit of tolerance
    // (0 when either is empty or colourless). For benchmarks and tests.
    float disagreement(const ColourLayout &other) const;
    // The same with the corner cell that fits worst left out (0 when either is empty or colourless).
    float disagreementBesideCorner(const ColourLayout &other) const;
    // Whether the layouts differ (differsFrom) even with one corner cell left out: then no
    // copy's edit, nor something laid over one corner, explains them.
    bool differsBesideCorner(const ColourLayout &other) const;

    // The layout as stored (the print cache): its values in unitsPerLevel-ths of a level (every
    // value emptyMark for an empty layout), and a layout made back from them (nothing when they
    // cannot be a layout).
    static constexpr qint16 emptyMark = -1;
    std::array<qint16, storedLength> stored() const;
    static std::optional<ColourLayout> fromStored(const std::array<qint16, storedLength> &values);

    bool operator==(const ColourLayout &other) const = default;

private:
    void settle(); // sets m_colourless from the values
    float chroma(int cell, int axis) const { return float(m_values[size_t(cell * valuesPerCell + axis)]) / unitsPerLevel; }
    float light(int cell) const { return float(m_values[size_t(cell * valuesPerCell + 2)]) / unitsPerLevel; }
    // With `leftOut` ≥ 0 that cell of the copy is left out.
    float fitOnto(const ColourLayout &copy, int leftOut = -1) const;
    float tintedFitOnto(const ColourLayout &copy, int leftOut = -1) const;

    std::array<qint16, storedLength> m_values{};
    bool m_present = false;
    bool m_colourless = false;
};
