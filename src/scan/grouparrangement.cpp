/*
 * Puts each duplicate group into the order it is shown in. arrangeGroup picks the keeper among the
 * reference-folder members when there are any, else among all members. It first sets damaged
 * copies aside when an undamaged one exists, then lets chooseKeeper and the keep rules decide
 * through the candidates that keepCandidate builds. withKeeperFirst then moves the keeper to the
 * front, carrying its distance along.
 */
#include "grouparrangement.h"

#include "model/localpath.h"
#include "model/photoasseturl.h"

#include <algorithm>

DuplicateGroup withKeeperFirst(const DuplicateGroup &group, const QUrl &keep)
{
    // -1 when keep is not a member and 0 when it already leads: both give the group unchanged.
    const qsizetype at = group.fileURLs.indexOf(keep);
    if (at <= 0)
        return group;
    QList<QUrl> members = group.fileURLs;
    // For members [a, b, c] with keep c at 2, this gives [c, a, b].
    members.move(at, 0);
    DuplicateGroup moved = DuplicateGroup::make(group.hash, group.fileSize, members);
    // Each member keeps its own distance from the picture the group formed around.
    if (group.distances.size() == group.fileURLs.size()) {
        moved.distances = group.distances;
        moved.distances.move(at, 0);
    }
    return moved;
}

KeepCandidate keepCandidate(const KeeperFacts &facts)
{
    KeepCandidate candidate;
    candidate.pixels = facts.pixels;
    candidate.fileSize = facts.fileSize;
    candidate.taken = facts.taken;
    candidate.modified = facts.modified;
    candidate.path = facts.path;
    if (candidate.path.isEmpty() && !isPhotoAssetURL(facts.url))
        candidate.path = localPathBytes(facts.url);
    // The name comes from facts.path when given ("/x/y.jpg" gives "y.jpg"; a path without a slash
    // is taken whole), else from the URL's file name.
    const QByteArray name = facts.path.isEmpty() ? facts.url.fileName().toUtf8() : facts.path.mid(facts.path.lastIndexOf('/') + 1);
    candidate.name = QString::fromUtf8(name);
    return candidate;
}

std::optional<ArrangedGroup> arrangeGroup(const DuplicateGroup &group, const QList<KeeperFacts> &facts,
                                          const std::function<bool(const QUrl &)> &isReference, const KeepRules &rules)
{
    ArrangedGroup arranged;
    QList<qsizetype> referenceIndices;
    if (isReference) {
        for (qsizetype i = 0; i < group.fileURLs.size(); ++i) {
            if (isReference(group.fileURLs.at(i))) {
                arranged.references.append(group.fileURLs.at(i));
                referenceIndices.append(i);
            }
        }
    }
    // The emptiness check stops an empty group from counting as all references.
    if (!group.fileURLs.isEmpty() && arranged.references.size() == group.fileURLs.size())
        return std::nullopt;

    // The keeper is chosen among the reference members when there are any, else among all.
    QList<qsizetype> pool = referenceIndices;
    if (pool.isEmpty()) {
        for (qsizetype i = 0; i < group.fileURLs.size(); ++i)
            pool.append(i);
    }
    // A copy whose decode reported damage is never kept while an undamaged one is there.
    const auto damaged = [&facts](qsizetype i) { return i < facts.size() && !facts.at(i).damage.isEmpty(); };
    const qsizetype undamaged = std::count_if(pool.begin(), pool.end(), [&damaged](qsizetype i) { return !damaged(i); });
    // Only a mix is filtered: when every copy or none is damaged, the rules see the whole pool.
    if (undamaged > 0 && undamaged < pool.size()) {
        pool.removeIf(damaged);
        if (pool.size() == 1) {
            arranged.keep = group.fileURLs.at(pool.first());
            arranged.reason = referenceIndices.isEmpty() ? QStringLiteral("undamaged") : QStringLiteral("reference");
            arranged.group = withKeeperFirst(group, arranged.keep);
            return arranged;
        }
    }
    QList<KeepCandidate> candidates;
    for (const qsizetype i : std::as_const(pool)) {
        KeeperFacts member = i < facts.size() ? facts.at(i) : KeeperFacts{};
        member.url = group.fileURLs.at(i);
        candidates.append(keepCandidate(member));
    }
    const KeepChoice choice = chooseKeeper(candidates, rules);
    // choice.keep indexes candidates, which follow pool, so it maps back through pool to a member.
    if (choice.keep >= 0)
        arranged.keep = group.fileURLs.at(pool.at(choice.keep));
    // A reference keeper reports "reference" and sets no rule, even when the rules chose among
    // several references.
    if (!referenceIndices.isEmpty()) {
        arranged.reason = QStringLiteral("reference");
    } else if (choice.rule >= 0) {
        arranged.rule = rules.at(choice.rule);
        arranged.reason = arranged.rule->name();
    }
    arranged.group = withKeeperFirst(group, arranged.keep);
    return arranged;
}
