#include "photolibraryscanner.h"

#include "image/featureprint.h"
#include "model/diagnostics.h"
#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "scan/imagehasher.h"
#include "scan/imagesource.h"
#include "scan/printcache.h"
#include "scan/similaritygrouper.h"

#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QUuid>

#include <cmath>
#include <set>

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

QList<DuplicateGroup> PhotoLibraryScanner::run(const QUrl &, const ProgressSink &report, const ScanControl &outer) const
{
    // The scanner's own flag and the caller's both stop the scan.
    ScanControl control = outer;
    control.isCancelled = [this, &outer] { return (m_isCancelled && m_isCancelled()) || outer.cancelled(); };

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
    // The scan sees the whole library or nothing: while another program holds the library
    // locked the fetch waits, and a wait past the library's limit fails the scan, which then
    // says so instead of handing back what it had read as if that were all.
    QString failure;
    const QList<PhotoAsset> fetched = m_library->fetchAllImagesForScan(
            [&report] { report(0.05, QStringLiteral("Waiting for Shotwell\u2026")); }, &failure);
    if (!failure.isEmpty()) {
        if (outer.onFailed)
            outer.onFailed(failure);
        return {};
    }
    const QList<PhotoAsset> assets = withoutRepeatedFiles(fetched, control);
    if (assets.isEmpty()) {
        control.compared(0);
        return {};
    }
    return m_mode == ScanMode::Exact ? scanExact(assets, report, control) : scanSimilar(assets, report, control);
}

QList<PhotoAsset> PhotoLibraryScanner::withoutRepeatedFiles(const QList<PhotoAsset> &assets, const ScanControl &control) const
{
    // Two assets whose files are one file (a hard link, the same file imported twice through
    // two paths) are not copies of each other: deleting the "copy" would delete the only file.
    // A photo whose file cannot be read (its disk unplugged) is left out, and told as such.
    std::set<std::pair<quint64, quint64>> seen;
    QList<PhotoAsset> kept;
    kept.reserve(assets.size());
    for (const PhotoAsset &asset : assets) {
        const std::optional<PhotoFileInfo> info = m_library->fileInfo(asset);
        if (!info) {
            if (const std::optional<PhotoFileProblem> problem = m_library->fileProblem(asset)) {
                control.problem(escapedPath(problem->path), problem->reason);
                continue;
            }
        }
        if (info && info->inode != 0 && !seen.insert({info->device, info->inode}).second)
            continue;
        kept.append(asset);
    }
    return kept;
}

QString PhotoLibraryScanner::photoName(const PhotoAsset &asset) const
{
    for (const PhotoAssetResource &resource : m_library->resources(asset)) {
        if (resource.type == PhotoAssetResource::Type::Photo && !resource.originalFilename.isEmpty())
            return resource.originalFilename;
    }
    return asset.localIdentifier;
}

std::optional<qint64> PhotoLibraryScanner::assetSize(const PhotoAsset &asset) const
{
    for (const PhotoAssetResource &resource : m_library->resources(asset)) {
        if (resource.type == PhotoAssetResource::Type::Photo)
            return resource.fileSize;
    }
    return std::nullopt;
}

QList<DuplicateGroup> PhotoLibraryScanner::scanExact(const QList<PhotoAsset> &assets, const ProgressSink &report,
                                                    const ScanControl &control) const
{
    const qsizetype n = assets.size();

    // Size pass. Sizes keep the order in which they first appear, so results are repeatable.
    QList<qint64> sizeOrder;
    QHash<qint64, QList<PhotoAsset>> bySize;
    for (qsizetype i = 0; i < n; ++i) {
        if (control.cancelled())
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

    if (control.cancelled())
        return {};
    control.compared(n);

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
        if (control.cancelled())
            return {};
        QList<QString> digestOrder;
        QHash<QString, QList<QUrl>> byDigest;
        for (const PhotoAsset &asset : bySize[size]) {
            if (control.cancelled())
                return {};
            ++k;
            report(double(k) / double(total) * 0.85 + 0.15, QStringLiteral("Hashing asset %1/%2").arg(k).arg(total));
            QString error;
            const std::optional<QString> digest = computeHash(asset, &error);
            if (!digest) {
                // Unreadable here; counted all the same, and told when the library says why.
                if (!error.isEmpty())
                    control.problem(asset.localIdentifier, error);
                continue;
            }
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

std::optional<QString> PhotoLibraryScanner::computeHash(const PhotoAsset &asset, QString *error) const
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
    // The digest, or why there is none (empty when the library gave no reason).
    using Outcome = std::pair<std::optional<QString>, QString>;
    auto pending = std::make_shared<Pending<Outcome>>();
    m_library->requestData(
            asset, *photo,
            [digest](const QByteArray &chunk) {
                if (!chunk.isEmpty()) {
                    digest->sha.addData(chunk);
                    digest->anyData = true;
                }
            },
            [digest, pending](std::optional<ServiceError> error) {
                if (error)
                    pending->deliver(Outcome{std::nullopt, error->description()});
                else if (!digest->anyData)
                    pending->deliver(Outcome{std::nullopt, QString()});
                else
                    pending->deliver(Outcome{digest->sha.finalHex(), QString()});
            });
    const Outcome outcome = pending->wait();
    if (error)
        *error = outcome.second;
    return outcome.first;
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

// The library's photos as a similarity scan sees them: a small thumbnail each, printed, and
// the print kept in the cache under the photo's identifier with its file's path, size and times.
class LibraryImageSource : public ImageSource
{
public:
    LibraryImageSource(const PhotoLibraryScanner &scanner, const QList<PhotoAsset> &assets, PrintCache *cache)
        : m_scanner(scanner), m_assets(assets), m_cache(cache)
    {
    }

    qsizetype count() const override { return m_assets.size(); }

    Outcome print(qsizetype index) const override
    {
        const PhotoAsset &asset = m_assets.at(index);
        const qint64 size = m_scanner.assetSize(asset).value_or(0);
        const QUrl url = buildPhotoURL(asset.localIdentifier);
        std::optional<PrintCache::PhotoKey> key;
        if (m_cache) {
            if (const std::optional<PhotoFileInfo> info = m_scanner.m_library->fileInfo(asset))
                key = PrintCache::PhotoKey{asset.localIdentifier, info->path, info->size, info->modifiedNs,
                                           info->changedNs};
        }
        if (key) {
            if (std::optional<FeaturePrint> print = m_cache->find(*key))
                return {PrintedImage{url, std::move(*print), size}, {}};
        }
        const QImage image = m_scanner.thumbnail(asset);
        if (image.isNull() || !m_scanner.m_prints.compute)
            return {};
        std::optional<FeaturePrint> print = m_scanner.m_prints.compute(image);
        if (!print)
            return {std::nullopt, QStringLiteral("no print could be made of its picture")};
        if (key)
            m_cache->store(*key, *print);
        return {PrintedImage{url, std::move(*print), size}, {}};
    }

private:
    const PhotoLibraryScanner &m_scanner;
    const QList<PhotoAsset> &m_assets;
    PrintCache *m_cache;
};

QList<DuplicateGroup> PhotoLibraryScanner::scanSimilar(const QList<PhotoAsset> &assets, const ProgressSink &report,
                                                      const ScanControl &control) const
{
    // Print pass: every asset is examined, however large the library.
    const qsizetype n = assets.size();
    std::unique_ptr<PrintCache> cache;
    if (m_useCache) {
        cache = std::make_unique<PrintCache>();
        if (!cache->isUsable())
            cache.reset();
    }
    const LibraryImageSource source(*this, assets, cache.get());
    PrintPass::Hooks hooks;
    hooks.before = [&](qsizetype i) {
        report(double(i) / double(n) * 0.4 + 0.05, QStringLiteral("Analyzing visually: %1/%2").arg(i).arg(n));
    };
    hooks.after = [&](qsizetype k, const ImageSource::Outcome &outcome) {
        if (!outcome.image && !outcome.error.isEmpty())
            control.problem(photoName(assets.at(k)), outcome.error);
        else if (outcome.image && !outcome.image->print.isComparable())
            control.problem(photoName(assets.at(k)), FeaturePrint::tooPlainText());
    };
    const std::optional<QList<PrintedImage>> prints = PrintPass::run(source, hooks, control, m_workers);
    if (cache)
        cache->flush();
    if (!prints)
        return {};
    control.compared(std::count_if(prints->cbegin(), prints->cend(), [](const PrintedImage &p) { return p.print.isComparable(); }));

    // Grouping pass: each seed takes every later print within the threshold that no earlier
    // seed took. A group carries its seed's size.
    GroupingRules rules;
    rules.threshold = m_prints.threshold;
    rules.keyPrefix = QStringLiteral("visual-");
    rules.groupSize = [](const QList<const PrintedImage *> &members) { return members.first()->size; };
    rules.started = [&](qsizetype) { report(0.5, QStringLiteral("Comparing images...")); };
    rules.seedDone = [&](qsizetype seed, qsizetype, qsizetype m) {
        if (seed % 50 == 0)
            report(double(seed) / double(m) * 0.5 + 0.5, QStringLiteral("Grouping similar matches..."));
    };
    const std::optional<QList<DuplicateGroup>> groups = SimilarityGrouper::group(*prints, rules, control, m_workers);
    if (!groups)
        return {};
    report(1.0, QStringLiteral("Complete"));
    return *groups;
}

PhotoPrintEngine PhotoLibraryScanner::defaultPrints()
{
    return PhotoPrintEngine{[](const QImage &thumbnail) { return FeaturePrint::compute(thumbnail); },
                            FeaturePrint::similarityThreshold};
}
