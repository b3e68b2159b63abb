#include "appviewmodel.h"

#include "preview/quicklookcoordinator.h"

#include "scan/asyncscan.h"
#include "scan/duplicatedetector.h"
#include "scan/similaritydetector.h"

#include <QFuture>

namespace {

std::shared_ptr<const ImageScanner> defaultScanner(ScanMode mode)
{
    switch (mode) {
    case ScanMode::Exact:
        return std::make_shared<DuplicateDetector>();
    case ScanMode::Similar:
        return std::make_shared<SimilarityDetector>(FeaturePrint::similarityThreshold);
    }
    return std::make_shared<DuplicateDetector>();
}

} // namespace

AppViewModel::AppViewModel(QObject *parent)
    : QObject(parent), m_scannerFactory(defaultScanner), m_quickLookCoordinator(new QuickLookCoordinator(this))
{
}

AppViewModel::~AppViewModel() = default;

void AppViewModel::setState(AppState state)
{
    // Always notify: two `results` states compare equal whatever groups they carry.
    m_state = std::move(state);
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
    Q_EMIT selectedFilesChanged();
}

void AppViewModel::insertSelection(const QUrl &url)
{
    if (m_selectedFiles.contains(url))
        return;
    m_selectedFiles.insert(url);
    Q_EMIT selectedFilesChanged();
}

void AppViewModel::removeSelection(const QUrl &url)
{
    if (m_selectedFiles.remove(url))
        Q_EMIT selectedFilesChanged();
}

void AppViewModel::applyProgress(double fraction, const QString &status)
{
    // Every report is applied as it comes, also after a cancellation.
    setScanProgress(fraction);
    setCurrentFile(status);
}

void AppViewModel::beginScan()
{
    setState(AppState::scanning());
    setDuplicateCount(0);
    clearSelection();
    setScanProgress(0.0);
    setCurrentFile(QString());
    setAppError(std::nullopt);
}

void AppViewModel::startScanning(const QUrl &directory)
{
    beginScan();
    rememberScanFolder(directory);
    runScanTask(newScanTask(), m_scannerFactory(m_scanMode), directory);
}

std::shared_ptr<AppViewModel::ScanTask> AppViewModel::newScanTask()
{
    m_scanTask = std::make_shared<ScanTask>();
    return m_scanTask;
}

void AppViewModel::runScanTask(const std::shared_ptr<ScanTask> &task, const std::shared_ptr<const ImageScanner> &scanner,
                               const QUrl &directory, std::function<std::optional<AppError>()> refusal)
{
    scan(scanner, directory, this, [this](double fraction, const QString &status) { applyProgress(fraction, status); })
            .then(this, [this, task, refusal = std::move(refusal)](const QList<DuplicateGroup> &groups) {
                if (task->cancelled)
                    return;
                if (refusal) {
                    if (std::optional<AppError> error = refusal()) {
                        setAppError(std::move(error));
                        setState(AppState::idle());
                        return;
                    }
                }
                setState(AppState::results(groups));
                setDuplicateCount(groups.size());
            });
}

void AppViewModel::cancelScanning()
{
    if (m_scanTask)
        m_scanTask->cancelled = true;
    m_scanTask.reset();
    setState(AppState::idle());
    setAppError(AppError::scanCancelled());
}

void AppViewModel::reset()
{
    setState(AppState::idle());
    setDuplicateCount(0);
    clearSelection();
}
