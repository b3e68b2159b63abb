#pragma once

#include "photolibrary.h"

#include <QHash>
#include <QMutex>

#include <functional>
#include <memory>

namespace ShotwellSql {
class Connection;
}

// The photo library kept by Shotwell, the GNOME photo manager: its SQLite database (read
// through parameterised queries only) and its thumbnail cache.
//
// Assets are Shotwell's visible photos; an asset's identifier is Shotwell's own name for the
// photo ("thumb" + the id in 16 hex digits). A photo whose file is gone stays listed but has
// no data and no picture, like an asset kept only in cloud storage; fileProblem() says why.
//
// Originals are read the way a folder scan reads the files it walked: by the bytes of their
// stored path (not always UTF-8), at their real path (links on the way resolved), only when
// that is a regular file, opened without following a link or waiting on a FIFO and checked to
// be the file that was looked at. A row naming a FIFO, a device or a link to one is refused.
//
// Deleting moves photos to Shotwell's Trash the way Shotwell does it itself, in one
// transaction, after copying the database beside itself. Nothing is written while Shotwell
// runs: it keeps rows in memory and would write its own state back over ours.
//
// Every operation may be called from any thread; the connection is shared under a lock.
class ShotwellLibrary : public PhotoLibrary
{
public:
    // How far the library can be used, and why not further.
    struct Access
    {
        PhotoAuthorizationStatus status = PhotoAuthorizationStatus::Restricted;
        QString reason; // empty when fully authorized
    };

    // The newest Shotwell database layout this backend knows.
    static constexpr int newestSchemaVersion = 24;
    // How long a write waits for another writer to finish.
    static constexpr int defaultBusyTimeoutMs = 5000;
    // How long a scan waits for Shotwell to let go of its database (an import holds it locked)
    // before it gives up and says Shotwell is busy.
    static constexpr int defaultLockWaitMs = 120'000;

    // `$XDG_DATA_HOME/shotwell/data/photo.db` and `$XDG_CACHE_HOME/shotwell/thumbs`.
    static QString defaultDatabasePath();
    static QString defaultThumbnailDirectory();
    // Whether a `shotwell` process of this user is running (read from /proc).
    static bool shotwellProcessRunning();

    explicit ShotwellLibrary(QString databasePath = defaultDatabasePath(),
                             QString thumbnailDirectory = defaultThumbnailDirectory());
    ~ShotwellLibrary() override;

    const QString &databasePath() const { return m_databasePath; }
    // Replaces the check for a running Shotwell (tests; the application may add a bus check).
    void setRunningCheck(std::function<bool()> check);
    void setBusyTimeout(int milliseconds) { m_busyTimeoutMs = milliseconds; }
    void setLockWait(int milliseconds) { m_lockWaitMs = milliseconds; }

    Access access() const;
    // Where the backup copy goes before the first write of a deletion.
    QString backupPath() const;

    PhotoAuthorizationStatus authorizationStatus() const override;
    void requestAuthorization(std::function<void(PhotoAuthorizationStatus)> handler) override;
    QList<PhotoAsset> fetchAllImages() const override;
    QList<PhotoAsset> fetchAllImagesForScan(const std::function<void()> &waiting, QString *failure) const override;
    std::optional<PhotoFileProblem> fileProblem(const PhotoAsset &asset) const override;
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
    void deleteAssets(const QList<PhotoAsset> &assets,
                      std::function<void(bool success, std::optional<ServiceError> error)> completion) override;

    // Shotwell's name for a photo id and back; nothing for a name that is not a photo's.
    static QString identifierForPhotoId(qint64 id);
    static std::optional<qint64> photoIdForIdentifier(const QString &identifier);

    // Runs the deletion on the calling thread; deleteAssets() runs it on a worker.
    std::optional<ServiceError> trashPhotos(const QList<qint64> &photoIds);

private:
    struct Row
    {
        qint64 id = 0;
        QByteArray path; // as Shotwell stored it: the file system's bytes, not always UTF-8
        int width = 0;
        int height = 0;
        int orientation = 1;
        qint64 filesize = 0;
        qint64 timestamp = 0;
        qint64 exposureTime = 0;
        qint64 timeCreated = 0;
    };

    // The row of a photo: from the last fetch of all images when it is there (a scan reads the
    // database once, and sees one state of it), else from the database.
    std::optional<Row> row(qint64 id) const;
    // Every visible row, or nothing when the database could not be read; `busy` tells a lock.
    std::optional<QList<Row>> visibleRows(bool *busy) const;
    static PhotoAsset assetFor(const Row &row);
    QImage cachedThumbnail(const Row &row, QSize targetSize) const;
    // Opens the shared read-only connection if needed; call with m_mutex held.
    bool ensureOpen() const;

    QString m_databasePath;
    QString m_thumbnailDirectory;
    std::function<bool()> m_runningCheck;
    int m_busyTimeoutMs = defaultBusyTimeoutMs;
    int m_lockWaitMs = defaultLockWaitMs;
    mutable QMutex m_mutex;
    mutable std::unique_ptr<ShotwellSql::Connection> m_connection;
    mutable QHash<qint64, Row> m_fetched; // the rows of the last fetch of all images
};

// The library the application uses when nothing else was set.
std::shared_ptr<PhotoLibrary> defaultPhotoLibrary();
