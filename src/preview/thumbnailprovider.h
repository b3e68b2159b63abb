#pragma once

#include <QImage>
#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class ItemStores;
class QQmlEngine;
class QJSEngine;

// Thumbnails of the results, for `image://thumbnail/…` sources. Each item's store makes its
// picture on the provider's worker threads: files are decoded at the size asked for, never at
// full resolution; library photos are asked of the library, which may answer from a thread of
// its own. Nothing runs on the UI thread.
// A response whose image has gone off screen before its turn is dropped without decoding.
class ThumbnailProvider : public QQuickAsyncImageProvider
{
public:
    // Two kinds of request: a quick picture of a library asset (it may be of lower quality and
    // is replaced when the final one arrives), and the final picture of a file or an asset.
    enum class Quality { Quick, Final };

    // Pictures come from `stores` (without any: files, and the desktop's library).
    explicit ThumbnailProvider(std::shared_ptr<const ItemStores> stores = {});
    ~ThumbnailProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The id that names a thumbnail of `url` (after the provider's name in the source). With a
    // corner radius (in pixels) the picture comes cut to the size asked for, its top corners
    // rounded and transparent outside: a card shows it as it is, with no mask to draw.
    static QString idFor(const QUrl &url, Quality quality, int topCornerRadius = 0);

    // Decodes the image file so that it covers `box` (keeping its aspect ratio; the view clips
    // what overflows), never larger than the file itself, with its EXIF orientation applied.
    // A null image and the reason when the file cannot be read as an image.
    static QImage decodeFile(const QByteArray &path, QSize box, QString *error = nullptr);

    // `image` scaled to cover `box`, cut to it around its centre, with the two top corners
    // rounded by `radius` pixels (antialiased, transparent outside the curve).
    static QImage roundTopCorners(const QImage &image, QSize box, int radius);

private:
    std::shared_ptr<const ItemStores> m_stores;
    QThreadPool m_pool;
};

// The sources for the thumbnail view; using it makes sure the engine has the provider.
class ThumbnailSources : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Thumbnails)
    QML_SINGLETON

public:
    using QObject::QObject;
    static ThumbnailSources *create(QQmlEngine *engine, QJSEngine *);

    // The source of the final picture of `url`; with a radius, cut to the view with its top
    // corners rounded (see ThumbnailProvider::idFor).
    Q_INVOKABLE QUrl source(const QUrl &url, int topCornerRadius = 0) const;
    // The source of the quick picture of a library asset; empty for a file, which has only one.
    Q_INVOKABLE QUrl quickSource(const QUrl &url, int topCornerRadius = 0) const;
};
