#include "keepersuggestion.h"

#include "grouparrangement.h"
#include "keeprules.h"

QString keeperReasonText(KeeperReason reason)
{
    switch (reason) {
    case KeeperReason::HighestResolution:
        return QStringLiteral("Highest resolution");
    case KeeperReason::LargestFile:
        return QStringLiteral("Largest file");
    case KeeperReason::Oldest:
        return QStringLiteral("Oldest");
    case KeeperReason::NoCopyName:
        return QStringLiteral("Name without copy marks");
    case KeeperReason::ShortestPath:
        break;
    }
    return QStringLiteral("Shortest path");
}

KeeperSuggestion suggestKeeper(const QList<KeeperFacts> &members)
{
    if (members.isEmpty())
        return {};
    QList<KeepCandidate> candidates;
    candidates.reserve(members.size());
    for (const KeeperFacts &member : members)
        candidates.append(keepCandidate(member));
    const KeepRules rules = defaultKeepRules();
    const KeepChoice choice = chooseKeeper(candidates, rules);
    KeeperReason reason = KeeperReason::ShortestPath;
    switch (rules.at(choice.rule).kind) {
    case KeepRule::Kind::Pixels:
        reason = KeeperReason::HighestResolution;
        break;
    case KeepRule::Kind::Size:
        reason = KeeperReason::LargestFile;
        break;
    case KeepRule::Kind::Oldest:
        reason = KeeperReason::Oldest;
        break;
    case KeepRule::Kind::NoCopyName:
        reason = KeeperReason::NoCopyName;
        break;
    default:
        break;
    }
    return {members.at(choice.keep).url, reason};
}
