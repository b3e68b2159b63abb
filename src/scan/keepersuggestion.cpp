#include "keepersuggestion.h"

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


