#include "quicklookcoordinator.h"

#include "model/diagnostics.h"
#include "model/localpath.h"
#include "thumbnailprovider.h"
#include "store/itemstores.h"
#include "store/librarystore.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>


// Shared by the coordinator and its workers: the files written on a worker and not yet taken
// over by the coordinator, and whether the coordinator is gone.
struct QuickLookCoordinator::Extractions
{
    QMutex mutex;
    QSet<QString> unclaimed;
    bool closed = false;
};

QuickLookCoordinator::QuickLookCoordinator(std::shared_ptr<ItemStores> stores, QObject *parent,
                                           const QString &temporaryDirectory)
    : QObject(parent), m_stores(stores ? std::move(stores) : std::make_shared<ItemStores>()), m_temporaryDirectory(temporaryDirectory.isEmpty() ? QDir::tempPath() : temporaryDirectory),
      m_shared(std::make_shared<Extractions>())
{
    // One photo at a time: the window shows one item, and stepping quickly should not queue a
    // burst of full-size reads.
    m_pool.setMaxThreadCount(1);
}

QuickLookCoordinator::~QuickLookCoordinator()
{
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->closed = true;
    }
    m_pool.clear();
    m_pool.waitForDone();
    // Written, but never handed back: nobody else will delete them.
    for (const QString &path : std::as_const(m_shared->unclaimed))
        QFile::remove(path);
    deleteTemporaryFiles();
}

int QuickLookCoordinator::panelIndex() const
{
    if (m_previewURLs.isEmpty())
        return 0;
    return std::clamp(m_panelIndex, 0, int(m_previewURLs.size()) - 1);
}

void QuickLookCoordinator::setPanelIndex(int index)
{
    if (m_panelIndex == index)
        return;
    m_panelIndex = index;
    Q_EMIT panelItemChanged();
}

QUrl QuickLookCoordinator::panelItem()
{
    if (!m_panelVisible || m_previewURLs.isEmpty())
        return {};
    const QUrl url = m_previewURLs.at(panelIndex());
    if (m_stores->storeFor(url)->itemsAreFiles())
        return url;
    const auto known = m_tempPhotoURLs.constFind(url);
    if (known != m_tempPhotoURLs.constEnd())
        return *known;
    startExtraction(url);
    return {};
}

bool QuickLookCoordinator::isPanelLoading() const
{
    if (!m_panelVisible || m_previewURLs.isEmpty())
        return false;
    return m_extracting.contains(m_previewURLs.at(panelIndex()));
}

void QuickLookCoordinator::startExtraction(const QUrl &url)
{
    if (m_extracting.contains(url))
        return;
    m_extracting.insert(url);
    // Called from a getter: tell the window it is loading once the getter has returned.
    QMetaObject::invokeMethod(this, &QuickLookCoordinator::panelItemChanged, Qt::QueuedConnection);
    m_pool.start([this, url, stores = m_stores, directory = m_temporaryDirectory, shared = m_shared, generation = m_generation] {
        const Extracted result = extract(*stores, url, directory, shared.get());
        // Queued to the UI thread; the destructor waits for this worker before it goes.
        QMetaObject::invokeMethod(this, [this, generation, url, result] { extractionDone(generation, url, result); },
                                  Qt::QueuedConnection);
    });
}

void QuickLookCoordinator::extractionDone(quint64 generation, const QUrl &source, const Extracted &result)
{
    if (result.url.isLocalFile()) {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->unclaimed.remove(result.url.toLocalFile());
    }
    if (generation != m_generation) {
        // Dismissed meanwhile: the file belongs to a preview that is closed.
        if (result.url.isLocalFile())
            QFile::remove(result.url.toLocalFile());
        return;
    }
    m_extracting.remove(source);
    if (!result.error.isEmpty())
        writeDiagnostic(QStringLiteral("Failed to write temp photo for quicklook: ") + result.error);
    if (m_tempPhotoURLs.contains(source)) {
        // previewItemAt() wrote one meanwhile; one file per photo is enough.
        if (result.url.isLocalFile() && result.url != m_tempPhotoURLs.value(source))
            QFile::remove(result.url.toLocalFile());
    } else {
        m_tempPhotoURLs.insert(source, result.url);
    }
    Q_EMIT panelItemChanged();
}

QUrl QuickLookCoordinator::panelSourceURL() const
{
    if (!m_panelVisible || m_previewURLs.isEmpty())
        return {};
    return m_previewURLs.at(panelIndex());
}

void QuickLookCoordinator::setPanelVisible(bool visible)
{
    if (m_panelVisible == visible)
        return;
    m_panelVisible = visible;
    Q_EMIT panelVisibleChanged();
    Q_EMIT panelItemChanged();
}

void QuickLookCoordinator::show(const QList<QUrl> &urls, int index)
{
    m_previewURLs = urls;
    m_currentIndex = urls.isEmpty() ? 0 : std::clamp(index, 0, int(urls.size()) - 1);
    Q_EMIT itemsChanged();
    if (m_panelVisible) {
        // An open window only reloads; its position stays where the user left it.
        Q_EMIT panelItemChanged();
        return;
    }
    m_panelIndex = m_currentIndex;
    setPanelVisible(true);
}

void QuickLookCoordinator::dismiss()
{
    setPanelVisible(false);
    // Photos still being written belong to this preview: they are deleted when they arrive.
    ++m_generation;
    m_extracting.clear();
    deleteTemporaryFiles();
}

void QuickLookCoordinator::toggle(const QList<QUrl> &urls, int index)
{
    if (m_panelVisible)
        dismiss();
    else
        show(urls, index);
}

void QuickLookCoordinator::closePanel()
{
    setPanelVisible(false);
}

void QuickLookCoordinator::step(int delta)
{
    if (m_previewURLs.isEmpty())
        return;
    setPanelIndex(std::clamp(panelIndex() + delta, 0, int(m_previewURLs.size()) - 1));
}

void QuickLookCoordinator::handleSpaceBar()
{
    if (m_panelVisible)
        dismiss();
    else
        show(m_previewURLs, 0);
}

QUrl QuickLookCoordinator::previewItemAt(int index)
{
    if (index < 0 || index >= m_previewURLs.size())
        return {};
    const QUrl url = m_previewURLs.at(index);
    if (m_stores->storeFor(url)->itemsAreFiles()) {
        // QML opens a file URL through QUrl::toLocalFile, which cannot name a file whose name is
        // not valid UTF-8; the thumbnail provider reads such a file by its raw bytes.
        const QByteArray raw = localPathBytes(url);
        if (url.isLocalFile() && QString::fromUtf8(raw).toUtf8() != raw)
            return QUrl(QStringLiteral("image://thumbnail/") + ThumbnailProvider::idFor(url, ThumbnailProvider::Quality::Final));
        return url;
    }
    const auto known = m_tempPhotoURLs.constFind(url);
    if (known != m_tempPhotoURLs.constEnd())
        return *known;
    const QUrl extracted = extractPhotoToTemp(url);
    m_tempPhotoURLs.insert(url, extracted);
    return extracted;
}

QString QuickLookCoordinator::extensionForTypeIdentifier(const QString &typeIdentifier)
{
    return LibraryStore::extensionForTypeIdentifier(typeIdentifier);
}

// Safe on any thread: the stores may be used from any thread, and the file is new.
QuickLookCoordinator::Extracted QuickLookCoordinator::extract(const ItemStores &stores, const QUrl &url,
                                                              const QString &directory, Extractions *shared)
{
    const ItemStore::PreviewFile file = stores.storeFor(url)->previewFile(url, directory);
    if (!file.written)
        return {file.url, file.error};
    if (shared) {
        QMutexLocker lock(&shared->mutex);
        if (shared->closed) {
            QFile::remove(file.url.toLocalFile());
            return {url, QString()};
        }
        shared->unclaimed.insert(file.url.toLocalFile());
    }
    return {file.url, QString()};
}

QUrl QuickLookCoordinator::extractPhotoToTemp(const QUrl &url)
{
    const Extracted result = extract(*m_stores, url, m_temporaryDirectory, nullptr);
    if (!result.error.isEmpty())
        writeDiagnostic(QStringLiteral("Failed to write temp photo for quicklook: ") + result.error);
    return result.url;
}

void QuickLookCoordinator::deleteTemporaryFiles()
{
    for (const QUrl &file : std::as_const(m_tempPhotoURLs)) {
        if (file.isLocalFile())
            ::unlink(localPathBytes(file).constData()); // failures do not matter here
    }
    m_tempPhotoURLs.clear();
}
