#include "keepersuggestion.h"

#include "model/localpath.h"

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


int openKeeperFile(KeeperFacts &facts, const QByteArray &path)
{
    if (path.isEmpty())
        return -1;
    // The file is opened once, by its raw bytes (a name need not be UTF-8), and both the
    // attributes and the header are read from that one descriptor.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    facts.fileSize = qint64(info.st_size);
    facts.modified = QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
    return fd;
}

KeeperSuggestion suggestKeeperForIdenticalFiles(const QList<QUrl> &members, bool *needsHeader)
{
    // Byte-identical files have the same header, so their pixel counts are all equal (or all
    // unknown) and the rule of most pixels ties among the copies that can be read. It decides
    // only between a copy that can be read and one that cannot; there the header matters.
    QList<KeeperFacts> facts;
    facts.reserve(members.size());
    qsizetype readable = 0;
    for (const QUrl &url : members) {
        KeeperFacts &member = facts.emplace_back();
        member.url = url;
        const QByteArray path = localPathBytes(url);
        member.pathLength = path.size();
        const int fd = openKeeperFile(member, path);
        if (fd >= 0) {
            ::close(fd);
            ++readable;
        }
    }
    if (needsHeader)
        *needsHeader = readable > 0 && readable < members.size();
    return suggestKeeper(facts);
}
