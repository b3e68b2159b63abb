#include "keepersuggestion.h"

#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "photos/photolibrary.h"

#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

QString keeperReasonText(KeeperReason reason)
{
    switch (reason) {
    case KeeperReason::HighestResolution:
        return QStringLiteral("Highest resolution");
    case KeeperReason::LargestFile:
        return QStringLiteral("Largest file");
    case KeeperReason::Oldest:
        return QStringLiteral("Oldest");
    case KeeperReason::ShortestPath:
        break;
    }
    return QStringLiteral("Shortest path");
}

namespace {

// Keeps the candidates that are best by `better` (a strict "a beats b"), in their order.
QList<const KeeperFacts *> best(const QList<const KeeperFacts *> &candidates,
                                const std::function<bool(const KeeperFacts &, const KeeperFacts &)> &better)
{
    QList<const KeeperFacts *> winners;
    for (const KeeperFacts *candidate : candidates) {
        if (winners.isEmpty() || better(*candidate, *winners.first()))
            winners = {candidate};
        else if (!better(*winners.first(), *candidate))
            winners.append(candidate);
    }
    return winners;
}

} // namespace

KeeperSuggestion suggestKeeper(const QList<KeeperFacts> &members)
{
    if (members.isEmpty())
        return {};
    QList<const KeeperFacts *> candidates;
    for (const KeeperFacts &member : members)
        candidates.append(&member);

    const std::pair<KeeperReason, std::function<bool(const KeeperFacts &, const KeeperFacts &)>> rules[] = {
            {KeeperReason::HighestResolution, [](const KeeperFacts &a, const KeeperFacts &b) { return a.pixels > b.pixels; }},
            {KeeperReason::LargestFile, [](const KeeperFacts &a, const KeeperFacts &b) { return a.fileSize > b.fileSize; }},
            {KeeperReason::Oldest,
             [](const KeeperFacts &a, const KeeperFacts &b) {
                 if (!a.modified.isValid())
                     return false;
                 return !b.modified.isValid() || a.modified < b.modified;
             }},
            {KeeperReason::ShortestPath, [](const KeeperFacts &a, const KeeperFacts &b) { return a.pathLength < b.pathLength; }},
    };
    for (const auto &[reason, better] : rules) {
        candidates = best(candidates, better);
        if (candidates.size() == 1)
            return {candidates.first()->url, reason};
    }
    return {candidates.first()->url, KeeperReason::ShortestPath};
}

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
