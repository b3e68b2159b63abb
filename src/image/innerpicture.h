#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>

// The largest inner picture: a photograph shown inside a larger picture — on a square pad of one
// colour or of its own blurred enlargement, inside an application's window — is a large
// rectangle of strong structure inside a frame of weak structure (a plain or blurred ground) or
// of structure of another kind (a window's bars, a few words of its menus on a plain ground).
//
// find() looks for it in three steps, on the picture's light at most `side` pixels on its longer
// side:
//  1. Detail: each pixel's distance from the mean of its four neighbours, averaged over cells of
//     a grid of `cells` on the longer side. A cell is busy when that mean is at least busyLevel:
//     a photograph is busy almost everywhere but in a clear sky, a plain or blurred ground
//     nowhere, a window's bars and menus only where a word is.
//  2. The rectangle of cells with the most busy cells less idle ones inside it (the largest sum
//     of +1 per busy and -1 per idle cell): a frame's words are too sparse to be worth their
//     ground.
//  3. Its edges, moved to the straight line where the picture begins: for each side, the line
//     nearest to the rectangle (no further in than one cell, and anywhere out to the edge of the
//     picture) along which at least lineShare of the pixels step by lineStep levels or more. A
//     side with no such line within reach of the picture's edge is the edge itself; a side with
//     none elsewhere means there is no framed picture.
// The rectangle found is an inner picture when it leaves out at least leftOut of the area, is at
// least smallestShare of the picture's width and of its height, and the frame around it (the
// cells wholly outside it) is at most frameBusy as busy as the inside.
//
// A pure function of the pixels: copies of one framed picture give the same region, whatever
// their size.
namespace InnerPicture {

constexpr int side = 256;
constexpr int cells = 32;
constexpr float busyLevel = 2.0f;
constexpr int lineStep = 6;
constexpr float lineShare = 0.5f;
constexpr float barShare = 0.8f;
constexpr float leftOut = 0.15f;
constexpr float smallestShare = 0.3f;
constexpr float frameBusy = 0.8f;
constexpr float sharpShare = 0.9f;
constexpr float sharpFrameBusy = 1.5f;
constexpr float sharpFrameBusyPixels = 0.15f;
constexpr int mostLines = 12;

// The inner picture of `image`, in its pixels; a null rectangle when there is none.
QRect find(const QImage &image);

// The same as shares of the picture's width and height (0 to 1); an empty rectangle when there
// is none.
QRectF findShare(const QImage &image);

} // namespace InnerPicture
