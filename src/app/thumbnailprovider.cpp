#include "thumbnailprovider.h"

#include "image/imagedecoder.h"
#include "model/photoasseturl.h"
#include "photos/photolibrary.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QMutex>
#include <QPointer>
#include <QQmlEngine>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

const QSize kAssetTargetSize(400, 400);

// What a worker and its response share. The response may be destroyed by the engine while a
// worker still runs (its image went off screen); the worker then finds `response` null.
struct ThumbnailJob
{
    std::atomic<bool> cancelled{false};
    QMutex mutex;
    QQuickImageResponse *response = nullptr;
    QImage image;
    QString error;
};

class ThumbnailResponse : public QQuickImageResponse
{
public:
    explicit ThumbnailResponse(std::shared_ptr<ThumbnailJob> job) : m_job(std::move(job))
    {
        QMutexLocker lock(&m_job->mutex);
        m_job->response = this;
    }
    ~ThumbnailResponse() override
    {
        m_job->cancelled = true;
        QMutexLocker lock(&m_job->mutex);
        m_job->response = nullptr;
    }

    QQuickTextureFactory *textureFactory() const override
    {
        QMutexLocker lock(&m_job->mutex);
        return QQuickTextureFactory::textureFactoryForImage(m_job->image);
    }
    QString errorString() const override
    {
        QMutexLocker lock(&m_job->mutex);
        return m_job->error;
    }
    void cancel() override { m_job->cancelled = true; }

private:
    std::shared_ptr<ThumbnailJob> m_job;
};

// Stores the result and tells the response, on the response's own thread, once.
void finish(const std::shared_ptr<ThumbnailJob> &job, const QImage &image, const QString &error)
{
    QMutexLocker lock(&job->mutex);
    if (!job->response)
        return;
    job->image = image;
    job->error = image.isNull() && error.isEmpty() ? QStringLiteral("Unable to load") : (image.isNull() ? error : QString());
    QQuickImageResponse *response = job->response;
    job->response = nullptr; // a second answer (a late library callback) is not passed on
    // Queued: a response deleted meanwhile never receives it.
    QMetaObject::invokeMethod(response, &QQuickImageResponse::finished, Qt::QueuedConnection);
}

void requestAsset(const std::shared_ptr<ThumbnailJob> &job, const QUrl &url, ThumbnailProvider::Quality quality)
{
    const std::optional<QString> identifier = photoAssetIdentifier(url);
    if (!identifier) {
        finish(job, {}, QStringLiteral("The photo has no identifier"));
        return;
    }
    // The photo library is used on the UI thread only.
    QMetaObject::invokeMethod(qApp, [job, identifier = *identifier, quality] {
        if (job->cancelled) {
            finish(job, {}, QStringLiteral("Cancelled"));
            return;
        }
        const std::shared_ptr<PhotoLibrary> library = PhotoLibrary::shared();
        const QList<PhotoAsset> assets = library ? library->fetchAssets({identifier}) : QList<PhotoAsset>();
        if (assets.isEmpty()) {
            finish(job, {}, QStringLiteral("The photo is no longer in the library"));
            return;
        }
        PhotoImageRequestOptions options;
        options.networkAccessAllowed = true;
        options.deliveryMode = quality == ThumbnailProvider::Quality::Quick ? PhotoImageRequestOptions::DeliveryMode::FastFormat
                                                                             : PhotoImageRequestOptions::DeliveryMode::HighQualityFormat;
        library->requestImage(assets.first(), kAssetTargetSize, PhotoContentMode::AspectFill, options,
                              [job, quality](const QImage &image, const PhotoImageResultInfo &info) {
                                  // A degraded answer of a final request waits for the final one.
                                  if (info.isDegraded && quality == ThumbnailProvider::Quality::Final)
                                      return;
                                  finish(job, image, QStringLiteral("The library gave no picture"));
                              });
    });
}

} // namespace

ThumbnailProvider::ThumbnailProvider()
{
    // Decoding is bound by the processor; more threads than cores only add memory.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
}

ThumbnailProvider::~ThumbnailProvider()
{
    m_pool.clear();
    m_pool.waitForDone();
}

QString ThumbnailProvider::idFor(const QUrl &url, Quality quality)
{
    // Base64url keeps the id free of characters that a URL would decode or split on.
    const QByteArray encoded = url.toEncoded().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return (quality == Quality::Quick ? QStringLiteral("quick/") : QStringLiteral("final/")) + QString::fromLatin1(encoded);
}

QQuickImageResponse *ThumbnailProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto job = std::make_shared<ThumbnailJob>();
    auto *response = new ThumbnailResponse(job);

    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const Quality quality = id.startsWith(QLatin1String("quick/")) ? Quality::Quick : Quality::Final;
    const QUrl url = QUrl::fromEncoded(QByteArray::fromBase64(id.mid(slash + 1).toLatin1(), QByteArray::Base64UrlEncoding));

    if (slash < 0 || url.isEmpty()) {
        finish(job, {}, QStringLiteral("Not a thumbnail source"));
    } else if (isPhotoAssetURL(url)) {
        requestAsset(job, url, quality);
    } else if (quality == Quality::Quick) {
        finish(job, {}, QStringLiteral("A file has no quick picture"));
    } else {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
        const QSize box = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : kAssetTargetSize;
        m_pool.start([job, path, box] {
            if (job->cancelled) {
                finish(job, {}, QStringLiteral("Cancelled"));
                return;
            }
            QString error;
            const QImage image = decodeFile(path, box, &error);
            finish(job, image, error);
        });
    }
    return response;
}

QImage ThumbnailProvider::decodeFile(const QString &path, QSize box, QString *error)
{
    // The shared decoder fits an image inside a size; a thumbnail covers its box instead, so
    // the size to fit into is worked out from the picture's own proportions, read from the
    // header alone.
    QSize fit = box;
    QImageReader header(path);
    QSize shown = header.size();
    if (shown.isValid() && box.isValid() && !box.isEmpty()) {
        if (header.transformation() & QImageIOHandler::TransformationRotate90)
            shown.transpose();
        const double scale = std::min(1.0, std::max(double(box.width()) / shown.width(), double(box.height()) / shown.height()));
        fit = QSize(std::max(1, int(std::ceil(shown.width() * scale))), std::max(1, int(std::ceil(shown.height() * scale))));
    }
    const QImage image = ImageDecoder::decode(path, fit);
    if (image.isNull() && error)
        *error = QStringLiteral("Unable to load");
    return image;
}

namespace {

void ensureProvider(QQmlEngine *engine)
{
    if (engine && !engine->imageProvider(QStringLiteral("thumbnail")))
        engine->addImageProvider(QStringLiteral("thumbnail"), new ThumbnailProvider);
}

} // namespace

ThumbnailSources *ThumbnailSources::create(QQmlEngine *engine, QJSEngine *)
{
    ensureProvider(engine);
    return new ThumbnailSources;
}

QUrl ThumbnailSources::source(const QUrl &url) const
{
    ensureProvider(qmlEngine(this));
    if (url.isEmpty())
        return {};
    return QUrl(QStringLiteral("image://thumbnail/") + ThumbnailProvider::idFor(url, ThumbnailProvider::Quality::Final));
}

QUrl ThumbnailSources::quickSource(const QUrl &url) const
{
    ensureProvider(qmlEngine(this));
    if (!isPhotoAssetURL(url))
        return {};
    return QUrl(QStringLiteral("image://thumbnail/") + ThumbnailProvider::idFor(url, ThumbnailProvider::Quality::Quick));
}
