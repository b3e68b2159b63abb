// Reading what the keeper rules compare. Kept apart from the rules themselves because reading
// a file's pixel count takes an image reader (Qt Gui and the decoders), which a program that
// applies the rules to facts it already has (an exact scan's) should not have to load.

#include "keepersuggestion.h"

#include "image/exifdate.h"
#include "image/imageinspector.h"
#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "photos/photolibrary.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What reading the picture through adds: its damage, and its own pixel count, which wins over
// what a header or the library says.
void readPicture(KeeperFacts &facts, QIODevice *device)
{
    const ImageInspector::Inspection inspection = ImageInspector::inspect(device);
    facts.damage = inspection.damage;
    if (inspection.size.isValid())
        facts.pixels = qint64(inspection.size.width()) * inspection.size.height();
}

void readLibraryFacts(KeeperFacts &facts, PhotoLibrary *library, KeeperRead read)
{
    const std::optional<QString> identifier = photoAssetIdentifier(facts.url);
    if (!identifier || !library)
        return;
    const QList<PhotoAsset> assets = library->fetchAssets({*identifier});
    if (assets.isEmpty())
        return;
    const PhotoAsset &asset = assets.first();
    facts.pixels = qint64(asset.pixelWidth) * asset.pixelHeight;
    if (asset.pixelWidth > 0 && asset.pixelHeight > 0)
        facts.dimensions = QSize(asset.pixelWidth, asset.pixelHeight);
    facts.modified = asset.creationDate;
    facts.taken = asset.creationDate;
    if (const std::optional<PhotoFileInfo> file = library->fileInfo(asset))
        facts.path = file->path;
    for (const PhotoAssetResource &resource : library->resources(asset)) {
        if (resource.type == PhotoAssetResource::Type::Photo) {
            facts.fileSize = resource.fileSize.value_or(-1);
            break;
        }
    }
    if (read == KeeperRead::Pictures) {
        std::optional<PhotoImageData> original = library->requestImageData(asset);
        if (!original)
            return;
        QBuffer buffer(&original->data);
        buffer.open(QIODevice::ReadOnly);
        readPicture(facts, &buffer);
    }
}

void readFileFacts(KeeperFacts &facts, KeeperRead read)
{
    const QByteArray path = localPathBytes(facts.url);
    if (path.isEmpty())
        return;
    // The file is opened once, by its raw bytes (a name need not be UTF-8), and both the
    // attributes and the header are read from that one descriptor.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    facts.fileSize = qint64(info.st_size);
    facts.modified = QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    facts.taken = ExifDate::read(&file).value_or(QDateTime());
    if (!file.seek(0))
        return;
    // The pixel count does not depend on the EXIF orientation, so the header's size is enough.
    {
        QImageReader reader(&file);
        const QSize size = reader.size();
        if (size.isValid()) {
            facts.pixels = qint64(size.width()) * size.height();
            // What the screens show: a picture turned by its EXIF orientation is as wide as it is
            // stored tall. The orientation sits in the header too.
            facts.dimensions = reader.transformation() & QImageIOHandler::TransformationRotate90 ? size.transposed() : size;
        }
    }
    if (read == KeeperRead::Pictures && file.seek(0))
        readPicture(facts, &file);
}

} // namespace

KeeperFacts readKeeperFacts(const QUrl &url, PhotoLibrary *library, KeeperRead read)
{
    KeeperFacts facts;
    facts.url = url;
    if (isPhotoAssetURL(url)) {
        facts.pathLength = url.toEncoded().size();
        readLibraryFacts(facts, library, read);
    } else {
        facts.path = localPathBytes(url);
        facts.pathLength = facts.path.size();
        readFileFacts(facts, read);
    }
    return facts;
}

KeeperSuggestion suggestKeeper(const QList<QUrl> &members, PhotoLibrary *library, KeeperRead read)
{
    QList<KeeperFacts> facts;
    facts.reserve(members.size());
    for (const QUrl &url : members)
        facts.append(readKeeperFacts(url, library, read));
    return suggestKeeper(facts);
}
