#include "filedeleter.h"

#include "systemfiles.h"
#include "trash.h"

#include "model/photoasseturl.h"
#include "model/platformtexts.h"
#include "photos/photolibrary.h"

#include <QFile>
#include <QSemaphore>

#include <memory>

namespace {

// A file URL's path; a URL without a scheme names a path as well.
QString localPath(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

// Shared by the library's completion report and the thread that waits for it. The report
// writes the error before it releases `done`; the waiter reads it only after acquiring.
struct ErrorContainer
{
    std::optional<ServiceError> error;
    QSemaphore done;
};

// Deletes the assets that still exist in one change; false when none exists.
bool deleteLibraryAssets(const QStringList &identifiers)
{
    const std::shared_ptr<PhotoLibrary> library = PhotoLibrary::shared();
    const QList<PhotoAsset> assets = library->fetchAssets(identifiers);
    if (assets.isEmpty())
        return false;

    auto container = std::make_shared<ErrorContainer>();
    library->deleteAssets(assets, [container](bool success, std::optional<ServiceError> error) {
        if (!success) {
            container->error = error ? *error
                                     : ServiceError(FileDeleter::errorDomain(), FileDeleter::DeletionRejected,
                                                    QStringLiteral("Deletion rejected"));
        }
        container->done.release();
    });
    // The library reports from a thread of its own, so waiting here cannot starve it. The
    // user may be asked to confirm, so there is no time limit.
    container->done.acquire();
    if (container->error)
        throw *container->error;
    return true;
}

} // namespace

namespace FileDeleter {

QString errorDomain()
{
    return QStringLiteral("FileDeleter");
}

DeletionResult deleteFiles(const QList<QUrl> &urls)
{
    DeletionResult result;
    QStringList identifiers;
    QList<QUrl> assetURLs;
    QList<QUrl> fileURLs;
    for (const QUrl &url : urls) {
        if (isPhotoAssetURL(url)) {
            // An asset URL without an identifier names nothing; it is left out of the result.
            const std::optional<QString> identifier = url.isValid() ? photoAssetIdentifier(url) : std::nullopt;
            if (identifier) {
                identifiers.append(*identifier);
                assetURLs.append(url);
            }
        } else {
            fileURLs.append(url);
        }
    }

    if (!identifiers.isEmpty()) {
        bool deleted = false;
        try {
            deleted = deleteLibraryAssets(identifiers);
        } catch (const ServiceError &error) {
            throw BatchError(error, result);
        }
        // Once the library accepted the change, every asset URL of the call counts as
        // deleted, also one whose asset was already gone.
        if (deleted) {
            for (const QUrl &url : assetURLs)
                result.insert(url, url);
        }
    }

    for (const QUrl &url : fileURLs) {
        try {
            result.insert(url, QUrl::fromLocalFile(Trash::moveToTrash(localPath(url))));
        } catch (const ServiceError &error) {
            // What was removed before stays removed; the caller learns of it with the error.
            throw BatchError(error, result);
        }
    }
    return result;
}

QUrl deleteFile(const QUrl &url)
{
    const DeletionResult result = deleteFiles({url});
    const auto found = result.constFind(url);
    if (found == result.cend())
        throw ServiceError(errorDomain(), NoTrashedURL, QStringLiteral("Deletion failed to return trashed URL"));
    return *found;
}

void restoreFile(const QUrl &from, const QUrl &to)
{
    if (isPhotoAssetURL(to)) {
        throw ServiceError(errorDomain(), CannotRestorePhotosAsset,
                           PlatformTexts::libraryRestoreNotPossible());
    }
    const QByteArray target = SystemFiles::absolutePath(QFile::encodeName(localPath(to)));
    const QByteArray folder = target.left(qMax<qsizetype>(1, target.lastIndexOf('/')));
    if (!SystemFiles::exists(folder))
        SystemFiles::makeDirectories(folder, 0777);
    Trash::restore(localPath(from), localPath(to));
}

} // namespace FileDeleter
