/*
 * Gives view models a scanner that follows a script shared with the harness. The UI thread queues
 * progress reports and a finish step, and the scanner's worker thread waits on a condition
 * variable and takes the steps in order. A generation counter, raised by releaseAll(), wakes any
 * waiting worker and ends it, and it makes scanners created before the release return nothing. The
 * harness also records which directories were scanned and how many scans ran; tests read these
 * under the script's mutex. Settings are cleared before each view model is made, and QSettings can
 * be pointed at a temporary directory.
 */
#include "uiharness.h"

#include "scanfolderlist.h"

#include <QAccessible>
#include <QDir>
#include <QMetaObject>
#include <QSettings>

// Shared through shared_ptr by the harness and every scanner it creates; every field is read or
// written only while holding `mutex`.
struct UiHarness::Script
{
    struct Step
    {
        // A finish step ends the scan with `groups` made-up groups; any other step reports
        // `fraction` and `status`.
        bool finish = false;
        double fraction = 0.0;
        QString status;
        int groups = 0;
    };

    QMutex mutex;
    QWaitCondition changed;
    QQueue<Step> steps;
    int generation = 0;
    QUrl lastDirectory;
    // runFolders() stores its whole list here, and run() replaces it with just its own directory
    // unless that directory is already listed.
    QList<QUrl> lastDirectories;
    int scanCount = 0;
};

namespace {

class ScriptedScanner : public ImageScanner
{
public:
    // `generation` is taken when the scan starts, on the UI thread: a worker that only gets
    // going after releaseAll() must not wake up as a consumer of the next test's script.
    ScriptedScanner(std::shared_ptr<UiHarness::Script> script, UiHarness *harness, int generation)
        : m_script(std::move(script)), m_harness(harness), m_generation(generation)
    {
    }

    QList<DuplicateGroup> run(const QUrl &directory, const ProgressSink &report, const ScanControl &) const override
    {
        QMutexLocker lock(&m_script->mutex);
        const int generation = m_generation;
        // A scanner created before the last releaseAll() returns at once and records nothing.
        if (m_script->generation != generation)
            return {};
        m_script->lastDirectory = directory;
        if (!m_script->lastDirectories.contains(directory))
            m_script->lastDirectories = {directory};
        ++m_script->scanCount;
        // Queued, so scanStarted is emitted on the harness's thread rather than on the worker.
        QMetaObject::invokeMethod(m_harness, &UiHarness::scanStarted, Qt::QueuedConnection);
        for (;;) {
            // An empty queue keeps the worker waiting until report(), finish() or releaseAll()
            // wakes it; after a release, any steps still queued are left unread.
            while (m_script->steps.isEmpty() && m_script->generation == generation)
                m_script->changed.wait(&m_script->mutex);
            if (m_script->generation != generation)
                return {};
            const UiHarness::Script::Step step = m_script->steps.dequeue();
            if (step.finish)
                return groups(step.groups);
            // The view model's hand-off blocks until the UI thread has applied the report.
            lock.unlock();
            // The mutex is released first: the UI thread may be blocked in report() or finish()
            // waiting for this lock while the worker waits for the UI thread to apply the report.
            report(step.fraction, step.status);
            lock.relock();
        }
    }

    QList<DuplicateGroup> runFolders(const QList<QUrl> &directories, const ProgressSink &report,
                                     const ScanControl &control) const override
    {
        {
            QMutexLocker lock(&m_script->mutex);
            m_script->lastDirectories = directories;
        }
        // With an empty list, value(0) gives an empty QUrl.
        return run(directories.value(0), report, control);
    }

private:
    static QList<DuplicateGroup> groups(int count)
    {
        QList<DuplicateGroup> list;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("/photos/copy-%1").arg(i);
            // For i = 2: the digit "2" repeated 64 times as the key, size 3072, and the files
            // /photos/copy-2a.jpg and /photos/copy-2b.jpg.
            list.append(DuplicateGroup::make(QString::number(i).repeated(64).left(64), 1024 * (i + 1),
                                             {QUrl::fromLocalFile(name + QStringLiteral("a.jpg")),
                                              QUrl::fromLocalFile(name + QStringLiteral("b.jpg"))}));
        }
        return list;
    }

    std::shared_ptr<UiHarness::Script> m_script;
    UiHarness *m_harness;
    int m_generation;
};

} // namespace

UiHarness::UiHarness(QObject *parent) : QObject(parent), m_script(std::make_shared<Script>()) { }

UiHarness::~UiHarness()
{
    // Ends any worker still waiting on the script, so it does not block forever.
    releaseAll();
}

AppViewModel *UiHarness::createViewModel()
{
    QSettings settings;
    // Saved scan folders and keep rules from an earlier test would otherwise carry over into the
    // new view model.
    settings.remove(QLatin1String(ScanFolderList::settingsKey));
    settings.remove(QLatin1String(AppViewModel::keepRulesKey));
    settings.sync();
    auto *viewModel = new AppViewModel(this);
    viewModel->setScannerFactory([script = m_script, this](ScanMode) {
        // The generation is read on the UI thread when the scan starts.
        QMutexLocker lock(&script->mutex);
        return std::make_shared<ScriptedScanner>(script, this, script->generation);
    });
    return viewModel;
}

void UiHarness::report(double fraction, const QString &status)
{
    QMutexLocker lock(&m_script->mutex);
    // Fields in declaration order: finish, fraction, status, groups.
    m_script->steps.enqueue({false, fraction, status, 0});
    m_script->changed.wakeAll();
}

void UiHarness::finish(int groups)
{
    QMutexLocker lock(&m_script->mutex);
    m_script->steps.enqueue({true, 0.0, {}, groups});
    m_script->changed.wakeAll();
}

void UiHarness::releaseAll()
{
    QMutexLocker lock(&m_script->mutex);
    m_script->steps.clear();
    ++m_script->generation;
    m_script->changed.wakeAll();
}

void UiHarness::setError(AppViewModel *viewModel, const QString &message)
{
    viewModel->setAppError(AppError::unknown(message));
}

QString UiHarness::storedTheme() const
{
    return QSettings().value(QStringLiteral("appTheme")).toString();
}

void UiHarness::setStoredTheme(const QString &value)
{
    QSettings().setValue(QStringLiteral("appTheme"), value);
}

void UiHarness::clearStoredTheme()
{
    QSettings().remove(QStringLiteral("appTheme"));
}

QUrl UiHarness::makeFolders(const QStringList &subfolders)
{
    // Kept in m_folders, so the directory lives as long as the harness; on failure it is removed
    // when `folder` goes out of scope, and an empty URL is returned.
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        return {};
    for (const QString &sub : subfolders) {
        if (!QDir(folder->path()).mkpath(sub))
            return {};
    }
    const QUrl url = QUrl::fromLocalFile(folder->path());
    m_folders.push_back(std::move(folder));
    return url;
}

void UiHarness::announceScreenReader()
{
    QAccessible::setActive(true);
}

void UiHarness::clearLastScanFolder()
{
    QSettings().remove(QStringLiteral("lastScanFolder"));
}

QList<QUrl> UiHarness::lastDirectories() const
{
    QMutexLocker lock(&m_script->mutex);
    return m_script->lastDirectories;
}

QUrl UiHarness::lastDirectory() const
{
    QMutexLocker lock(&m_script->mutex);
    return m_script->lastDirectory;
}

int UiHarness::scanCount() const
{
    QMutexLocker lock(&m_script->mutex);
    return m_script->scanCount;
}

void useTemporarySettings(const QString &directory)
{
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Both formats point at the directory, so the QSettings default format and any NativeFormat
    // settings are both stored there.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, directory);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory);
}
