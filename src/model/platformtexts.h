#pragma once

#include <QString>

// The words of user-visible texts that name the platform: the operating system, its photo
// library and where a deleted library photo goes. Every such text is built here and nowhere
// else, so another platform or library backend changes this one table. Texts are
// translatable, keyed by their English text under the context "PlatformTexts".
namespace PlatformTexts {

// The start screen's subtitle and the About dialog's second credit line.
QString aboutDescription();
// The start screen's first feature line.
QString exactDuplicatesFeature();
// The start screen's button that scans the photo library, and the user guide's name for it.
QString scanLibraryButton();
// The user guide's step that names that button.
QString scanLibraryGuideStep();
// The first line describing the similarity mode on the start screen.
QString similarModeDescription();

// Why a library deletion cannot be undone from the application, and what the user can do.
QString libraryRestoreNotPossible();

// The library cannot be used before a scan starts; `reason` says why (it may name the
// library's path) and `path` is where it was looked for. Either may be empty.
QString libraryRefusedBeforeScan(const QString &reason, const QString &path);
// Access was refused by the time a library scan ended.
QString libraryRefusedAfterScan(const QString &reason, const QString &path);

} // namespace PlatformTexts
