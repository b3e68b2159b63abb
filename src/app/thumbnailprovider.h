#pragma once

#include <QImage>
#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Thumbnails of the results, for `image://thumbnail/…` sources. Files are decoded on worker
// threads at the size asked for, never at full resolution; library assets are looked up and
// asked of the photo library on the same workers (the library may be used from any thread),
// and answered from whatever thread the library calls back on. Nothing runs on the UI thread.
// A response whose image has gone off screen before its turn is dropped without decoding.
class ThumbnailProvider : public QQuickAsyncImageProvider
{
public:
    // Two kinds of request: a quick picture of a library asset (it may be of lower quality and
    // is replaced when the final one arrives), and the final picture of a file or an asset.
    enum class Quality { Quick, Final };

    ThumbnailProvider();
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
