// Scanning the photo library, and the summaries the cards show.

#include "appviewmodel.h"
#include "filemetadata.h"

#include "model/photoasseturl.h"
#include "photos/photolibrary.h"
#include "photos/photolibraryscanner.h"
#include "photos/shotwelllibrary.h"
#include "scan/asyncscan.h"

#include <QFuture>

namespace {

bool accessRefused(PhotoAuthorizationStatus status)
{
    return status == PhotoAuthorizationStatus::Restricted || status == PhotoAuthorizationStatus::Denied;
}

// Says that access is denied and what to do; for the desktop's library also why, and where
// the library was looked for.
QString refusedBeforeScanMessage(const PhotoLibrary &library)
{
    QString message = AppViewModel::tr(
            "Apple Photos access is denied. Please run the compiled Lumasift.app bundle instead of starting "
            "Lumasift from the command-line build tool, and make sure permission is granted in System Settings.");
    if (const auto *shotwell = dynamic_cast<const ShotwellLibrary *>(&library)) {
        const QString reason = shotwell->access().reason;
        if (!reason.isEmpty())
            message += QLatin1Char(' ') + reason;
        if (!reason.contains(shotwell->databasePath()))
            message += QLatin1Char(' ') + AppViewModel::tr("Library: %1").arg(shotwell->databasePath());
    }
    return message;
}

} // namespace

void AppViewModel::startPhotosScanning()
{
    const std::shared_ptr<PhotoLibrary> library = PhotoLibrary::shared();
    if (accessRefused(library->authorizationStatus())) {
        setAppError(AppError::unknown(refusedBeforeScanMessage(*library)));
        return;
    }

    setState(AppState::scanning());
    setDuplicateCount(0);
    clearSelection();
    setScanProgress(0.0);
    setCurrentFile(QString());
    setAppError(std::nullopt);

    // The mode is fixed now: switching it while the scan runs does not touch this scan.
    auto task = std::make_shared<ScanTask>();
    m_scanTask = task;
    auto scanner = std::make_shared<PhotoLibraryScanner>(m_scanMode, library,
                                                         [task] { return task->cancelled.load(); });
    scan(scanner, photoLibraryPlaceholderURL(), this,
         [this](double fraction, const QString &status) { applyProgress(fraction, status); })
            .then(this, [this, task, library](const QList<DuplicateGroup> &groups) {
                if (task->cancelled)
                    return;
                if (accessRefused(library->authorizationStatus())) {
                    setAppError(AppError::unknown(
                            tr("Apple Photos access was denied. Please run the compiled Lumasift.app bundle and "
                               "grant permission.")));
                    setState(AppState::idle());
                    return;
                }
                setState(AppState::results(groups));
                setDuplicateCount(groups.size());
            });
}

QString AppViewModel::getFileMetadata(const QUrl &url) const
{
    // Files never need the library; asking for it could open the desktop's library for nothing.
    if (!isPhotoAssetURL(url))
        return fileMetadataSummary(url, nullptr);
    const std::shared_ptr<PhotoLibrary> library = PhotoLibrary::shared();
    return fileMetadataSummary(url, library.get());
}
