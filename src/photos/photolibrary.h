#pragma once

#include "model/serviceerror.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// What the program needs of the user's photo library. Assets are addressed by their local
// identifier (carried in photo asset URLs). A real backend reads the desktop's photo manager;
// the in-memory backend serves tests and development.
//
// Threads: operations may be called from any thread (the library scanner calls them from its
// worker), one at a time per caller. Callbacks may arrive on another thread unless an
// operation says otherwise; callers hand results to their own thread themselves.

enum class PhotoAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3, Limited = 4 };

struct PhotoAsset
{
    QString localIdentifier;
    QDateTime creationDate;   // invalid when unknown
    int pixelWidth = 0;
    int pixelHeight = 0;
    friend bool operator==(const PhotoAsset &, const PhotoAsset &) = default;
};

struct PhotoAssetResource
{
    enum class Type { Photo = 1, Video = 2, Other = 0 };
    Type type = Type::Photo;
    QString originalFilename;
    std::optional<qint64> fileSize; // bytes, when the library knows it
    friend bool operator==(const PhotoAssetResource &, const PhotoAssetResource &) = default;
};

struct PhotoImageRequestOptions
{
    enum class DeliveryMode { Opportunistic = 0, HighQualityFormat = 1, FastFormat = 2 };
    DeliveryMode deliveryMode = DeliveryMode::Opportunistic;
    bool networkAccessAllowed = false;
    bool synchronous = false;
};

enum class PhotoContentMode { AspectFit = 0, AspectFill = 1 };

struct PhotoImageResultInfo
{
    bool isDegraded = false; // a quick lower-quality picture; a final one follows
    bool isInCloud = false;  // the picture needs a download that was not allowed
};

// The file that holds an asset's photo: its identity (device and inode), its path, and what
// tells a changed file from an unchanged one.
struct PhotoFileInfo
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch
    QByteArray path;       // the file's path, raw bytes; empty when the library does not say
    qint64 changedNs = 0;  // inode change time, nanoseconds since the epoch; 0 when unknown
    friend bool operator==(const PhotoFileInfo &, const PhotoFileInfo &) = default;
};

// Why the file of an asset's photo cannot be read on this machine.
struct PhotoFileProblem
{
    QByteArray path; // the path the library names the file by (raw bytes)
    QString reason;  // "No such file or directory" (a disk not plugged in), "not a regular file", ...
    friend bool operator==(const PhotoFileProblem &, const PhotoFileProblem &) = default;
};

struct PhotoImageData
{
    QByteArray data;
    QString typeIdentifier; // e.g. "public.jpeg", "public.heic"
};

class PhotoLibrary
{
public:
    virtual ~PhotoLibrary() = default;

    virtual PhotoAuthorizationStatus authorizationStatus() const = 0;
    // Calls `handler` once with the resulting status.
    virtual void requestAuthorization(std::function<void(PhotoAuthorizationStatus)> handler) = 0;

    // All visible images, in a stable order.
    virtual QList<PhotoAsset> fetchAllImages() const = 0;
    // All visible images for a scan, which must see the whole library or nothing. A library that
    // another program can hold locked (Shotwell while it imports) waits for the lock, calling
    // `waiting` (on this thread) when the wait begins, up to a limit of its own; past the limit
    // it gives nothing and sets `failure` to why.
    virtual QList<PhotoAsset> fetchAllImagesForScan(const std::function<void()> &waiting, QString *failure) const
    {
        Q_UNUSED(waiting);
        Q_UNUSED(failure);
        return fetchAllImages();
    }
    // The assets that still exist for these identifiers; unknown identifiers yield nothing.
    virtual QList<PhotoAsset> fetchAssets(const QStringList &localIdentifiers) const = 0;

    // The asset's resources; the first of type Photo holds the image file as imported.
    virtual QList<PhotoAssetResource> resources(const PhotoAsset &asset) const = 0;

    // Streams a resource's bytes: `onData` with each chunk in order, then `completion` once,
    // with an error when the data could not be read.
    virtual void requestData(const PhotoAsset &asset, const PhotoAssetResource &resource,
                             std::function<void(const QByteArray &chunk)> onData,
                             std::function<void(std::optional<ServiceError> error)> completion) = 0;

    // A picture of the asset for the target size. `handler` may be called twice with
    // opportunistic delivery: first a degraded picture, then the final one. A null image
    // means no picture.
    virtual void requestImage(const PhotoAsset &asset, QSize targetSize, PhotoContentMode contentMode,
                              const PhotoImageRequestOptions &options,
                              std::function<void(const QImage &image, const PhotoImageResultInfo &info)> handler) = 0;

    // The file of the asset's photo, when the library keeps it in a local file it can name.
    virtual std::optional<PhotoFileInfo> fileInfo(const PhotoAsset &asset) const
    {
        Q_UNUSED(asset);
        return std::nullopt;
    }

    // Why the file of the asset's photo cannot be read, for a library that keeps its photos in
    // files it can name; nothing when it can be read, or when the library cannot tell.
    virtual std::optional<PhotoFileProblem> fileProblem(const PhotoAsset &asset) const
    {
        Q_UNUSED(asset);
        return std::nullopt;
    }

    // The asset's full-quality image data, synchronously; nothing when it cannot be read.
    virtual std::optional<PhotoImageData> requestImageData(const PhotoAsset &asset) = 0;

    // Deletes the assets in one change (they go to the library's own trash).
    // `completion` is called once, never on the calling thread, with the success flag and the
    // library's error, if it gave one.
    virtual void deleteAssets(const QList<PhotoAsset> &assets,
                              std::function<void(bool success, std::optional<ServiceError> error)> completion) = 0;
};
