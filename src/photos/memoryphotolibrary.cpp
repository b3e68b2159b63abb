/*
 * Implements PhotoLibrary over a list of assets held in memory, with switches that tests set for
 * authorization, refused deletions, callback thread, chunk size and degraded images. Every lookup
 * goes through find, which copies the matching asset out under m_mutex, so requests work on copies
 * that a concurrent deletion cannot change. Request methods compute their result on the calling
 * thread and pass only the callbacks to deliver, which runs them inline or on m_pool. Deletions
 * always run on the pool.
 */
#include "memoryphotolibrary.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

MemoryPhotoAsset MemoryPhotoAsset::fromImage(const QString &localIdentifier, const QImage &image, const char *format)
{
    MemoryPhotoAsset asset;
    asset.localIdentifier = localIdentifier;
    asset.image = image;
    asset.pixelSize = image.size();
    QBuffer buffer(&asset.data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    const QByteArray kind = QByteArray(format).toLower();
    // "JPEG" or "jpg" gives "public.jpeg"; "PNG" gives "public.png".
    asset.typeIdentifier = kind == "jpeg" || kind == "jpg" ? QStringLiteral("public.jpeg")
                                                           : QStringLiteral("public.") + QString::fromLatin1(kind);
    const QString extension = kind == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(kind);
    // The name comes from the identifier's first component. For example, "A1B2/L0/001" encoded as
    // "JPEG" gets "A1B2.jpg".
    asset.originalFilename = localIdentifier.section(QLatin1Char('/'), 0, 0) + QLatin1Char('.') + extension;
    return asset;
}

namespace {

PhotoAsset describe(const MemoryPhotoAsset &stored)
{
    PhotoAsset asset;
    asset.localIdentifier = stored.localIdentifier;
    asset.creationDate = stored.creationDate;
    // An empty pixelSize (zero or negative width or height) falls back to the image's own size.
    const QSize size = stored.pixelSize.isEmpty() ? stored.image.size() : stored.pixelSize;
    asset.pixelWidth = size.width();
    asset.pixelHeight = size.height();
    return asset;
}

PhotoAssetResource photoResource(const MemoryPhotoAsset &stored)
{
    PhotoAssetResource resource;
    resource.type = PhotoAssetResource::Type::Photo;
    resource.originalFilename = stored.originalFilename;
    // fileSize stays unset when unknown; otherwise it is the reported size or the byte count.
    if (!stored.fileSizeUnknown)
        resource.fileSize = stored.reportedFileSize.value_or(stored.data.size());
    return resource;
}

QImage fitted(const QImage &image, QSize target, PhotoContentMode mode)
{
    // A null image, or an invalid or empty target such as QSize(), is returned unscaled.
    if (image.isNull() || !target.isValid() || target.isEmpty())
        return image;
    // For example, 400x200 into 100x100 gives 100x50 with AspectFit and 200x100 with AspectFill.
    const Qt::AspectRatioMode aspect = mode == PhotoContentMode::AspectFill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
    return image.scaled(target, aspect, Qt::SmoothTransformation);
}

} // namespace

MemoryPhotoLibrary::MemoryPhotoLibrary()
{
    // Callers may block a pool thread on their own thread while another pool thread has to
    // finish a deletion; leave room for that.
    m_pool.setMaxThreadCount(8);
}

// Delegates so that the pool's thread limit is set here too.
MemoryPhotoLibrary::MemoryPhotoLibrary(QList<MemoryPhotoAsset> assets) : MemoryPhotoLibrary()
{
    m_assets = std::move(assets);
}

MemoryPhotoLibrary::~MemoryPhotoLibrary()
{
    // Pooled deletion tasks capture `this`, so they must finish before the members go.
    m_pool.waitForDone();
}

QString MemoryPhotoLibrary::errorDomain()
{
    return QStringLiteral("MemoryPhotoLibrary");
}

void MemoryPhotoLibrary::addAsset(MemoryPhotoAsset asset)
{
    std::lock_guard lock(m_mutex);
    m_assets.append(std::move(asset));
}

void MemoryPhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus status)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
}

void MemoryPhotoLibrary::setStatusAfterRequest(PhotoAuthorizationStatus status)
{
    std::lock_guard lock(m_mutex);
    m_statusAfterRequest = status;
}

void MemoryPhotoLibrary::refuseDeletions(std::optional<ServiceError> error)
{
    std::lock_guard lock(m_mutex);
    m_refuseDeletions = true;
    m_deletionError = std::move(error);
}

void MemoryPhotoLibrary::acceptDeletions()
{
    std::lock_guard lock(m_mutex);
    m_refuseDeletions = false;
    m_deletionError.reset();
}

void MemoryPhotoLibrary::setCallbackDelivery(Delivery delivery)
{
    std::lock_guard lock(m_mutex);
    m_delivery = delivery;
}

void MemoryPhotoLibrary::setChunkSize(int bytes)
{
    std::lock_guard lock(m_mutex);
    // Clamped to at least 1 so that the chunk loop always advances.
    m_chunkSize = qMax(1, bytes);
}

void MemoryPhotoLibrary::setDeliversDegradedImages(bool degraded)
{
    std::lock_guard lock(m_mutex);
    m_degradedImages = degraded;
}

bool MemoryPhotoLibrary::contains(const QString &localIdentifier) const
{
    return find(localIdentifier).has_value();
}

QStringList MemoryPhotoLibrary::deletedIdentifiers() const
{
    std::lock_guard lock(m_mutex);
    return m_deleted;
}

int MemoryPhotoLibrary::deletionRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_deletionRequests;
}

int MemoryPhotoLibrary::authorizationRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_authorizationRequests;
}

// Returns a copy of the first match, so the caller can use it after the lock is released.
std::optional<MemoryPhotoAsset> MemoryPhotoLibrary::find(const QString &localIdentifier) const
{
    std::lock_guard lock(m_mutex);
    for (const MemoryPhotoAsset &asset : m_assets) {
        if (asset.localIdentifier == localIdentifier)
            return asset;
    }
    return std::nullopt;
}

void MemoryPhotoLibrary::deliver(std::function<void()> work, bool forceOtherThread)
{
    Delivery delivery;
    {
        std::lock_guard lock(m_mutex);
        delivery = m_delivery;
    }
    // forceOtherThread overrides CallingThread delivery; deleteAssets uses it.
    if (delivery == Delivery::CallingThread && !forceOtherThread) {
        work();
        return;
    }
    m_pool.start(std::move(work));
}

PhotoAuthorizationStatus MemoryPhotoLibrary::authorizationStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

void MemoryPhotoLibrary::requestAuthorization(std::function<void(PhotoAuthorizationStatus)> handler)
{
    PhotoAuthorizationStatus status;
    {
        std::lock_guard lock(m_mutex);
        // Every request is counted, including those that only report an existing decision.
        ++m_authorizationRequests;
        // Only an undecided user is asked; a decision already made is simply reported.
        if (m_status == PhotoAuthorizationStatus::NotDetermined)
            m_status = m_statusAfterRequest;
        status = m_status;
    }
    deliver([handler = std::move(handler), status] { handler(status); });
}

QList<PhotoAsset> MemoryPhotoLibrary::fetchAllImages() const
{
    std::lock_guard lock(m_mutex);
    QList<PhotoAsset> assets;
    assets.reserve(m_assets.size());
    for (const MemoryPhotoAsset &stored : m_assets)
        assets.append(describe(stored));
    return assets;
}

QList<PhotoAsset> MemoryPhotoLibrary::fetchAssets(const QStringList &localIdentifiers) const
{
    // In the order asked for, once per identifier, like the platform's fetch.
    QList<PhotoAsset> assets;
    // Duplicates are skipped, so ["b","a","b"] yields b, a. Unknown identifiers yield nothing.
    QStringList seen;
    for (const QString &identifier : localIdentifiers) {
        if (seen.contains(identifier))
            continue;
        seen.append(identifier);
        if (const auto stored = find(identifier))
            assets.append(describe(*stored));
    }
    return assets;
}

QList<PhotoAssetResource> MemoryPhotoLibrary::resources(const PhotoAsset &asset) const
{
    const auto stored = find(asset.localIdentifier);
    if (!stored)
        return {};
    // Extra resources come first and the photo resource last. An unknown asset has none.
    QList<PhotoAssetResource> result = stored->extraResources;
    result.append(photoResource(*stored));
    return result;
}

void MemoryPhotoLibrary::requestData(const PhotoAsset &asset, const PhotoAssetResource &resource,
                                     std::function<void(const QByteArray &chunk)> onData,
                                     std::function<void(std::optional<ServiceError> error)> completion)
{
    const auto stored = find(asset.localIdentifier);
    int chunkSize;
    {
        std::lock_guard lock(m_mutex);
        // The chunk size is fixed when the request is made; a later setChunkSize does not change
        // it.
        chunkSize = m_chunkSize;
    }
    std::optional<ServiceError> error;
    QByteArray data;
    // Checked in order: a missing asset gives code 1, cloud-only gives code 2, and a file problem
    // gives code 3 with its own text. A non-photo resource gets no error and no data, so only the
    // completion runs.
    if (!stored)
        error = ServiceError(errorDomain(), 1, QStringLiteral("The asset no longer exists"));
    else if (stored->cloudOnly)
        error = ServiceError(errorDomain(), 2, QStringLiteral("The resource is only available in the cloud"));
    else if (!stored->fileProblem.isEmpty())
        error = ServiceError(errorDomain(), 3, stored->fileProblem);
    else if (resource.type == PhotoAssetResource::Type::Photo)
        data = stored->data;
    deliver([onData = std::move(onData), completion = std::move(completion), error, data, chunkSize] {
        if (!error) {
            // For example, 150 KiB in 64 KiB chunks arrives as 64, 64 and 22 KiB. Empty data or an
            // error sends no chunk.
            for (qsizetype offset = 0; offset < data.size(); offset += chunkSize)
                onData(data.mid(offset, chunkSize));
        }
        completion(error);
    });
}

void MemoryPhotoLibrary::requestImage(const PhotoAsset &asset, QSize targetSize, PhotoContentMode contentMode,
                                      const PhotoImageRequestOptions &options,
                                      std::function<void(const QImage &image, const PhotoImageResultInfo &info)> handler)
{
    const auto stored = find(asset.localIdentifier);
    bool degradedFirst;
    {
        std::lock_guard lock(m_mutex);
        // A degraded picture comes first only when the switch is on and the request is both
        // asynchronous and opportunistic.
        degradedFirst = m_degradedImages && !options.synchronous
                && options.deliveryMode == PhotoImageRequestOptions::DeliveryMode::Opportunistic;
    }
    PhotoImageResultInfo info;
    QImage image;
    // Cloud-only or unreadable assets give a null image marked in the cloud. An unknown asset
    // gives a null image with default info.
    if (stored && (stored->cloudOnly || !stored->fileProblem.isEmpty()))
        info.isInCloud = true;
    else if (stored)
        image = fitted(stored->image, targetSize, contentMode);

    auto work = [handler = std::move(handler), image, info, degradedFirst] {
        if (degradedFirst && !image.isNull()) {
            PhotoImageResultInfo degraded = info;
            degraded.isDegraded = true;
            // A quarter of each side, at least 1 pixel: 10x3 becomes 2x1.
            handler(image.scaled(qMax(1, image.width() / 4), qMax(1, image.height() / 4)), degraded);
        }
        handler(image, info);
    };
    // Synchronous requests run on the caller whatever the delivery setting.
    if (options.synchronous)
        work();
    else
        deliver(std::move(work));
}

std::optional<PhotoImageData> MemoryPhotoLibrary::requestImageData(const PhotoAsset &asset)
{
    const auto stored = find(asset.localIdentifier);
    // An asset with no stored bytes gives nothing as well.
    if (!stored || stored->cloudOnly || !stored->fileProblem.isEmpty() || stored->data.isEmpty())
        return std::nullopt;
    return PhotoImageData{stored->data, stored->typeIdentifier};
}

void MemoryPhotoLibrary::deleteAssets(const QList<PhotoAsset> &assets,
                                      std::function<void(bool success, std::optional<ServiceError> error)> completion)
{
    QStringList identifiers;
    for (const PhotoAsset &asset : assets)
        identifiers.append(asset.localIdentifier);
    {
        std::lock_guard lock(m_mutex);
        // Counted before the decision, so refused requests count too.
        ++m_deletionRequests;
    }
    // The change is applied and reported on a thread of the library's own, like the platform
    // does; a caller that waits for the report on its own thread must not be needed for it.
    deliver([this, identifiers, completion = std::move(completion)] {
        bool success;
        std::optional<ServiceError> error;
        {
            std::lock_guard lock(m_mutex);
            // The refusal switch and its error are read when the task runs, not when the deletion
            // was requested.
            success = !m_refuseDeletions;
            error = m_deletionError;
            if (success) {
                m_assets.removeIf([&](const MemoryPhotoAsset &a) { return identifiers.contains(a.localIdentifier); });
                // Every requested identifier is recorded, including ones that were not in the
                // library.
                m_deleted.append(identifiers);
            }
        }
        // A success never carries an error. A refusal carries the set error, or none.
        completion(success, success ? std::nullopt : error);
    }, true);
}

std::optional<PhotoFileInfo> MemoryPhotoLibrary::fileInfo(const PhotoAsset &asset) const
{
    const std::optional<MemoryPhotoAsset> found = find(asset.localIdentifier);
    return found ? found->file : std::nullopt;
}

std::optional<PhotoFileProblem> MemoryPhotoLibrary::fileProblem(const PhotoAsset &asset) const
{
    const std::optional<MemoryPhotoAsset> found = find(asset.localIdentifier);
    if (!found || found->fileProblem.isEmpty())
        return std::nullopt;
    // The path is originalFilename encoded with QFile::encodeName.
    return PhotoFileProblem{QFile::encodeName(found->originalFilename), found->fileProblem};
}
