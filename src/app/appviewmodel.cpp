/*
 * Holds the state every screen binds to and runs scans off the UI thread. A scan gets a shared
 * ScanTask that the worker's callbacks fill: cancellation, the partial-compare counts, the
 * failure, the problems, the hidden groups and the decisions error. The continuation reads the
 * task on the UI thread and publishes the results, an error or nothing. Most setters emit only on
 * a real change; setState always emits, and its listeners reset or refill the seed distances and
 * keeper suggestions. The destructor waits for the deletion and decision workers before the object
 * goes.
 */
#include "appviewmodel.h"

#include "keepersuggestions.h"
#include "scanfolderlist.h"
#include "preview/quicklookcoordinator.h"

#include "photos/photolibrary.h"
#include "scan/arrangingscanner.h"
#include "scan/asyncscan.h"
#include "scan/decisionstore.h"
#include "scan/duplicatedetector.h"
#include "scan/similaritydetector.h"
#include "model/localpath.h"
#include "store/itemstores.h"

#include <QFuture>
#include <QLocale>
#include <QSettings>

#include <algorithm>

AppViewModel::AppViewModel(QObject *parent)
    : QObject(parent), m_scanFolders(new ScanFolderList(this)), m_stores(std::make_shared<ItemStores>()),
      m_quickLookCoordinator(new QuickLookCoordinator(m_stores, this)),
      m_keeperSuggestions(new KeeperSuggestions(m_stores, this))
{
    connect(m_history, &DeletionHistory::changed, this, &AppViewModel::deletionHistoryChanged);
    // Any change to the hidden groups re-reads the names of library photos in them.
    connect(this, &AppViewModel::hiddenGroupsChanged, this, &AppViewModel::fetchHiddenNames);
    // Undo Delete takes records off the action the bar offers; the bar's count follows.
    connect(m_history, &DeletionHistory::changed, this, &AppViewModel::undoBarChanged);
    // Suggestions follow the groups shown; a new scan may find changed files, so it forgets them.
    connect(this, &AppViewModel::stateChanged, m_keeperSuggestions, [this] {
        // Groups only re-arranged hold no file whose facts are not known or asked for already.
        if (m_state.isResults() && !m_rearranging)
            m_keeperSuggestions->request(m_state.groups());
        else if (m_state.kind() == AppState::Kind::Scanning)
            m_keeperSuggestions->clear();
    });
    // The distances come with the scan's own groups only; the groups a deletion or an undo
    // rebuilds are made from their members and find them here.
    connect(this, &AppViewModel::stateChanged, this, [this] {
        if (m_state.kind() == AppState::Kind::Scanning) {
            // A new scan starts with no distances; the results that follow fill them again.
            m_seedDistances.clear();
        } else if (m_state.isResults()) {
            for (const DuplicateGroup &group : m_state.groups()) {
                // Bounded by both lists: an exact-match group carries no distances and adds
                // nothing, e.g. 3 URLs and 0 distances give no entries.
                for (qsizetype i = 0; i < group.distances.size() && i < group.fileURLs.size(); ++i)
                    m_seedDistances.insert(group.fileURLs.at(i), group.distances.at(i));
            }
        }
    });
    // One thread, so deletions and undos never overlap.
    m_workers.setMaxThreadCount(1);
    setUpKeepRules();
    // One thread, so decisions are recorded and forgotten in the order made.
    m_decisionWorker.setMaxThreadCount(1);
    // Both options default to off when never saved.
    m_compareEveryImage = QSettings().value(QLatin1String(compareEveryImageKey), false).toBool();
    m_findPartialCopies = QSettings().value(QLatin1String(findPartialCopiesKey), false).toBool();
    // The settings are read when the scan starts, so changing them never touches a running scan.
    m_scannerFactory = [this](ScanMode mode) -> std::shared_ptr<const ImageScanner> {
        switch (mode) {
        case ScanMode::Exact:
            return std::make_shared<DuplicateDetector>();
        case ScanMode::Similar: {
            auto detector = std::make_shared<SimilarityDetector>(FeaturePrint::similarityThreshold);
            if (m_compareEveryImage)
                detector->setLimit(SimilarityDetector::noLimit);
            detector->setVerifiesParts(m_findPartialCopies);
            return detector;
        }
        }
        // Reached only for a value outside the enum.
        return std::make_shared<DuplicateDetector>();
    };
}

AppViewModel::~AppViewModel()
{
    // A deletion, an undo or a decision still being stored reports to this object; it ends first.
    m_workers.waitForDone();
    m_decisionWorker.waitForDone();
}

std::optional<float> AppViewModel::seedDistance(const QUrl &url) const
{
    const auto found = m_seedDistances.constFind(url);
    if (found == m_seedDistances.constEnd())
        return std::nullopt;
    return *found;
}

void AppViewModel::setState(AppState state)
{
    // Always notify: two `results` states compare equal whatever groups they carry.
    m_state = std::move(state);
    // No equality check here, unlike the other setters.
    Q_EMIT stateChanged();
}

void AppViewModel::setDuplicateCount(qint64 count)
{
    if (m_duplicateCount == count)
        return;
    m_duplicateCount = count;
    Q_EMIT duplicateCountChanged();
}

void AppViewModel::setScanProgress(double progress)
{
    // Exact comparison: a repeated report of the same fraction emits nothing.
    if (m_scanProgress == progress)
        return;
    m_scanProgress = progress;
    Q_EMIT scanProgressChanged();
}

void AppViewModel::setCurrentFile(const QString &file)
{
    if (m_currentFile == file)
        return;
    m_currentFile = file;
    Q_EMIT currentFileChanged();
}

void AppViewModel::setAppError(std::optional<AppError> error)
{
    if (m_appError == error)
        return;
    m_appError = std::move(error);
    Q_EMIT appErrorChanged();
}

void AppViewModel::setScanMode(ScanMode mode)
{
    if (m_scanMode == mode)
        return;
    m_scanMode = mode;
    Q_EMIT scanModeChanged();
}

void AppViewModel::setCompareEveryImage(bool every)
{
    if (m_compareEveryImage == every)
        return;
    m_compareEveryImage = every;
    // Saved at once so the next start reads the same choice.
    QSettings().setValue(QLatin1String(compareEveryImageKey), every);
    Q_EMIT compareEveryImageChanged();
}

void AppViewModel::setFindPartialCopies(bool find)
{
    if (m_findPartialCopies == find)
        return;
    m_findPartialCopies = find;
    QSettings().setValue(QLatin1String(findPartialCopiesKey), find);
    Q_EMIT findPartialCopiesChanged();
}

QString AppViewModel::comparedLimitLine(qsizetype compared, qsizetype total)
{
    // Thousands grouped with a comma ("31,204") whatever the locale: the line reads the same everywhere.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // E.g. compared 500, total 31204 gives "Compared the first 500 of 31,204 images."
    return tr("Compared the first %1 of %2 images.").arg(english.toString(qint64(compared)), english.toString(qint64(total)));
}

void AppViewModel::setComparedLimitText(const QString &text)
{
    if (m_comparedLimitText == text)
        return;
    m_comparedLimitText = text;
    Q_EMIT comparedLimitTextChanged();
}

void AppViewModel::setShowUserGuide(bool show)
{
    if (m_showUserGuide == show)
        return;
    m_showUserGuide = show;
    Q_EMIT showUserGuideChanged();
}

void AppViewModel::setScannerFactory(ScannerFactory factory)
{
    m_scannerFactory = std::move(factory);
}

QString AppViewModel::scanModeText(ScanModes::ScanMode mode) const
{
    return ::scanModeText(mode);
}

void AppViewModel::clearSelection()
{
    if (m_selectedFiles.isEmpty())
        return;
    m_selectedFiles.clear();
    // Empty because the change touched every marked file at once.
    m_lastSelectionChange = QUrl();
    Q_EMIT selectedFilesChanged();
}

void AppViewModel::insertSelection(const QUrl &url)
{
    // A repeated insert changes nothing and emits nothing.
    if (m_selectedFiles.contains(url))
        return;
    m_selectedFiles.insert(url);
    m_lastSelectionChange = url;
    Q_EMIT selectedFilesChanged();
}

void AppViewModel::removeSelection(const QUrl &url)
{
    // Emits only when the URL was actually marked.
    if (m_selectedFiles.remove(url)) {
        m_lastSelectionChange = url;
        Q_EMIT selectedFilesChanged();
    }
}

void AppViewModel::applyProgress(double fraction, const QString &status)
{
    // Every report is applied as it comes, also after a cancellation.
    setScanProgress(fraction);
    setCurrentFile(status);
}

void AppViewModel::beginScan()
{
    setUndoBarBatch(0);
    // Scanning is set first so its listeners drop the old suggestions and seed distances before
    // anything else resets.
    setState(AppState::scanning());
    setDuplicateCount(0);
    clearSelection();
    setScanProgress(0.0);
    setCurrentFile(QString());
    setAppError(std::nullopt);
    setComparedLimitText(QString());
    // Hidden groups belong to the last results and go with them.
    setHiddenGroups({});
}

void AppViewModel::startScanning(const QUrl &directory)
{
    startFolders({directory});
}

void AppViewModel::startFolderScan()
{
    const QList<QUrl> folders = m_scanFolders->urls();
    // startFolders needs at least one folder, since it remembers the last one.
    if (!folders.isEmpty())
        startFolders(folders);
}

void AppViewModel::startFolders(const QList<QUrl> &directories)
{
    beginScan();
    QStringList names;
    for (const QUrl &directory : directories)
        names.append(escapedPath(localPathBytes(directory)));
    setScanSource(names.join(QStringLiteral(", ")), m_scanMode);
    rememberScanFolder(directories.last());
    // References are set before the scan so the policy below reads them.
    m_keeperSuggestions->setReferences(m_scanFolders->references());
    // The factory is called now, so the compare and partial-copy settings are fixed for this scan.
    runScanTask(newScanTask(), m_scannerFactory(m_scanMode), directories);
}

bool AppViewModel::isReference(const QUrl &url) const
{
    return m_keeperSuggestions->isReference(url);
}

std::shared_ptr<AppViewModel::ScanTask> AppViewModel::newScanTask()
{
    m_scanTask = std::make_shared<ScanTask>();
    return m_scanTask;
}

void AppViewModel::runScanTask(const std::shared_ptr<ScanTask> &task, const std::shared_ptr<const ImageScanner> &scanner,
                               const QList<QUrl> &directories, std::function<std::optional<AppError>()> refusal)
{
    ScanControl control;
    // Each callback holds its own shared pointer, so the task outlives a newer scan replacing
    // m_scanTask.
    control.isCancelled = [task] { return task->cancelled.load(); };
    // Never called when every image was compared, so compared stays -1 and no limit line appears.
    control.onLimited = [task](qsizetype compared, qsizetype total) {
        task->compared = compared;
        task->total = total;
    };
    // Groups come out with their keepers first, and without the groups the user decided are
    // not duplicates (the store is read on the scan's worker).
    ArrangingScanner::Policy policy;
    policy.rules = m_keeperSuggestions->rules();
    policy.references = m_keeperSuggestions->references();
    // value(0) gives an empty URL for an empty list, whose scheme is not "photos".
    if (directories.value(0).scheme() == QLatin1String("photos"))
        policy.library = m_stores->library(); // opened already by the library scan
    // A library photo's decision is known by its file's content key, which the library gives.
    policy.decisions = [task, library = policy.library, path = decisionStorePath()] {
        auto store = std::make_shared<DecisionStore>(path, library);
        // Let go of on the scan's worker once the groups are arranged: why the decisions could
        // not be read (if so) is kept for the results then.
        return std::shared_ptr<GroupDecisions>(store.get(), [task, store](GroupDecisions *) {
            std::lock_guard lock(task->mutex);
            task->decisionsError = store->error();
        });
    };
    policy.onHidden = [task](const QList<DuplicateGroup> &hidden) {
        std::lock_guard lock(task->mutex);
        task->hidden = hidden;
    };
    const auto arranging = std::make_shared<ArrangingScanner>(scanner, std::move(policy));
    // Written before the scan's result, so the continuation reads it without the mutex.
    control.onFailed = [task](const QString &reason) { task->failure = reason; };
    control.onCompared = [task](qsizetype images) { task->images = images; };
    control.onProblem = [task](const ScanProblem &problem) {
        std::lock_guard lock(task->mutex);
        task->problems.append(problem);
    };
    // The continuation has `this` as context, so it runs on the UI thread and not at all once this
    // object is destroyed.
    scan(arranging, directories, this, [this](double fraction, const QString &status) { applyProgress(fraction, status); },
         std::move(control))
            .then(this, [this, task, refusal = std::move(refusal)](const QList<DuplicateGroup> &groups) {
                // A cancelled scan has already set idle and its error, so its result is dropped
                // silently.
                if (task->cancelled)
                    return;
                // A failed scan publishes no summary and no groups.
                if (!task->failure.isEmpty()) {
                    // Nothing is shown as a result that is not one.
                    setAppError(AppError::unknown(task->failure));
                    setState(AppState::idle());
                    return;
                }
                if (task->compared >= 0)
                    setComparedLimitText(comparedLimitLine(task->compared, task->total));
                // Published before the refusal check, so a refused scan still shows what was
                // compared and left out.
                publishScanSummary(*task);
                if (refusal) {
                    if (std::optional<AppError> error = refusal()) {
                        setAppError(std::move(error));
                        setState(AppState::idle());
                        return;
                    }
                }
                QList<DuplicateGroup> hidden;
                QString decisionsError;
                {
                    // Copied under the lock, then released before the setters emit to listeners.
                    std::lock_guard lock(task->mutex);
                    hidden = task->hidden;
                    decisionsError = task->decisionsError;
                }
                setHiddenGroups(hidden);
                // The read error is shown alongside the results, which then include every group.
                if (!decisionsError.isEmpty())
                    setAppError(AppError::unknown(
                            tr("The decisions about groups that are not duplicates could not be read, so every group is shown: %1")
                                    .arg(decisionsError)));
                setState(AppState::results(groups));
                // The count is of groups, not of files.
                setDuplicateCount(groups.size());
            });
}

void AppViewModel::setScanSource(const QString &source, ScanMode mode)
{
    m_scanSource = source;
    m_scannedMode = mode;
    // -1 means "not told": the summary omits the image count until a result says otherwise.
    m_imagesCompared = -1;
    m_leftOut.clear();
    Q_EMIT scanSummaryChanged();
}

void AppViewModel::publishScanSummary(const ScanTask &task)
{
    m_imagesCompared = task.images;
    {
        std::lock_guard lock(task.mutex);
        m_leftOut = task.problems;
    }
    // Workers report problems in any order; sorting by path gives a stable list.
    std::sort(m_leftOut.begin(), m_leftOut.end(), [](const ScanProblem &a, const ScanProblem &b) { return a.path < b.path; });
    Q_EMIT scanSummaryChanged();
}

QString AppViewModel::scanSummaryText() const
{
    if (m_scanSource.isEmpty())
        return {};
    QString text = m_scanSource + QStringLiteral(" · ") + ::scanModeText(m_scannedMode);
    // E.g. 820 gives "… · 820 images compared"; -1 adds nothing.
    if (m_imagesCompared == 1)
        text += QStringLiteral(" · ") + tr("1 image compared");
    else if (m_imagesCompared >= 0)
        text += QStringLiteral(" · ") + tr("%1 images compared").arg(QLocale().toString(qint64(m_imagesCompared)));
    return text;
}

QString AppViewModel::leftOutLine(qsizetype count)
{
    // Zero or a negative count gives an empty line.
    if (count <= 0)
        return {};
    if (count == 1)
        return tr("1 file could not be read");
    return tr("%1 files could not be read").arg(QLocale().toString(qint64(count)));
}

QString AppViewModel::leftOutText() const
{
    return leftOutLine(m_leftOut.size());
}

QVariantList AppViewModel::leftOutFiles() const
{
    QVariantList files;
    files.reserve(m_leftOut.size());
    for (const ScanProblem &problem : m_leftOut)
        files.append(QVariantMap{{QStringLiteral("path"), problem.path}, {QStringLiteral("reason"), problem.reason}});
    return files;
}

QString AppViewModel::emptyResultsText() const
{
    // Only a scan known to have compared no images names its source; an unknown count (-1) gets
    // the general line.
    if (m_imagesCompared == 0 && !m_scanSource.isEmpty())
        return tr("No images found in %1").arg(m_scanSource);
    return tr("Your photo library is clean and organized");
}

void AppViewModel::cancelScanning()
{
    // The worker polls this flag through its own copy of the task and stops.
    if (m_scanTask)
        m_scanTask->cancelled = true;
    m_scanTask.reset();
    setState(AppState::idle());
    // Cancelling shows as an error the user dismisses.
    setAppError(AppError::scanCancelled());
}

void AppViewModel::reset()
{
    // The last scan's summary and source stay; only results, marks and the Undo bar go.
    setUndoBarBatch(0);
    setHiddenGroups({});
    setState(AppState::idle());
    setDuplicateCount(0);
    clearSelection();
}
