/*
 * Builds the user-visible texts that name the Shotwell photo library, each translated under the
 * "PlatformTexts" context. The two refusal messages share withReasonAndPath, which appends the
 * reason and then a translated "Library: %1" sentence.
 */
#include "platformtexts.h"

#include <QCoreApplication>

namespace PlatformTexts {

namespace {

QString tr(const char *text)
{
    // A text with no translation comes back as its English source.
    return QCoreApplication::translate("PlatformTexts", text);
}

// A lead sentence, then the reason, then the path unless the reason already names it.
QString withReasonAndPath(QString message, const QString &reason, const QString &path)
{
    if (!reason.isEmpty())
        message += QLatin1Char(' ') + reason;
    // The path is left out when the reason already contains it. For example, the reason "Cannot
    // open /lib/photo.db" with the path "/lib/photo.db" adds no Library sentence.
    if (!path.isEmpty() && !reason.contains(path))
        message += QLatin1Char(' ') + tr("Library: %1").arg(path);
    return message;
}

} // namespace

QString aboutDescription()
{
    return tr("A smart duplicate photo finder for Linux");
}

QString exactDuplicatesFeature()
{
    return tr("Find exact duplicate images across your computer");
}

QString scanLibraryButton()
{
    return tr("Scan Shotwell Library");
}

QString scanLibraryGuideStep()
{
    // The button's label is translated first and then inserted, so the guide quotes exactly the
    // label the button shows.
    return tr("2. OR click '%1' to scan your entire Shotwell library.").arg(scanLibraryButton());
}

QString similarModeDescription()
{
    return tr("Finds visually similar images by their content.");
}

QString libraryRestoreNotPossible()
{
    return tr("Cannot undo a Shotwell library deletion from here. Please restore the photo from the Trash in Shotwell.");
}

QString libraryRefusedBeforeScan(const QString &reason, const QString &path)
{
    return withReasonAndPath(tr("The Shotwell photo library cannot be used."), reason, path);
}

QString libraryRefusedAfterScan(const QString &reason, const QString &path)
{
    return withReasonAndPath(tr("The Shotwell photo library could no longer be read when the scan ended."), reason,
                             path);
}

} // namespace PlatformTexts
