// Reading what the keeper rules compare. Kept apart from the rules themselves because reading
// a file's pixel count takes an image reader (Qt Gui and the decoders), which a program that
// only needs the rules for identical files should not have to load.

#include "keepersuggestion.h"

#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "photos/photolibrary.h"

#include <QFile>
#include <QImageReader>

#include <unistd.h>

namespace {

void readLibraryFacts(KeeperFacts &facts, PhotoLibrary *library)
{
    const std::optional<QString> identifier = photoAssetIdentifier(facts.url);
    if (!identifier || !library)
        return;
    const QList<PhotoAsset> assets = library->fetchAssets({*identifier});
    if (assets.isEmpty())
        return;
    const PhotoAsset &asset = assets.first();
    facts.pixels = qint64(asset.pixelWidth) * asset.pixelHeight;
    facts.modified = asset.creationDate;
    for (const PhotoAssetResource &resource : library->resources(asset)) {
        if (resource.type == PhotoAssetResource::Type::Photo) {
            facts.fileSize = resource.fileSize.value_or(-1);
            break;
        }
    }
}

void readFileFacts(KeeperFacts &facts)
{
    const QByteArray path = localPathBytes(facts.url);
    const int fd = openKeeperFile(facts, path);
    if (fd < 0)
        return;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    // The pixel count does not depend on the EXIF orientation, so the header's size is enough.
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (size.isValid())
        facts.pixels = qint64(size.width()) * size.height();
}

} // namespace

KeeperFacts readKeeperFacts(const QUrl &url, PhotoLibrary *library)
{
    KeeperFacts facts;
    facts.url = url;
    if (isPhotoAssetURL(url)) {
        facts.pathLength = url.toEncoded().size();
        readLibraryFacts(facts, library);
    } else {
        facts.pathLength = localPathBytes(url).size();
        readFileFacts(facts);
    }
    return facts;
}

KeeperSuggestion suggestKeeper(const QList<QUrl> &members, PhotoLibrary *library)
{
    QList<KeeperFacts> facts;
    facts.reserve(members.size());
    for (const QUrl &url : members)
        facts.append(readKeeperFacts(url, library));
    return suggestKeeper(facts);
}
