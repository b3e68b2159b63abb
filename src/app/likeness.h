#pragma once

#include <QString>
#include <QStringList>

// How alike the members of a look-alike group are, in words, from the distance of the member
// farthest from the picture the group formed around, in steps of the grouping threshold:
// within an eighth of it lie copies that differ in size, format or compression; within about
// half, crops, mirror images, captions and light retouching; the rest, up to the threshold,
// stronger edits and other shots of the same moment (bench/README.md has the distances each
// kind of edit measures).
enum class Likeness { Unknown, NearIdentical, EditedCopy, LookAlike };

// Unknown for a distance that is negative or not a number.
Likeness likenessOf(float farthestDistance, float threshold);
// "Near-identical", "Edited copy", "Look-alike"; empty for Unknown.
QString likenessText(Likeness likeness);
// What the word means, as its tooltip and the user guide say it; empty for Unknown.
QString likenessDescription(Likeness likeness);
// The user guide's lines, one per word: "• Near-identical: …".
QStringList likenessGuideLines();
