#pragma once

#include "photolibrary.h"

#include <QThreadPool>

#include <mutex>

// One asset of the in-memory library, as a test describes it.
struct MemoryPhotoAsset
{
    QString localIdentifier; // may contain slashes, like "A1B2/L0/001"
    QDateTime creationDate;
    QSize pixelSize;         // taken from `image` when left empty
    QString originalFilename;
    QByteArray data;         // the photo resource's bytes (the file as imported)
    QString typeIdentifier = QStringLiteral("public.jpeg");
    QImage image;            // what image requests deliver
    // Resources reported in front of the photo resource (a paired video, say).
    QList<PhotoAssetResource> extraResources;
    // The photo resource's reported size; `data.size()` when not set. Set `fileSizeUnknown` for
    // a resource whose size the library does not know.
    std::optional<qint64> reportedFileSize;
    bool fileSizeUnknown = false;
    // Only in the cloud: no local data, no image, no image data.
    bool cloudOnly = false;
    // The file the photo is kept in, for tests of assets that share one file.
    std::optional<PhotoFileInfo> file;
    // Why that file cannot be read (a missing original): the asset then has no data, no image
    // and no image data, and fileProblem() tells the reason with `originalFilename` as its path.
    QString fileProblem;

    // An asset whose bytes are `image` encoded in `format` ("PNG", "JPEG", ...).
    static MemoryPhotoAsset fromImage(const QString &localIdentifier, const QImage &image,
                                      const char *format = "PNG");
};

// A photo library held in memory, for tests and for running the application without a real
// library. Behaves like the platform library where callers can tell: callbacks arrive on
// threads of the library's own (unless switched to the calling thread), a deletion's
// completion never arrives on the calling thread, data comes in chunks.
class MemoryPhotoLibrary : public PhotoLibrary
{
public:
    enum class Delivery { OtherThread, CallingThread };

    MemoryPhotoLibrary();
    explicit MemoryPhotoLibrary(QList<MemoryPhotoAsset> assets);
    ~MemoryPhotoLibrary() override;

    // Setup and switches; call them from the thread that uses the library.
    void addAsset(MemoryPhotoAsset asset);
    void setAuthorizationStatus(PhotoAuthorizationStatus status);
    // The status a request yields while the status is still "not determined".
    void setStatusAfterRequest(PhotoAuthorizationStatus status);
    // Every following deletion is refused: with `error`, or with no error of the library's own.
    void refuseDeletions(std::optional<ServiceError> error = std::nullopt);
    void acceptDeletions();
    // Where the callbacks of authorization, data and image requests arrive. Deletion
    // completions always arrive on another thread.
    void setCallbackDelivery(Delivery delivery);
    void setChunkSize(int bytes);
    // Opportunistic image requests first deliver a degraded picture, then the final one.
    void setDeliversDegradedImages(bool degraded);

    // What happened, for tests to check.
    bool contains(const QString &localIdentifier) const;
    QStringList deletedIdentifiers() const;
    int deletionRequestCount() const;
    int authorizationRequestCount() const;

    // PhotoLibrary
    PhotoAuthorizationStatus authorizationStatus() const override;
    void requestAuthorization(std::function<void(PhotoAuthorizationStatus)> handler) override;
    QList<PhotoAsset> fetchAllImages() const override;
    QList<PhotoAsset> fetchAssets(const QStringList &localIdentifiers) const override;
    QList<PhotoAssetResource> resources(const PhotoAsset &asset) const override;
    void requestData(const PhotoAsset &asset, const PhotoAssetResource &resource,
                     std::function<void(const QByteArray &chunk)> onData,
                     std::function<void(std::optional<ServiceError> error)> completion) override;
    void requestImage(const PhotoAsset &asset, QSize targetSize, PhotoContentMode contentMode,
                      const PhotoImageRequestOptions &options,
                      std::function<void(const QImage &image, const PhotoImageResultInfo &info)> handler) override;
    std::optional<PhotoImageData> requestImageData(const PhotoAsset &asset) override;
    std::optional<PhotoFileInfo> fileInfo(const PhotoAsset &asset) const override;
    std::optional<PhotoFileProblem> fileProblem(const PhotoAsset &asset) const override;
    void deleteAssets(const QList<PhotoAsset> &assets,
                      std::function<void(bool success, std::optional<ServiceError> error)> completion) override;

    // The error domain of the library's own errors.
    static QString errorDomain();

private:
    std::optional<MemoryPhotoAsset> find(const QString &localIdentifier) const;
    void deliver(std::function<void()> work, bool forceOtherThread = false);

    mutable std::mutex m_mutex; // deletions complete on a pool thread
    QList<MemoryPhotoAsset> m_assets;
    QStringList m_deleted;
    PhotoAuthorizationStatus m_status = PhotoAuthorizationStatus::Authorized;
    PhotoAuthorizationStatus m_statusAfterRequest = PhotoAuthorizationStatus::Authorized;
    bool m_refuseDeletions = false;
    std::optional<ServiceError> m_deletionError;
    Delivery m_delivery = Delivery::OtherThread;
    int m_chunkSize = 64 * 1024;
    bool m_degradedImages = false;
    int m_deletionRequests = 0;
    int m_authorizationRequests = 0;
    QThreadPool m_pool;
};
