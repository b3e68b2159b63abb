/*
 * Picks the keeper of a duplicate group from facts already read. Damaged members are set aside
 * first. The rest become keep candidates for chooseKeeper under the default rules, and the kind of
 * the deciding rule is mapped back to a reason. keeperReadFor decides how deeply members are read,
 * and keeperReasonText gives each reason's English label.
 */
#include "keepersuggestion.h"

#include "grouparrangement.h"
#include "keeprules.h"
#include "model/duplicategroup.h"

#include <algorithm>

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
    case KeeperReason::OnlyUndamaged:
        return QStringLiteral("Only undamaged copy");
    case KeeperReason::ShortestPath:
        // ShortestPath falls through to the shared return, which also answers any value outside
        // the listed cases.
        break;
    }
    return QStringLiteral("Shortest path");
}

KeeperRead keeperReadFor(const DuplicateGroup &group)
{
    // An exact group's key is the 64 lowercase hex digits of its members' common digest.
    const QString &key = group.hash;
    // Both the length and the alphabet must match: a 63-character key or one with uppercase hex
    // counts as look-alike and is read through as Pictures.
    const bool digest = key.size() == 64
            && std::all_of(key.begin(), key.end(), [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); });
    return digest ? KeeperRead::Headers : KeeperRead::Pictures;
}

KeeperSuggestion suggestKeeper(const QList<KeeperFacts> &members)
{
    if (members.isEmpty())
        return {};
    // A damaged copy is never the one kept while an undamaged one exists: its extra pixels or
    // bytes are not worth a picture with a grey band or a torn half.
    QList<const KeeperFacts *> pool;
    for (const KeeperFacts &member : members) {
        if (member.damage.isEmpty())
            pool.append(&member);
    }
    // A lone undamaged member among several wins outright. A single-member group goes through the
    // rules instead, and its first rule decides: Pixels, told as HighestResolution.
    if (pool.size() == 1 && members.size() > 1)
        return {pool.first()->url, KeeperReason::OnlyUndamaged};
    // When every member is damaged, all compete as if none were.
    if (pool.isEmpty()) {
        for (const KeeperFacts &member : members)
            pool.append(&member);
    }
    QList<KeepCandidate> candidates;
    candidates.reserve(pool.size());
    for (const KeeperFacts *member : std::as_const(pool))
        candidates.append(keepCandidate(*member));
    const KeepRules rules = defaultKeepRules();
    const KeepChoice choice = chooseKeeper(candidates, rules);
    // choice.keep indexes pool, not members, so the keeper is taken through its pointer.
    return {pool.at(choice.keep)->url, keeperReasonFor(rules.at(choice.rule).kind)};
}

KeeperReason keeperReasonFor(KeepRule::Kind kind)
{
    switch (kind) {
    case KeepRule::Kind::Pixels:
        return KeeperReason::HighestResolution;
    case KeepRule::Kind::Size:
        return KeeperReason::LargestFile;
    case KeepRule::Kind::Oldest:
        return KeeperReason::Oldest;
    case KeepRule::Kind::NoCopyName:
        return KeeperReason::NoCopyName;
    // Newest, InFolder, NotInFolder, Format and ShortestPath all land here.
    default:
        return KeeperReason::ShortestPath;
    }
}
