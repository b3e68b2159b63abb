/*
 * Turns a group's farthest distance into one of three likeness words and gives the words and
 * tooltips shown for each, translated under the DuplicateGroupRow context, plus the guide's bullet
 * lines that join them in fixed order.
 */
#include "likeness.h"

#include <QCoreApplication>

Likeness likenessOf(float farthestDistance, float threshold)
{
    // Written as negated comparisons so a NaN distance or threshold fails them and gives Unknown;
    // a threshold of zero or less does too.
    if (!(farthestDistance >= 0) || !(threshold > 0))
        return Likeness::Unknown;
    // With a threshold of 16, distances up to 2 are near-identical, up to 8.8 an edited copy, and
    // anything beyond, even past 16, a look-alike.
    if (farthestDistance <= threshold / 8)
        return Likeness::NearIdentical;
    if (farthestDistance <= threshold * 0.55f)
        return Likeness::EditedCopy;
    return Likeness::LookAlike;
}

QString likenessText(Likeness likeness)
{
    switch (likeness) {
    case Likeness::NearIdentical:
        return QCoreApplication::translate("DuplicateGroupRow", "Near-identical");
    case Likeness::EditedCopy:
        return QCoreApplication::translate("DuplicateGroupRow", "Edited copy");
    case Likeness::LookAlike:
        return QCoreApplication::translate("DuplicateGroupRow", "Look-alike");
    case Likeness::Unknown:
        break;
    }
    return {};
}

QString likenessDescription(Likeness likeness)
{
    switch (likeness) {
    case Likeness::NearIdentical:
        return QCoreApplication::translate("DuplicateGroupRow",
                                           "The same picture, perhaps at another size, in another format or compressed differently.");
    case Likeness::EditedCopy:
        return QCoreApplication::translate("DuplicateGroupRow",
                                           "The same picture with changes: cropped, mirrored, captioned or retouched.");
    case Likeness::LookAlike:
        return QCoreApplication::translate("DuplicateGroupRow",
                                           "Alike in layout and light but visibly different: a strong edit, or another shot "
                                           "of the same moment. Compare them before removing any.");
    case Likeness::Unknown:
        break;
    }
    return {};
}

QStringList likenessGuideLines()
{
    QStringList lines;
    // Unknown is left out, since it has no words.
    for (Likeness likeness : {Likeness::NearIdentical, Likeness::EditedCopy, Likeness::LookAlike})
        lines.append(QStringLiteral("\u2022 ") + likenessText(likeness) + QStringLiteral(": ") + likenessDescription(likeness));
    return lines;
}
