// Scanning the photo library, and the summaries the cards show.

#include "appviewmodel.h"
#include "keepersuggestions.h"

#include "model/photoasseturl.h"
#include "model/platformtexts.h"
#include "photos/photolibrary.h"
#include "photos/photolibraryscanner.h"
#include "photos/shotwelllibrary.h"
#include "store/itemstores.h"

#include <QLocale>

namespace {

bool accessRefused(PhotoAuthorizationStatus status)
{
    return status == PhotoAuthorizationStatus::Restricted || status == PhotoAuthorizationStatus::Denied;
}

// Why the desktop's library cannot be used, and where it was looked for; empty for other
// libraries, which give no reason.
std::pair<QString, QString> refusalDetails(const PhotoLibrary &library)
{
    if (const auto *shotwell = dynamic_cast<const ShotwellLibrary *>(&library))
        return {shotwell->access().reason, shotwell->databasePath()};
    return {};
}

} // namespace

void AppViewModel::startPhotosScanning()
{
    const std::shared_ptr<PhotoLibrary> library = m_stores->library();
    if (!library) {
        setAppError(AppError::unknown(PlatformTexts::libraryRefusedBeforeScan(QString(), QString())));
        return;
    }
    if (accessRefused(library->authorizationStatus())) {
        const auto [reason, path] = refusalDetails(*library);
        setAppError(AppError::unknown(PlatformTexts::libraryRefusedBeforeScan(reason, path)));
        return;
    }

    beginScan();
    setScanSource(tr("Shotwell library"), m_scanMode);

    // The mode is fixed now: switching it while the scan runs does not touch this scan.
    auto task = newScanTask();
    auto scanner = std::make_shared<PhotoLibraryScanner>(m_scanMode, library,
                                                         [task] { return task->cancelled.load(); });
    // Reference folders hold files; the library's photos are kept by the rules alone.
    m_keeperSuggestions->setReferences(ReferenceFolders());
    runScanTask(task, scanner, {photoLibraryPlaceholderURL()}, [library]() -> std::optional<AppError> {
        if (!accessRefused(library->authorizationStatus()))
            return std::nullopt;
        const auto [reason, path] = refusalDetails(*library);
        return AppError::unknown(PlatformTexts::libraryRefusedAfterScan(reason, path));
    });
}

QString AppViewModel::getFileMetadata(const QUrl &url) const
{
    // Files never need the library: their store never opens it.
    return m_stores->storeFor(url)->summary(url, QLocale());
}
