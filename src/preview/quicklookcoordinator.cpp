#include "quicklookcoordinator.h"

#include "model/diagnostics.h"
#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "thumbnailprovider.h"
#include "photos/photolibrary.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct WriteResult
{
    QString path;  // empty on failure
    QString error; // the reason on failure
};

// Creates a new file that only its owner may read, under a fresh random name, and writes
// `data` to it. The file is made with mode 0600 and O_EXCL|O_NOFOLLOW in one step, so there is
// no moment in which another user can open it, and a name planted in a shared temporary
// directory (a file or a link) is never written through.
WriteResult writePrivateFile(const QString &directory, const QString &extension, const QByteArray &data)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
        const QString path = QDir(directory).filePath(name);
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {QString(), path + QStringLiteral(": ") + systemErrorText(errno)};
        }
        qsizetype written = 0;
        while (written < data.size()) {
            const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : ENOSPC;
                ::close(fd);
                ::unlink(native.constData()); // a partial photo is of no use to anyone
                return {QString(), path + QStringLiteral(": ") + systemErrorText(error)};
            }
            written += n;
        }
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(native.constData());
            return {QString(), path + QStringLiteral(": ") + systemErrorText(error)};
        }
        return {path, QString()};
    }
    return {QString(), directory + QStringLiteral(": ") + systemErrorText(EEXIST)};
}

} // namespace

QuickLookCoordinator::QuickLookCoordinator(QObject *parent, const QString &temporaryDirectory)
    : QObject(parent), m_temporaryDirectory(temporaryDirectory.isEmpty() ? QDir::tempPath() : temporaryDirectory)
{
}

QuickLookCoordinator::~QuickLookCoordinator()
{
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
    if (!m_panelVisible)
        return {};
    return previewItemAt(panelIndex());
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
    if (!isPhotoAssetURL(url)) {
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
    if (typeIdentifier.contains(QLatin1String("jpeg")))
        return QStringLiteral("jpg");
    if (typeIdentifier.contains(QLatin1String("png")))
        return QStringLiteral("png");
    if (typeIdentifier.contains(QLatin1String("heic")))
        return QStringLiteral("heic");
    return QStringLiteral("jpg");
}

QUrl QuickLookCoordinator::extractPhotoToTemp(const QUrl &url)
{
    const std::optional<QString> identifier = photoAssetIdentifier(url);
    const std::shared_ptr<PhotoLibrary> library = PhotoLibrary::shared();
    if (!identifier || !library)
        return url;
    const QList<PhotoAsset> assets = library->fetchAssets({*identifier});
    if (assets.isEmpty())
        return url;
    const std::optional<PhotoImageData> image = library->requestImageData(assets.first());
    if (!image || image->data.isEmpty())
        return url;

    const WriteResult written = writePrivateFile(m_temporaryDirectory, extensionForTypeIdentifier(image->typeIdentifier), image->data);
    if (written.path.isEmpty()) {
        writeDiagnostic(QStringLiteral("Failed to write temp photo for quicklook: ") + written.error);
        return url;
    }
    return QUrl::fromLocalFile(written.path);
}

void QuickLookCoordinator::deleteTemporaryFiles()
{
    for (const QUrl &file : std::as_const(m_tempPhotoURLs)) {
        if (file.isLocalFile())
            ::unlink(localPathBytes(file).constData()); // failures do not matter here
    }
    m_tempPhotoURLs.clear();
}
