/*
 * Declares the constants QML reads: AppConstants is the QML singleton, and its strings, icons and
 * ui properties each return one child object it creates in its constructor. Every text and symbol
 * name is a static function, so C++ can call them without an instance, as percentCompleteText does
 * with scanComplete. Texts come from tr() or are forwarded from PlatformTexts and
 * likenessGuideLines; layout lengths are compile-time constants. All properties are CONSTANT, so
 * QML bindings read them once and get no change notifications.
 */
#pragma once

#include "model/platformtexts.h"
#include "model/version.h"
#include "likeness.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The application's fixed texts, symbol names and layout lengths. QML reads them through the
// `AppConstants` singleton (AppConstants.strings.appName, AppConstants.icons.trash,
// AppConstants.ui.cardCornerRadius); texts are translatable, keyed by their English text.

class AppStrings : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString aboutDescription READ aboutDescription CONSTANT)
    Q_PROPERTY(QString developerName READ developerName CONSTANT)
    Q_PROPERTY(QString exactMatchName READ exactMatchName CONSTANT)
    Q_PROPERTY(QString exactMatchDesc READ exactMatchDesc CONSTANT)
    Q_PROPERTY(QString similarMatchName READ similarMatchName CONSTANT)
    Q_PROPERTY(QString similarMatchDesc READ similarMatchDesc CONSTANT)
    Q_PROPERTY(QString newScan READ newScan CONSTANT)
    Q_PROPERTY(QString cancelScan READ cancelScan CONSTANT)
    Q_PROPERTY(QString selectFolder READ selectFolder CONSTANT)
    Q_PROPERTY(QString dragDropPrompt READ dragDropPrompt CONSTANT)
    Q_PROPERTY(QString scanningTitle READ scanningTitle CONSTANT)
    Q_PROPERTY(QString exactScanProgress READ exactScanProgress CONSTANT)
    Q_PROPERTY(QString similarScanProgress READ similarScanProgress CONSTANT)
    Q_PROPERTY(QString scanComplete READ scanComplete CONSTANT)
    Q_PROPERTY(QString deleteSelected READ deleteSelected CONSTANT)
    Q_PROPERTY(QString keepThis READ keepThis CONSTANT)
    Q_PROPERTY(QString trash READ trash CONSTANT)
    Q_PROPERTY(QString selectAllDuplicates READ selectAllDuplicates CONSTANT)
    Q_PROPERTY(QString undoDelete READ undoDelete CONSTANT)
    Q_PROPERTY(QString noDuplicatesFound READ noDuplicatesFound CONSTANT)
    Q_PROPERTY(QString noDuplicatesDesc READ noDuplicatesDesc CONSTANT)
    Q_PROPERTY(QString userGuide READ userGuide CONSTANT)
    // The words a look-alike group's likeness is said in, with their meaning, for the guide.
    Q_PROPERTY(QStringList likenessGuide READ likenessGuide CONSTANT)
    // Texts that name the platform, from the engine's one table of them.
    Q_PROPERTY(QString exactDuplicatesFeature READ exactDuplicatesFeature CONSTANT)
    Q_PROPERTY(QString scanLibrary READ scanLibrary CONSTANT)
    Q_PROPERTY(QString scanLibraryGuideStep READ scanLibraryGuideStep CONSTANT)
    Q_PROPERTY(QString similarModeDescription READ similarModeDescription CONSTANT)

public:
    using QObject::QObject;
    // Editing any English literal here changes its translation key, so existing translations of
    // that text stop applying until it is translated again.
    static QString appName() { return tr("Lumasift"); }
    // The texts that name the platform are forwarded unchanged from PlatformTexts, with no tr() of
    // their own in this class.
    static QString aboutDescription() { return PlatformTexts::aboutDescription(); }
    static QString developerName() { return tr("Ondravel"); }
    static QString exactMatchName() { return tr("Exact Match"); }
    static QString exactMatchDesc() { return tr("Finds files that are bit-for-bit identical. Safe to delete any copy."); }
    static QString similarMatchName() { return tr("Visual Similarity"); }
    static QString similarMatchDesc() { return tr("Finds images that look similar but may have differences (size, format, edits)."); }
    static QString newScan() { return tr("New Scan"); }
    static QString cancelScan() { return tr("Cancel Scan"); }
    static QString selectFolder() { return tr("Select Folder to Scan"); }
    static QString dragDropPrompt() { return tr("or drag and drop folders here"); }
    static QString scanningTitle() { return tr("Scanning for Duplicates"); }
    static QString exactScanProgress() { return tr("Exact Scan in Progress"); }
    static QString similarScanProgress() { return tr("Similarity Scan in Progress"); }
    // The %d and %% are not filled by arg() or printf: percentCompleteText replaces them as
    // literal text, so a translation must keep "%d" exactly for the number to appear, and "%%" to
    // become a single percent sign.
    static QString scanComplete() { return tr("%d%% Complete"); }
    static QString deleteSelected() { return tr("Delete"); }
    static QString keepThis() { return tr("Keep This"); }
    static QString trash() { return tr("Trash"); }
    static QString selectAllDuplicates() { return tr("Select All Duplicates"); }
    static QString undoDelete() { return tr("Undo Delete"); }
    static QString noDuplicatesFound() { return tr("No Duplicates Found"); }
    static QString noDuplicatesDesc() { return tr("Your folder is clean!"); }
    static QString userGuide() { return tr("User Guide"); }
    // Built by likenessGuideLines on each call; the QML property is CONSTANT, so a binding keeps
    // the first list it reads.
    static QStringList likenessGuide() { return likenessGuideLines(); }
    // Forwarded like aboutDescription; note that the property scanLibrary reads
    // PlatformTexts::scanLibraryButton, so the two names differ.
    static QString exactDuplicatesFeature() { return PlatformTexts::exactDuplicatesFeature(); }
    static QString scanLibrary() { return PlatformTexts::scanLibraryButton(); }
    static QString scanLibraryGuideStep() { return PlatformTexts::scanLibraryGuideStep(); }
    static QString similarModeDescription() { return PlatformTexts::similarModeDescription(); }
};

// Icon symbol names as untranslated literals; unlike AppStrings, nothing here goes through tr(),
// so these stay the same in every language.
class AppIcons : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString appIcon READ appIcon CONSTANT)
    Q_PROPERTY(QString exactMatch READ exactMatch CONSTANT)
    Q_PROPERTY(QString similarMatch READ similarMatch CONSTANT)
    Q_PROPERTY(QString folderPlus READ folderPlus CONSTANT)
    Q_PROPERTY(QString checkmarkCircle READ checkmarkCircle CONSTANT)
    Q_PROPERTY(QString photoCopies READ photoCopies CONSTANT)
    Q_PROPERTY(QString docText READ docText CONSTANT)
    Q_PROPERTY(QString trash READ trash CONSTANT)
    Q_PROPERTY(QString keepShield READ keepShield CONSTANT)
    Q_PROPERTY(QString eyePreview READ eyePreview CONSTANT)
    Q_PROPERTY(QString refresh READ refresh CONSTANT)

public:
    using QObject::QObject;
    static QString appIcon() { return QStringLiteral("photo.stack"); }
    static QString exactMatch() { return QStringLiteral("rectangle.on.rectangle"); }
    static QString similarMatch() { return QStringLiteral("wand.and.stars"); }
    static QString folderPlus() { return QStringLiteral("folder.fill.badge.plus"); }
    static QString checkmarkCircle() { return QStringLiteral("checkmark.circle"); }
    static QString photoCopies() { return QStringLiteral("photo.on.rectangle.angled"); }
    static QString docText() { return QStringLiteral("doc.text"); }
    static QString trash() { return QStringLiteral("trash"); }
    static QString keepShield() { return QStringLiteral("shield.checkered"); }
    static QString eyePreview() { return QStringLiteral("eye.fill"); }
    static QString refresh() { return QStringLiteral("arrow.top.right.and.arrow.bottom.left"); }
};

// Lengths shared by QML layouts, exposed through MEMBER properties; as constexpr statics they are
// also usable in C++ constant expressions.
class AppLayout : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal defaultCornerRadius MEMBER defaultCornerRadius CONSTANT)
    Q_PROPERTY(qreal cardCornerRadius MEMBER cardCornerRadius CONSTANT)
    Q_PROPERTY(qreal standardPadding MEMBER standardPadding CONSTANT)
    Q_PROPERTY(qreal imageThumbnailSize MEMBER imageThumbnailSize CONSTANT)

public:
    using QObject::QObject;
    static constexpr qreal defaultCornerRadius = 16;
    static constexpr qreal cardCornerRadius = 20;
    static constexpr qreal standardPadding = 24;
    static constexpr qreal imageThumbnailSize = 160;
};

// The scanning screen's percentage line: the fraction times 100, truncated toward zero,
// followed by "% Complete" (0.456 gives "45% Complete"). Out-of-range fractions are clamped.
QString percentCompleteText(double fraction);

// Registered as a QML singleton, so the QML engine makes its one instance through the default
// constructor; C++ code that constructs AppConstants itself gets a separate, independent instance.
class AppConstants : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(AppStrings *strings READ strings CONSTANT)
    Q_PROPERTY(AppIcons *icons READ icons CONSTANT)
    Q_PROPERTY(AppLayout *ui READ ui CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)

public:
    // Creates the three child objects with this as their parent, so they exist for the whole life
    // of this object.
    explicit AppConstants(QObject *parent = nullptr);

    // The returned pointers stay owned by this object; callers must not delete them, and they are
    // destroyed along with it.
    AppStrings *strings() const { return m_strings; }
    AppIcons *icons() const { return m_icons; }
    AppLayout *ui() const { return m_ui; }
    // The one version, as the About window, the start screen and --version show it.
    static QString appVersion() { return lumasiftVersion(); }

    // Lets QML format the percentage line through the singleton, since the free function
    // percentCompleteText is not itself visible to QML.
    Q_INVOKABLE QString percentComplete(double fraction) const { return percentCompleteText(fraction); }

private:
    // Never null after construction and never reassigned; freed by QObject's deletion of children,
    // with no explicit delete.
    AppStrings *m_strings;
    AppIcons *m_icons;
    AppLayout *m_ui;
};
