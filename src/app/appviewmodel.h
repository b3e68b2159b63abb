#pragma once

#include "model/apperror.h"
#include "model/appstate.h"
#include "deletionhistory.h"
#include "model/duplicategroup.h"
#include "model/scanmode.h"
#include "scan/imagescanner.h"
#include "scan/keeprules.h"
#include "scan/referencefolders.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QuickLookCoordinator;
Q_MOC_INCLUDE("preview/quicklookcoordinator.h")
class KeeperSuggestions;
class ItemStores;
class DeletionHistory;
Q_MOC_INCLUDE("deletionhistory.h")
class ScanFolderList;
Q_MOC_INCLUDE("scanfolderlist.h")
class KeepRuleList;
Q_MOC_INCLUDE("keeprulelist.h")

// The state of the running application. Every screen observes it and calls its operations;
// it lives on the UI thread, and every property change happens there.
class AppViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the application")

    Q_PROPERTY(AppStateKinds::Kind state READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(qint64 duplicateCount READ duplicateCount NOTIFY duplicateCountChanged)
    Q_PROPERTY(QList<QUrl> selectedFiles READ selectedFileList NOTIFY selectedFilesChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedFilesChanged)
    Q_PROPERTY(double scanProgress READ scanProgress NOTIFY scanProgressChanged)
    Q_PROPERTY(QString currentFile READ currentFile NOTIFY currentFileChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY appErrorChanged)
    Q_PROPERTY(QString appErrorText READ appErrorText NOTIFY appErrorChanged)
    Q_PROPERTY(ScanModes::ScanMode scanMode READ scanMode WRITE setScanMode NOTIFY scanModeChanged)
    Q_PROPERTY(bool showUserGuide READ showUserGuide WRITE setShowUserGuide NOTIFY showUserGuideChanged)
    Q_PROPERTY(int deletionHistoryCount READ deletionHistoryCount NOTIFY deletionHistoryChanged)
    // True while a deletion or an undo runs on its worker; the results change when it ends.
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    // How far the running deletion or undo is (0 to 1) and what it does ("Moving 447 files to
    // the Trash…"); the text is empty for work too short to need a report.
    Q_PROPERTY(double operationProgress READ operationProgress NOTIFY operationProgressChanged)
    Q_PROPERTY(QString operationText READ operationText NOTIFY operationProgressChanged)
    // The Undo bar: "3 files moved to the Trash (1.2 MB)" after a deletion, empty when no bar
    // shows; whether its Undo can bring anything back (library photos cannot be).
    Q_PROPERTY(QString undoBarText READ undoBarText NOTIFY undoBarChanged)
    Q_PROPERTY(bool undoBarCanUndo READ undoBarCanUndo NOTIFY undoBarChanged)
    // The question to ask before deleting the marked files, when that would leave a group with
    // no copy on disk; empty when deleting them needs no question.
    Q_PROPERTY(QString deletionConfirmationText READ deletionConfirmationText NOTIFY selectedFilesChanged)
    Q_PROPERTY(QuickLookCoordinator *quickLookCoordinator READ quickLookCoordinator CONSTANT)
    Q_PROPERTY(bool compareEveryImage READ compareEveryImage WRITE setCompareEveryImage NOTIFY compareEveryImageChanged)
    // Whether similar scans of folders also look for partial copies (cropped, overlaid, framed),
    // checked by their local features: about twice as slow, so off until the user turns it on.
    Q_PROPERTY(bool findPartialCopies READ findPartialCopies WRITE setFindPartialCopies NOTIFY findPartialCopiesChanged)
    Q_PROPERTY(QString comparedLimitText READ comparedLimitText NOTIFY comparedLimitTextChanged)
    // What the last scan did: "/home/ann/Pictures · Exact Match · 820 images compared" (the
    // count left out when the scanner did not tell it); the line that counts what it left out
    // ("3 files could not be read"), and each of those as {path, reason}, by path; and what
    // the results say when no group was found.
    Q_PROPERTY(QString scanSummaryText READ scanSummaryText NOTIFY scanSummaryChanged)
    Q_PROPERTY(QString leftOutText READ leftOutText NOTIFY scanSummaryChanged)
    Q_PROPERTY(QVariantList leftOutFiles READ leftOutFiles NOTIFY scanSummaryChanged)
    Q_PROPERTY(QString emptyResultsText READ emptyResultsText NOTIFY scanSummaryChanged)
    // The groups set aside as not duplicates: those the scan left out as decided before, and
    // those hidden with "Not Duplicates" since. "2 groups hidden as not duplicates" (empty for
    // none), and each as {title, paths} for the list that shows them again.
    Q_PROPERTY(QString hiddenGroupsText READ hiddenGroupsText NOTIFY hiddenGroupsChanged)
    Q_PROPERTY(QVariantList hiddenGroups READ hiddenGroupList NOTIFY hiddenGroupsChanged)
    // The folders of a folder scan, as the start screen lists them; reference folders marked.
    Q_PROPERTY(ScanFolderList *scanFolders READ scanFolders CONSTANT)
    // Where the folder picker opens: the last scanned folder, else the user's Pictures.
    Q_PROPERTY(QUrl folderPickerStartFolder READ folderPickerStartFolder NOTIFY folderPickerStartFolderChanged)
    // The keep rules as the Keep Rules sheet edits them; its edits are saved and applied at once.
    Q_PROPERTY(KeepRuleList *keepRuleList READ keepRuleList CONSTANT)
    Q_PROPERTY(bool showKeepRules READ showKeepRules WRITE setShowKeepRules NOTIFY showKeepRulesChanged)

public:
    using DeletedFileRecord = DeletionHistory::Record;
    struct TrashOutcome;
    struct RestoreOutcome;

    // A deletion or an undo of more items than this reports its progress.
    static constexpr qsizetype progressThreshold = 300;

    // Makes the scanner for a mode; tests put in scanners they control.
    using ScannerFactory = std::function<std::shared_ptr<const ImageScanner>(ScanMode)>;

    // The setting under which "Compare every image" persists.
    static constexpr const char *compareEveryImageKey = "compareEveryImage";
    static constexpr const char *findPartialCopiesKey = "findPartialCopies";
    // The setting that holds the keep rules, by their names ("pixels", "in:/photos", ...).
    static constexpr const char *keepRulesKey = "keepRules";

    explicit AppViewModel(QObject *parent = nullptr);
    ~AppViewModel() override;

    const AppState &state() const { return m_state; }
    AppStateKinds::Kind stateKind() const { return m_state.kind(); }
    qint64 duplicateCount() const { return m_duplicateCount; }
    const QSet<QUrl> &selectedFiles() const { return m_selectedFiles; }
    // The one file the last change of selectedFiles marked or unmarked, or empty when that
    // change touched several files at once: an observer of a large selection then follows
    // each change by one lookup instead of comparing the whole set.
    const QUrl &lastSelectionChange() const { return m_lastSelectionChange; }
    QList<QUrl> selectedFileList() const { return m_selectedFiles.values(); }
    int selectedCount() const { return int(m_selectedFiles.size()); }
    double scanProgress() const { return m_scanProgress; }
    QString currentFile() const { return m_currentFile; }
    const std::optional<AppError> &appError() const { return m_appError; }
    bool hasError() const { return m_appError.has_value(); }
    QString appErrorText() const { return m_appError ? m_appError->description() : QString(); }
    ScanMode scanMode() const { return m_scanMode; }
    bool showUserGuide() const { return m_showUserGuide; }
    const QList<DeletedFileRecord> &deletionHistory() const;
    int deletionHistoryCount() const;
    DeletionHistory *history() const { return m_history; }
    bool isBusy() const { return m_busy; }
    double operationProgress() const { return m_operationProgress; }
    QString operationText() const { return m_operationText; }
    QString undoBarText() const;
    bool undoBarCanUndo() const;
    QString deletionConfirmationText() const;
    // The preview's coordinator: one for the view model's life, owned by it.
    QuickLookCoordinator *quickLookCoordinator() const { return m_quickLookCoordinator; }
    // The suggested keeper of each group of the results, read off the UI thread.
    KeeperSuggestions *keeperSuggestions() const { return m_keeperSuggestions; }
    // How far a member of the last scan's look-alike groups lies from the picture its group
    // formed around (their prints' distance); nothing for byte-identical groups. Kept by file,
    // so that groups rebuilt by a deletion or an undo still have it; a new scan forgets it.
    std::optional<float> seedDistance(const QUrl &url) const;
    // Where the items live: the stores every read, picture and deletion goes through. Shared
    // with the workers that use them; tests put in libraries and stores of their own.
    const std::shared_ptr<ItemStores> &itemStores() const { return m_stores; }
    // Whether a folder scan in similar mode compares every image rather than the first 500.
    bool compareEveryImage() const { return m_compareEveryImage; }
    void setCompareEveryImage(bool every);
    bool findPartialCopies() const { return m_findPartialCopies; }
    void setFindPartialCopies(bool find);
    // "Compared the first 500 of 31,204 images." when the last scan left images out; else empty.
    QString comparedLimitText() const { return m_comparedLimitText; }
    static QString comparedLimitLine(qsizetype compared, qsizetype total);

    QUrl folderPickerStartFolder() const;

    // Not duplicates
    // In the order they were set aside.
    QList<DuplicateGroup> hiddenGroups() const;
    QString hiddenGroupsText() const { return hiddenGroupsLine(m_hidden.size()); }
    // "1 group hidden as not duplicates", "3 groups hidden as not duplicates"; empty for none.
    static QString hiddenGroupsLine(qsizetype count);
    QVariantList hiddenGroupList() const;
    // Where the "Not Duplicates" decisions are kept; empty (the default) for
    // DecisionStore::defaultPath(), read when a scan starts or a decision is made.
    void setDecisionStorePath(const QString &path) { m_decisionStorePath = path; }
    QString decisionStorePath() const;
    ScanFolderList *scanFolders() const { return m_scanFolders; }

    // The keep rules the scans and the suggestions follow, saved in the settings (a saved entry
    // that is no rule is dropped, the others kept). Setting them while results show puts each
    // group's new keeper first, and moves the marks of a group marked as "Select Suggested"
    // marks it (all but the keeper) to the new keeper; a group whose members' facts are still
    // being read follows once they are all in.
    const KeepRules &keepRules() const;
    void setKeepRules(const KeepRules &rules);
    KeepRuleList *keepRuleList() const { return m_keepRuleList; }
    bool showKeepRules() const { return m_showKeepRules; }
    void setShowKeepRules(bool show);
    // Whether an item of the results lies in one of the reference folders of their scan: it is
    // never marked, never deleted, and it is its group's keeper.
    Q_INVOKABLE bool isReference(const QUrl &url) const;

    QString scanSummaryText() const;
    QString leftOutText() const;
    QVariantList leftOutFiles() const;
    QString emptyResultsText() const;
    const QList<ScanProblem> &leftOut() const { return m_leftOut; }
    // "1 file could not be read", "3 files could not be read"; empty for none.
    static QString leftOutLine(qsizetype count);

    void setScanMode(ScanMode mode);
    void setShowUserGuide(bool show);
    void setAppError(std::optional<AppError> error);
    void setScannerFactory(ScannerFactory factory);

    // Scans
    // Scans one folder (the listed reference folders still count as such).
    Q_INVOKABLE void startScanning(const QUrl &directory);
    // Scans every listed folder as one; nothing happens while none is listed.
    Q_INVOKABLE void startFolderScan();
    Q_INVOKABLE void startPhotosScanning();
    Q_INVOKABLE void cancelScanning();
    Q_INVOKABLE void reset();
    Q_INVOKABLE void dismissError() { setAppError(std::nullopt); }
    Q_INVOKABLE QString scanModeText(ScanModes::ScanMode mode) const;

    // The multi-line summary a card shows for a file or a library asset.
    Q_INVOKABLE QString getFileMetadata(const QUrl &url) const;

    // Selection
    Q_INVOKABLE bool isSelected(const QUrl &url) const { return m_selectedFiles.contains(url); }
    Q_INVOKABLE void toggleSelection(const QUrl &url);
    Q_INVOKABLE void keepOnly(const QUrl &keep, const DuplicateGroup &group);
    Q_INVOKABLE void selectAllDuplicates(const DuplicateGroup &group);
    // Marks every member of every group but the group's suggested keeper, and unmarks the
    // keepers; groups whose suggestion is not known yet are left alone.
    Q_INVOKABLE void selectSuggested();

    // "Not Duplicates": takes the group (found by its id) off the results, unmarks its members
    // and records the decision on a worker, so that later scans leave the group out while its
    // files are unchanged. A decision that cannot be recorded is reported; the group stays
    // hidden for these results. Refused while a deletion or an undo runs.
    Q_INVOKABLE void markNotDuplicates(const DuplicateGroup &group);
    // The same for two members of a shown group, as compared side by side: the group itself
    // when it has no other member; else the pair is set aside as a group of its own and the
    // group shown keeps its other members, `second` left out of it.
    Q_INVOKABLE void markPairNotDuplicates(const QUrl &first, const QUrl &second);
    // Puts a hidden group (`index` in hiddenGroups) back at the end of the results, without
    // the members deleted meanwhile, and forgets its decision on a worker.
    Q_INVOKABLE void unhideGroup(int index);

    // Deletion and undo. Each runs on a worker and is refused while another runs (busy); the
    // results, the history and any error change when it ends.
    Q_INVOKABLE void deleteSelectedFiles();
    Q_INVOKABLE void deleteFile(const QUrl &url, const DuplicateGroup &group);
    // Puts back the latest item deleted.
    Q_INVOKABLE void undoLastDeletion();
    // Puts back every item of the latest deletion that is still in the history.
    Q_INVOKABLE void undoLastBatch();
    Q_INVOKABLE void dismissUndoBar();

Q_SIGNALS:
    void stateChanged();
    void duplicateCountChanged();
    void selectedFilesChanged();
    void scanProgressChanged();
    void currentFileChanged();
    void appErrorChanged();
    void scanModeChanged();
    void showUserGuideChanged();
    void deletionHistoryChanged();
    void busyChanged();
    void operationProgressChanged();
    void undoBarChanged();
    void compareEveryImageChanged();
    void findPartialCopiesChanged();
    void comparedLimitTextChanged();
    void folderPickerStartFolderChanged();
    void scanSummaryChanged();
    void showKeepRulesChanged();
    void hiddenGroupsChanged();

private:
    // The running scan's handle. Cancelling sets the flag; the scanner polls it and stops,
    // and the task drops whatever result comes back.
    struct ScanTask
    {
        std::atomic<bool> cancelled{false};
        // Set by the scanner's worker when it compared only part of the images.
        std::atomic<qsizetype> compared{-1};
        std::atomic<qsizetype> total{-1};
        // Why the scan could not be made at all; written by the worker before its result, read
        // after it.
        QString failure;
        // How many images the scan compared (-1: not told), and what it left out; written by
        // the scanner's workers.
        std::atomic<qsizetype> images{-1};
        mutable std::mutex mutex;
        QList<ScanProblem> problems;
        // The groups the scan set aside as decided not duplicates, and why the decisions could
        // not be read (nothing is set aside then).
        QList<DuplicateGroup> hidden;
        QString decisionsError;
    };

    void setState(AppState state);
    void setDuplicateCount(qint64 count);
    void setScanProgress(double progress);
    void setCurrentFile(const QString &file);
    void setComparedLimitText(const QString &text);
    void clearSelection();
    void insertSelection(const QUrl &url);
    void removeSelection(const QUrl &url);
    void applyProgress(double fraction, const QString &status);
    // Clears what the last scan left and shows the scanning screen.
    void beginScan();
    // Replaces the scan task with a new one. A task already running is not cancelled: its
    // result still publishes unless it was cancelled.
    std::shared_ptr<ScanTask> newScanTask();
    // Runs the scanner off the UI thread and publishes its groups unless the task was
    // cancelled meanwhile, or `refusal` (when given) names an error to show instead.
    void runScanTask(const std::shared_ptr<ScanTask> &task, const std::shared_ptr<const ImageScanner> &scanner,
                     const QList<QUrl> &directories, std::function<std::optional<AppError>()> refusal = {});
    // Scans `directories` as one, with the listed reference folders.
    void startFolders(const QList<QUrl> &directories);
    // Forgets the last scan's summary; `source` names what the next one scans.
    void setScanSource(const QString &source, ScanMode mode);
    void publishScanSummary(const ScanTask &task);
    // Saves a scanned folder as the folder picker's next start (QSettings "lastScanFolder").
    void rememberScanFolder(const QUrl &directory);
    // The name a message gives an item; empty when its store no longer knows it.
    QString itemName(const QUrl &url) const;
    void setBusy(bool busy);
    void setOperationProgress(double fraction, const QString &text);
    void setUndoBarBatch(quint64 batch);
    // Moves `urls` on a worker; `card` is the group of a card's own Delete.
    void startDeletion(const QList<QUrl> &urls, const QList<DuplicateGroup> &groups, std::optional<DuplicateGroup> card);
    void finishDeletion(const QList<QUrl> &urls, const QList<DuplicateGroup> &groups,
                        const std::optional<DuplicateGroup> &card, const TrashOutcome &outcome);
    void startRestore(const QList<DeletedFileRecord> &records, bool batch);
    // What a worker calls after each step: queues the progress to the UI thread when `reports`.
    std::function<void(qsizetype done)> progressReporter(qsizetype total, bool reports);
    void finishRestore(const RestoreOutcome &outcome);
    // Reads the saved keep rules and ties the sheet's list to them.
    void setUpKeepRules();
    // Puts the suggested keeper first in every group whose suggestion is known and names
    // another member; the marks of a group marked all but its old keeper move with it. The
    // groups are arranged on a worker (a result of 100,000 files takes a good part of a
    // second); the new order is published when it is back, unless the groups changed meanwhile,
    // in which case they are arranged anew.
    void putKeepersFirst();
    void setHiddenGroups(const QList<DuplicateGroup> &groups);
    // Takes `group` (shown at `row`) off the results and sets `hidden` aside with its decision
    // recorded; `rest` (if any) takes the group's place.
    void hide(qsizetype row, const DuplicateGroup &hidden, const std::optional<DuplicateGroup> &rest);
    // Records (or forgets) the decision about `groups` on the decisions worker; a failure is
    // reported with the store's reason.
    void storeDecision(const QList<DuplicateGroup> &groups, bool record);
    // Puts a restored item into the hidden group it left, when that group is hidden and no shown
    // group of its key is there to take it.
    bool restoreIntoHidden(const DeletionHistory::Record &record);

    AppState m_state = AppState::idle();
    qint64 m_duplicateCount = 0;
    QSet<QUrl> m_selectedFiles;
    QUrl m_lastSelectionChange;
    double m_scanProgress = 0.0;
    QString m_currentFile;
    std::optional<AppError> m_appError;
    ScanMode m_scanMode = ScanMode::Exact;
    bool m_showUserGuide = false;
    DeletionHistory *m_history = new DeletionHistory(this);
    // Runs deletions and undos, one at a time; the destructor waits for the one running.
    QThreadPool m_workers;
    bool m_busy = false;
    double m_operationProgress = 0.0;
    QString m_operationText;
    quint64 m_undoBarBatch = 0; // the action the Undo bar offers; 0: no bar
    QHash<QUrl, QString> m_libraryNames; // names of library photos deleted, for messages
    QHash<QUrl, float> m_seedDistances;

    // A group set aside as not duplicates: as it would be shown again, and as decided (they
    // differ when an undo brought back a member deleted before the decision).
    struct HiddenGroup
    {
        DuplicateGroup group;
        DuplicateGroup decided;
    };
    QList<HiddenGroup> m_hidden;
    // The names of the library photos among the hidden groups, read on a worker (a library read
    // may wait on the library or its disk) for the list that shows them again.
    QHash<QUrl, QString> m_hiddenNames;
    bool m_fetchingHiddenNames = false;
    void fetchHiddenNames();
    QString m_decisionStorePath;
    // Records and forgets decisions one at a time, in the order made; the destructor waits.
    QThreadPool m_decisionWorker;

    QString m_scanSource;          // the folder, or "Shotwell library"
    ScanMode m_scannedMode = ScanMode::Exact;
    qsizetype m_imagesCompared = -1;
    QList<ScanProblem> m_leftOut;

    bool m_compareEveryImage = false;
    bool m_findPartialCopies = false;
    QString m_comparedLimitText;

    ScanFolderList *m_scanFolders = nullptr;
    std::shared_ptr<ItemStores> m_stores;
    std::shared_ptr<ScanTask> m_scanTask;
    ScannerFactory m_scannerFactory;
    QuickLookCoordinator *m_quickLookCoordinator = nullptr;
    KeeperSuggestions *m_keeperSuggestions = nullptr;
    KeepRuleList *m_keepRuleList = nullptr;
    bool m_showKeepRules = false;
    // The rules changed while some groups' facts were still being read: those groups are put
    // in order once the facts are in.
    bool m_keeperOrderStale = false;
    quint64 m_keeperOrderRun = 0; // the latest putKeepersFirst(); an older one's result is dropped
    bool m_rearranging = false;   // true while putKeepersFirst() publishes the same groups re-arranged
};
