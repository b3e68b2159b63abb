#pragma once

#include "model/apperror.h"
#include "model/appstate.h"
#include "model/duplicategroup.h"
#include "model/scanmode.h"
#include "scan/imagescanner.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QuickLookCoordinator;
Q_MOC_INCLUDE("preview/quicklookcoordinator.h")
class KeeperSuggestions;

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
    Q_PROPERTY(QuickLookCoordinator *quickLookCoordinator READ quickLookCoordinator CONSTANT)
    Q_PROPERTY(bool compareEveryImage READ compareEveryImage WRITE setCompareEveryImage NOTIFY compareEveryImageChanged)
    Q_PROPERTY(QString comparedLimitText READ comparedLimitText NOTIFY comparedLimitTextChanged)
    // Where the folder picker opens: the last scanned folder, else the user's Pictures.
    Q_PROPERTY(QUrl folderPickerStartFolder READ folderPickerStartFolder NOTIFY folderPickerStartFolderChanged)

public:
    // One undoable deletion: where the item was, where it went, and the group it left.
    struct DeletedFileRecord
    {
        QUrl originalURL;
        QUrl trashedURL;
        QString groupHash;
        qint64 groupFileSize = 0;
        // The group as it was when the item left it: all its members in order (the item
        // included) and its place in the list, so that undo can bring back a group that the
        // deletion dropped. Empty and -1 when no group was found.
        QList<QUrl> groupMembers;
        qsizetype groupIndex = -1;
        friend bool operator==(const DeletedFileRecord &, const DeletedFileRecord &) = default;
    };

    // Makes the scanner for a mode; tests put in scanners they control.
    using ScannerFactory = std::function<std::shared_ptr<const ImageScanner>(ScanMode)>;

    // The setting under which "Compare every image" persists.
    static constexpr const char *compareEveryImageKey = "compareEveryImage";

    explicit AppViewModel(QObject *parent = nullptr);
    ~AppViewModel() override;

    const AppState &state() const { return m_state; }
    AppStateKinds::Kind stateKind() const { return m_state.kind(); }
    qint64 duplicateCount() const { return m_duplicateCount; }
    const QSet<QUrl> &selectedFiles() const { return m_selectedFiles; }
    QList<QUrl> selectedFileList() const { return m_selectedFiles.values(); }
    int selectedCount() const { return int(m_selectedFiles.size()); }
    double scanProgress() const { return m_scanProgress; }
    QString currentFile() const { return m_currentFile; }
    const std::optional<AppError> &appError() const { return m_appError; }
    bool hasError() const { return m_appError.has_value(); }
    QString appErrorText() const { return m_appError ? m_appError->description() : QString(); }
    ScanMode scanMode() const { return m_scanMode; }
    bool showUserGuide() const { return m_showUserGuide; }
    const QList<DeletedFileRecord> &deletionHistory() const { return m_deletionHistory; }
    int deletionHistoryCount() const { return int(m_deletionHistory.size()); }
    // The preview's coordinator: one for the view model's life, owned by it.
    QuickLookCoordinator *quickLookCoordinator() const { return m_quickLookCoordinator; }
    // The suggested keeper of each group of the results, read off the UI thread.
    KeeperSuggestions *keeperSuggestions() const { return m_keeperSuggestions; }
    // How far a member of the last scan's look-alike groups lies from the picture its group
    // formed around (their prints' distance); nothing for byte-identical groups. Kept by file,
    // so that groups rebuilt by a deletion or an undo still have it; a new scan forgets it.
    std::optional<float> seedDistance(const QUrl &url) const;
    // Whether a folder scan in similar mode compares every image rather than the first 500.
    bool compareEveryImage() const { return m_compareEveryImage; }
    void setCompareEveryImage(bool every);
    // "Compared the first 500 of 31,204 images." when the last scan left images out; else empty.
    QString comparedLimitText() const { return m_comparedLimitText; }
    static QString comparedLimitLine(qsizetype compared, qsizetype total);

    QUrl folderPickerStartFolder() const;

    void setScanMode(ScanMode mode);
    void setShowUserGuide(bool show);
    void setAppError(std::optional<AppError> error);
    void setScannerFactory(ScannerFactory factory);

    // Scans
    Q_INVOKABLE void startScanning(const QUrl &directory);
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

    // Deletion and undo
    Q_INVOKABLE void deleteSelectedFiles();
    Q_INVOKABLE void deleteFile(const QUrl &url, const DuplicateGroup &group);
    Q_INVOKABLE void undoLastDeletion();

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
    void compareEveryImageChanged();
    void comparedLimitTextChanged();
    void folderPickerStartFolderChanged();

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
                     const QUrl &directory, std::function<std::optional<AppError>()> refusal = {});
    // Saves a scanned folder as the folder picker's next start (QSettings "lastScanFolder").
    void rememberScanFolder(const QUrl &directory);
    void appendDeletionRecord(DeletedFileRecord record);
    void rememberLibraryNames(const QList<QUrl> &urls);
    void recordDeletions(const QList<QUrl> &urls, const QHash<QUrl, QUrl> &trashed, const QList<DuplicateGroup> &groups);

    AppState m_state = AppState::idle();
    qint64 m_duplicateCount = 0;
    QSet<QUrl> m_selectedFiles;
    double m_scanProgress = 0.0;
    QString m_currentFile;
    std::optional<AppError> m_appError;
    ScanMode m_scanMode = ScanMode::Exact;
    bool m_showUserGuide = false;
    QList<DeletedFileRecord> m_deletionHistory;
    QHash<QUrl, QString> m_libraryNames; // names of library photos deleted, for messages
    QHash<QUrl, float> m_seedDistances;

    bool m_compareEveryImage = false;
    QString m_comparedLimitText;

    std::shared_ptr<ScanTask> m_scanTask;
    ScannerFactory m_scannerFactory;
    QuickLookCoordinator *m_quickLookCoordinator = nullptr;
    KeeperSuggestions *m_keeperSuggestions = nullptr;
};
