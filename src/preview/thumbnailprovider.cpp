#include "thumbnailprovider.h"

#include "store/filestore.h"
#include "store/itemstores.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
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

// Runs on a worker of the provider's pool: the library's row lookups and all decoding stay off
// the UI thread. The answer may come from this worker or from a thread of the library's own;
// finish() hands it to the response either way.
void requestPicture(const ItemStores &stores, const std::shared_ptr<ThumbnailJob> &job, const QUrl &url,
                    ThumbnailProvider::Quality quality, QSize box, int radius)
{
    if (job->cancelled) {
        finish(job, {}, QStringLiteral("Cancelled"));
        return;
    }
    const auto wanted = quality == ThumbnailProvider::Quality::Quick ? ItemStore::PictureQuality::Quick
                                                                     : ItemStore::PictureQuality::Final;
    stores.storeFor(url)->picture(url, box, wanted, [job, box, radius](const QImage &image, const QString &error) {
        if (job->cancelled) {
            finish(job, {}, QStringLiteral("Cancelled"));
            return;
        }
        finish(job, radius > 0 && !image.isNull() ? ThumbnailProvider::roundTopCorners(image, box, radius) : image, error);
    });
}

} // namespace

ThumbnailProvider::ThumbnailProvider(std::shared_ptr<const ItemStores> stores)
    : m_stores(stores ? std::move(stores) : std::make_shared<const ItemStores>())
{
    // Decoding is bound by the processor; more threads than cores only add memory.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
}

ThumbnailProvider::~ThumbnailProvider()
{
    m_pool.clear();
    m_pool.waitForDone();
}

QString ThumbnailProvider::idFor(const QUrl &url, Quality quality, int topCornerRadius)
{
    // Base64url keeps the id free of characters that a URL would decode or split on ('/' too).
    const QByteArray encoded = url.toEncoded().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QString id = (quality == Quality::Quick ? QStringLiteral("quick/") : QStringLiteral("final/")) + QString::fromLatin1(encoded);
    if (topCornerRadius > 0)
        id += QLatin1Char('/') + QString::number(topCornerRadius);
    return id;
}

QQuickImageResponse *ThumbnailProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto job = std::make_shared<ThumbnailJob>();
    auto *response = new ThumbnailResponse(job);

    // quality/url[/radius]
    const QStringList parts = id.split(QLatin1Char('/'));
    const Quality quality = parts.constFirst() == QLatin1String("quick") ? Quality::Quick : Quality::Final;
    const QUrl url = parts.size() < 2 ? QUrl() : QUrl::fromEncoded(QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding));
    bool radiusOk = true;
    const int radius = parts.size() > 2 ? parts.at(2).toInt(&radiusOk) : 0;
    const QSize box = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : kAssetTargetSize;

    if (parts.size() < 2 || parts.size() > 3 || url.isEmpty() || !radiusOk || radius < 0) {
        finish(job, {}, QStringLiteral("Not a thumbnail source"));
    } else if (quality == Quality::Quick && !m_stores->storeFor(url)->hasQuickPicture()) {
        finish(job, {}, QStringLiteral("A file has no quick picture"));
    } else {
        m_pool.start([stores = m_stores, job, url, quality, box, radius] { requestPicture(*stores, job, url, quality, box, radius); });
    }
    return response;
}

QImage ThumbnailProvider::decodeFile(const QByteArray &path, QSize box, QString *error)
{
    return FileStore::decodeCovering(path, box, error);
}

QImage ThumbnailProvider::roundTopCorners(const QImage &image, QSize box, int radius)
{
    if (image.isNull() || box.isEmpty())
        return image;
    const QImage covering = image.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage cut = covering.copy((covering.width() - box.width()) / 2, (covering.height() - box.height()) / 2,
                                     box.width(), box.height());
    QImage rounded(box, QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(cut));
    // A rounded rectangle reaching past the bottom edge: only the top corners are curved.
    const qreal r = std::min<qreal>(radius, std::min(box.width(), box.height()) / 2.0);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, box.width(), box.height() + r), r, r);
    painter.drawPath(path);
    painter.end();
    return rounded;
}

namespace {

// An engine the application did not give a provider (with its view model's stores) gets one
// of its own: it reads files, and opens the desktop's library only for a library item.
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

QUrl ThumbnailSources::source(const QUrl &url, int topCornerRadius) const
{
    ensureProvider(qmlEngine(this));
    if (url.isEmpty())
        return {};
    return QUrl(QStringLiteral("image://thumbnail/") + ThumbnailProvider::idFor(url, ThumbnailProvider::Quality::Final, topCornerRadius));
}

QUrl ThumbnailSources::quickSource(const QUrl &url, int topCornerRadius) const
{
    ensureProvider(qmlEngine(this));
    if (ItemStores::kindOf(url) != ItemStores::Kind::LibraryPhoto)
        return {};
    return QUrl(QStringLiteral("image://thumbnail/") + ThumbnailProvider::idFor(url, ThumbnailProvider::Quality::Quick, topCornerRadius));
}
