#include "librarystore.h"

#include "itemsummary.h"

#include "image/imageformat.h"
#include "image/photometadata.h"
#include "model/diagnostics.h"
#include "model/photoasseturl.h"
#include "model/platformtexts.h"
#include "photos/photolibrary.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QSize kPictureTargetSize(400, 400);

std::optional<PhotoAsset> assetOf(const QUrl &url, const PhotoLibrary *library)
{
    const std::optional<QString> identifier = photoAssetIdentifier(url);
    if (!identifier || !library)
        return std::nullopt;
    const QList<PhotoAsset> assets = library->fetchAssets({*identifier});
    if (assets.isEmpty())
        return std::nullopt;
    return assets.first();
}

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

// Shared by the library's completion report and the thread that waits for it. The report
// writes the error before it releases `done`; the waiter reads it only after acquiring.
struct ChangeReport
{
    std::optional<ServiceError> error;
    QSemaphore done;
};

} // namespace

QString LibraryStore::extensionForTypeIdentifier(const QString &typeIdentifier)
{
    if (typeIdentifier.contains(QLatin1String("jpeg")))
        return QStringLiteral("jpg");
    if (typeIdentifier.contains(QLatin1String("png")))
        return QStringLiteral("png");
    if (typeIdentifier.contains(QLatin1String("heic")))
        return QStringLiteral("heic");
    return QStringLiteral("jpg");
}

LibraryStore::LibraryStore(LibraryOpener open) : m_open(std::move(open))
{
}

std::shared_ptr<PhotoLibrary> LibraryStore::library() const
{
    std::lock_guard lock(m_mutex);
    if (!m_opened) {
        m_opened = true;
        if (m_open)
            m_library = m_open();
    }
    return m_library;
}

void LibraryStore::setLibrary(std::shared_ptr<PhotoLibrary> library)
{
    std::lock_guard lock(m_mutex);
    m_library = std::move(library);
    m_opened = true;
}

KeeperFacts LibraryStore::facts(const QUrl &url, KeeperRead read) const
{
    return readKeeperFacts(url, library().get(), read);
}

ItemStore::Details LibraryStore::details(const QUrl &url) const
{
    Details details;
    const std::shared_ptr<PhotoLibrary> lib = library();
    details.facts = readKeeperFacts(url, lib.get(), KeeperRead::Headers);
    const std::optional<PhotoAsset> asset = assetOf(url, lib.get());
    if (!asset)
        return details;
    // The library knows neither format nor camera; its original file does.
    std::optional<PhotoImageData> original = lib->requestImageData(*asset);
    if (!original)
        return details;
    QBuffer buffer(&original->data);
    if (buffer.open(QIODevice::ReadOnly))
        details.format = ImageFormat::displayName(ImageFormat::sniff(&buffer));
    const PhotoMetadata metadata = PhotoMetadata::fromData(original->data);
    if (metadata.taken.isValid())
        details.facts.taken = metadata.taken;
    details.camera = metadata.camera;
    return details;
}

QString LibraryStore::name(const QUrl &url) const
{
    const std::shared_ptr<PhotoLibrary> lib = library();
    const std::optional<PhotoAsset> asset = assetOf(url, lib.get());
    if (!asset)
        return {};
    for (const PhotoAssetResource &resource : lib->resources(*asset)) {
        if (resource.type == PhotoAssetResource::Type::Photo)
            return resource.originalFilename;
    }
    return {};
}

QString LibraryStore::summary(const QUrl &url, const QLocale &locale) const
{
    // A URL without an identifier needs no library to be described.
    if (!photoAssetIdentifier(url))
        return assetSummary(url, nullptr, locale);
    return assetSummary(url, library().get(), locale);
}

void LibraryStore::picture(const QUrl &url, QSize box, PictureQuality quality, PictureHandler handler) const
{
    // Cards get the library's one picture size and cut it themselves; a final picture asked for
    // larger than that (a comparison zoomed in) is made at its size, from the original.
    const QSize target = quality == PictureQuality::Final && box.isValid()
                    && (box.width() > kPictureTargetSize.width() || box.height() > kPictureTargetSize.height())
            ? box
            : kPictureTargetSize;
    if (!photoAssetIdentifier(url)) {
        handler({}, QStringLiteral("The photo has no identifier"));
        return;
    }
    const std::shared_ptr<PhotoLibrary> lib = library();
    const std::optional<PhotoAsset> asset = assetOf(url, lib.get());
    if (!asset) {
        handler({}, QStringLiteral("The photo is no longer in the library"));
        return;
    }
    PhotoImageRequestOptions options;
    options.networkAccessAllowed = true;
    options.deliveryMode = quality == PictureQuality::Quick ? PhotoImageRequestOptions::DeliveryMode::FastFormat
                                                            : PhotoImageRequestOptions::DeliveryMode::HighQualityFormat;
    // The library is kept alive by the handler: an answer from its own thread may come late.
    lib->requestImage(*asset, target, PhotoContentMode::AspectFill, options,
                      [handler = std::move(handler), quality, lib](const QImage &image, const PhotoImageResultInfo &info) {
                          // A degraded answer to a final request waits for the final one.
                          if (info.isDegraded && quality == PictureQuality::Final)
                              return;
                          handler(image, image.isNull() ? QStringLiteral("The library gave no picture") : QString());
                      });
}

ItemStore::PreviewFile LibraryStore::previewFile(const QUrl &url, const QString &directory) const
{
    const std::shared_ptr<PhotoLibrary> lib = library();
    const std::optional<PhotoAsset> asset = assetOf(url, lib.get());
    if (!asset)
        return {url, false, QString()};
    const std::optional<PhotoImageData> image = lib->requestImageData(*asset);
    if (!image || image->data.isEmpty())
        return {url, false, QString()};
    const WriteResult written = writePrivateFile(directory, extensionForTypeIdentifier(image->typeIdentifier), image->data);
    if (written.path.isEmpty())
        return {url, false, written.error};
    return {QUrl::fromLocalFile(written.path), true, QString()};
}

FileDeleter::DeletionResult LibraryStore::trash(const QList<QUrl> &urls) const
{
    FileDeleter::DeletionResult result;
    QStringList identifiers;
    QList<QUrl> named;
    for (const QUrl &url : urls) {
        // A URL without an identifier names nothing; it is left out of the result.
        const std::optional<QString> identifier = url.isValid() ? photoAssetIdentifier(url) : std::nullopt;
        if (identifier) {
            identifiers.append(*identifier);
            named.append(url);
        }
    }
    if (identifiers.isEmpty())
        return result;

    const std::shared_ptr<PhotoLibrary> lib = library();
    const QList<PhotoAsset> assets = lib ? lib->fetchAssets(identifiers) : QList<PhotoAsset>();
    if (assets.isEmpty())
        return result;

    auto report = std::make_shared<ChangeReport>();
    lib->deleteAssets(assets, [report](bool success, std::optional<ServiceError> error) {
        if (!success) {
            report->error = error ? *error
                                  : ServiceError(FileDeleter::errorDomain(), FileDeleter::DeletionRejected,
                                                 QStringLiteral("Deletion rejected"));
        }
        report->done.release();
    });
    // The library reports from a thread of its own, so waiting here cannot starve it. The user
    // may be asked to confirm, so there is no time limit.
    report->done.acquire();
    if (report->error)
        throw FileDeleter::BatchError(*report->error, result);
    // Once the library accepted the change, every named URL counts as deleted, also one whose
    // photo was already gone.
    for (const QUrl &url : std::as_const(named))
        result.insert(url, url);
    return result;
}

void LibraryStore::restore(const QUrl &trashed, const QUrl &original) const
{
    Q_UNUSED(trashed);
    Q_UNUSED(original);
    throw ServiceError(FileDeleter::errorDomain(), FileDeleter::CannotRestorePhotosAsset,
                       PlatformTexts::libraryRestoreNotPossible());
}
