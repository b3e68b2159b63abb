#include "photolibraryscanner.h"

#include "image/featureprint.h"
#include "model/diagnostics.h"
#include "model/photoasseturl.h"
#include "scan/imagehasher.h"

#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QUuid>

#include <cmath>

namespace {

// Waits for a library callback that may come before the request returns, later on another
// thread, or later on this thread's own event loop; the local event loop covers all three.
template<typename T>
class Pending
{
public:
    void deliver(T value)
    {
        QMutexLocker lock(&m_mutex);
        if (m_value)
            return; // only the first answer counts
        m_value = std::move(value);
        if (m_loop)
            QMetaObject::invokeMethod(m_loop.data(), &QEventLoop::quit, Qt::QueuedConnection);
    }

    T wait()
    {
        QMutexLocker lock(&m_mutex);
        if (!m_value) {
            QEventLoop loop;
            m_loop = &loop;
            lock.unlock();
            loop.exec();
            lock.relock();
            m_loop = nullptr;
        }
        return *m_value;
    }

private:
    QMutex m_mutex;
    std::optional<T> m_value;
    QPointer<QEventLoop> m_loop;
};

struct Thumbnail
{
    QImage image;
    bool inCloud = false;
};

} // namespace

PhotoLibraryScanner::PhotoLibraryScanner(ScanMode mode, std::shared_ptr<PhotoLibrary> library,
                                         std::function<bool()> isCancelled, PhotoPrintEngine prints)
    : m_mode(mode), m_library(std::move(library)), m_isCancelled(std::move(isCancelled)), m_prints(std::move(prints))
{
}

QList<DuplicateGroup> PhotoLibraryScanner::run(const QUrl &, const ProgressSink &report, const ScanControl &) const
{
    report(0.0, QStringLiteral("Requesting Photo Library Access..."));
    PhotoAuthorizationStatus status = PhotoAuthorizationStatus::Denied;
    if (m_library) {
        auto pending = std::make_shared<Pending<PhotoAuthorizationStatus>>();
        m_library->requestAuthorization([pending](PhotoAuthorizationStatus s) { pending->deliver(s); });
        status = pending->wait();
    }
    if (status != PhotoAuthorizationStatus::Authorized && status != PhotoAuthorizationStatus::Limited) {
        report(1.0, QStringLiteral("Access Denied"));
        return {};
    }

    report(0.05, QStringLiteral("Fetching assets..."));
    const QList<PhotoAsset> assets = m_library->fetchAllImages();
    if (assets.isEmpty())
        return {};
    return m_mode == ScanMode::Exact ? scanExact(assets, report) : scanSimilar(assets, report);
}

std::optional<qint64> PhotoLibraryScanner::assetSize(const PhotoAsset &asset) const
{
    for (const PhotoAssetResource &resource : m_library->resources(asset)) {
        if (resource.type == PhotoAssetResource::Type::Photo)
            return resource.fileSize;
    }
    return std::nullopt;
}

QList<DuplicateGroup> PhotoLibraryScanner::scanExact(const QList<PhotoAsset> &assets, const ProgressSink &report) const
{
    const qsizetype n = assets.size();

    // Size pass. Sizes keep the order in which they first appear, so results are repeatable.
    QList<qint64> sizeOrder;
    QHash<qint64, QList<PhotoAsset>> bySize;
    for (qsizetype i = 0; i < n; ++i) {
        if (cancelled())
            return {};
        const std::optional<qint64> size = assetSize(assets[i]);
        if (size && *size > 0) {
            auto &list = bySize[*size];
            if (list.isEmpty())
                sizeOrder.append(*size);
            list.append(assets[i]);
        }
        if (i % 100 == 0)
            report(double(i) / double(n) * 0.1 + 0.05, QStringLiteral("Grouping by size: %1/%2").arg(i).arg(n));
    }

    QList<qint64> candidates;
    qsizetype total = 0;
    for (qint64 size : sizeOrder) {
        if (bySize[size].size() >= 2) {
            candidates.append(size);
            total += bySize[size].size();
        }
    }
    if (candidates.isEmpty()) {
        report(1.0, QStringLiteral("Complete"));
        return {};
    }

    // Hash pass: only assets that share their size with another are read.
    QList<DuplicateGroup> groups;
    qsizetype k = 0;
    for (qint64 size : candidates) {
        if (cancelled())
            return {};
        QList<QString> digestOrder;
        QHash<QString, QList<QUrl>> byDigest;
        for (const PhotoAsset &asset : bySize[size]) {
            if (cancelled())
                return {};
            ++k;
            report(double(k) / double(total) * 0.85 + 0.15, QStringLiteral("Hashing asset %1/%2").arg(k).arg(total));
            const std::optional<QString> digest = computeHash(asset);
            if (!digest)
                continue; // unreadable here (e.g. the original is offline); counted all the same
            auto &urls = byDigest[*digest];
            if (urls.isEmpty())
                digestOrder.append(*digest);
            urls.append(buildPhotoURL(asset.localIdentifier));
        }
        for (const QString &digest : digestOrder) {
            if (byDigest[digest].size() >= 2)
                groups.append(DuplicateGroup::make(digest, size, byDigest[digest]));
        }
    }
    report(1.0, QStringLiteral("Complete"));
    return groups;
}

std::optional<QString> PhotoLibraryScanner::computeHash(const PhotoAsset &asset) const
{
    const QList<PhotoAssetResource> resources = m_library->resources(asset);
    const auto photo = std::find_if(resources.begin(), resources.end(), [](const PhotoAssetResource &r) {
        return r.type == PhotoAssetResource::Type::Photo;
    });
    if (photo == resources.end())
        return std::nullopt;

    // Chunks arrive one after another, then the completion; the digest is streamed, so memory
    // stays bounded whatever the original's size.
    struct Digest
    {
        ImageHasher::Sha256 sha;
        bool anyData = false;
    };
    auto digest = std::make_shared<Digest>();
    auto pending = std::make_shared<Pending<std::optional<QString>>>();
    m_library->requestData(
            asset, *photo,
            [digest](const QByteArray &chunk) {
                if (!chunk.isEmpty()) {
                    digest->sha.addData(chunk);
                    digest->anyData = true;
                }
            },
            [digest, pending](std::optional<ServiceError> error) {
                if (error || !digest->anyData)
                    pending->deliver(std::nullopt);
                else
                    pending->deliver(digest->sha.finalHex());
            });
    return pending->wait();
}

QImage PhotoLibraryScanner::thumbnail(const PhotoAsset &asset) const
{
    PhotoImageRequestOptions options;
    options.deliveryMode = PhotoImageRequestOptions::DeliveryMode::FastFormat;
    options.networkAccessAllowed = false;
    options.synchronous = false;
    auto pending = std::make_shared<Pending<Thumbnail>>();
    m_library->requestImage(asset, QSize(thumbnailSide, thumbnailSide), PhotoContentMode::AspectFit, options,
                            [pending](const QImage &image, const PhotoImageResultInfo &info) {
                                pending->deliver(Thumbnail{image, info.isInCloud});
                            });
    const Thumbnail result = pending->wait();
    return result.inCloud ? QImage() : result.image;
}

QList<DuplicateGroup> PhotoLibraryScanner::scanSimilar(const QList<PhotoAsset> &assets,
                                                      const ProgressSink &report) const
{
    struct Printed
    {
        QUrl url;
        std::any print;
        qint64 size;
    };

    // Print pass: every asset is examined, however large the library.
    const qsizetype n = assets.size();
    QList<Printed> prints;
    for (qsizetype i = 0; i < n; ++i) {
        if (cancelled())
            return {};
        const PhotoAsset &asset = assets[i];
        const qint64 size = assetSize(asset).value_or(0);
        report(double(i) / double(n) * 0.4 + 0.05, QStringLiteral("Analyzing visually: %1/%2").arg(i).arg(n));
        const QImage image = thumbnail(asset);
        if (image.isNull())
            continue;
        if (!m_prints.compute)
            continue;
        std::optional<std::any> print = m_prints.compute(image);
        if (!print) {
            writeDiagnostic(QStringLiteral("Failed to compute print for ") + asset.localIdentifier);
            continue;
        }
        prints.append(Printed{buildPhotoURL(asset.localIdentifier), std::move(*print), size});
    }

    // Grouping pass: each seed takes every later print within the threshold that no earlier
    // seed took.
    report(0.5, QStringLiteral("Comparing images..."));
    const qsizetype m = prints.size();
    QList<bool> processed(m, false);
    QList<DuplicateGroup> groups;
    for (qsizetype i = 0; i < m; ++i) {
        if (cancelled())
            return {};
        if (processed[i])
            continue;
        processed[i] = true;
        QList<QUrl> members{prints[i].url};
        for (qsizetype j = i + 1; j < m; ++j) {
            if (processed[j])
                continue;
            const std::optional<double> distance =
                    m_prints.distance ? m_prints.distance(prints[i].print, prints[j].print) : std::nullopt;
            if (distance && !std::isnan(*distance) && *distance <= m_prints.threshold) {
                members.append(prints[j].url);
                processed[j] = true;
            }
        }
        if (members.size() >= 2) {
            const QString key = QStringLiteral("visual-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            groups.append(DuplicateGroup::make(key, prints[i].size, members));
        }
        if (i % 50 == 0)
            report(double(i) / double(m) * 0.5 + 0.5, QStringLiteral("Grouping similar matches..."));
    }
    report(1.0, QStringLiteral("Complete"));
    return groups;
}

PhotoPrintEngine PhotoLibraryScanner::defaultPrints()
{
    return PhotoPrintEngine::make<FeaturePrint>(
            [](const QImage &thumbnail) { return FeaturePrint::compute(thumbnail); },
            [](const FeaturePrint &a, const FeaturePrint &b) -> std::optional<double> { return a.distance(b); },
            FeaturePrint::similarityThreshold);
}
