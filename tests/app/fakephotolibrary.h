/*
 * Stands in for the photo library in tests. Every call answers at once, on the caller's thread,
 * from the assets map keyed by local identifier, and authorization is always granted. Tests fill
 * assets, then read imageDataRequests and imageRequests to see how often image data was asked for
 * and which delivery modes images were requested in. Resources, data requests and deletion do no
 * work and pass no error, and deletion reports false.
 */
#pragma once

// A photo library for the preview and thumbnail tests: a few assets with image data, and
// counters of what was asked of it.

#include "photos/photolibrary.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageWriter>

struct FakeAsset
{
    QByteArray data;      // the image data as the library stores it
    QString typeIdentifier;
    QImage picture;       // what requestImage answers
};

class FakePhotoLibrary : public PhotoLibrary
{
public:
    QHash<QString, FakeAsset> assets;
    int imageDataRequests = 0;
    QList<PhotoImageRequestOptions::DeliveryMode> imageRequests;

    PhotoAuthorizationStatus authorizationStatus() const override { return PhotoAuthorizationStatus::Authorized; }
    void requestAuthorization(std::function<void(PhotoAuthorizationStatus)> handler) override { handler(authorizationStatus()); }
    // Goes through fetchAssets with every key, so the order follows QHash iteration and is not
    // fixed.
    QList<PhotoAsset> fetchAllImages() const override { return fetchAssets(assets.keys()); }
    QList<PhotoAsset> fetchAssets(const QStringList &ids) const override
    {
        QList<PhotoAsset> found;
        for (const QString &id : ids) {
            // Unknown identifiers are dropped without notice. Each found asset is built with the
            // same fixed values after its identifier, whatever its picture is.
            if (assets.contains(id))
                found.append(PhotoAsset{id, {}, 4, 3});
        }
        return found;
    }
    QList<PhotoAssetResource> resources(const PhotoAsset &) const override { return {}; }
    void requestData(const PhotoAsset &, const PhotoAssetResource &, std::function<void(const QByteArray &)>,
                     std::function<void(std::optional<ServiceError>)> completion) override
    {
        completion(std::nullopt);
    }
    void requestImage(const PhotoAsset &asset, QSize, PhotoContentMode, const PhotoImageRequestOptions &options,
                      std::function<void(const QImage &, const PhotoImageResultInfo &)> handler) override
    {
        imageRequests.append(options.deliveryMode);
        const QImage picture = assets.value(asset.localIdentifier).picture;
        // Fast format answers one half-size picture and no full one after it; for example, 400×300
        // comes back as 200×150. A missing asset gives a null image in either mode.
        if (options.deliveryMode == PhotoImageRequestOptions::DeliveryMode::FastFormat) {
            handler(picture.isNull() ? QImage() : picture.scaled(picture.size() / 2), PhotoImageResultInfo{true, false});
            return;
        }
        handler(picture, PhotoImageResultInfo{});
    }
    std::optional<PhotoImageData> requestImageData(const PhotoAsset &asset) override
    {
        // Counted before the lookup, so requests for unknown or empty assets count too.
        ++imageDataRequests;
        const FakeAsset stored = assets.value(asset.localIdentifier);
        // An asset with no bytes reads as having no image data, whatever typeIdentifier holds.
        if (stored.data.isEmpty())
            return std::nullopt;
        return PhotoImageData{stored.data, stored.typeIdentifier};
    }
    void deleteAssets(const QList<PhotoAsset> &, std::function<void(bool, std::optional<ServiceError>)> completion) override
    {
        completion(false, std::nullopt);
    }
};
