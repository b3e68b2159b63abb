#include "grouparrangement.h"

DuplicateGroup withKeeperFirst(const DuplicateGroup &group, const QUrl &keep)
{
    const qsizetype at = group.fileURLs.indexOf(keep);
    if (at <= 0)
        return group;
    QList<QUrl> members = group.fileURLs;
    members.move(at, 0);
    return DuplicateGroup::make(group.hash, group.fileSize, members);
}

std::optional<ArrangedGroup> arrangeGroup(const DuplicateGroup &group, const QList<KeeperFacts> &facts,
                                          const std::function<bool(const QUrl &)> &isReference)
{
    ArrangedGroup arranged;
    QList<KeeperFacts> referenceFacts;
    if (isReference) {
        for (qsizetype i = 0; i < group.fileURLs.size(); ++i) {
            if (isReference(group.fileURLs.at(i))) {
                arranged.references.append(group.fileURLs.at(i));
                if (i < facts.size())
                    referenceFacts.append(facts.at(i));
            }
        }
    }
    if (!group.fileURLs.isEmpty() && arranged.references.size() == group.fileURLs.size())
        return std::nullopt;
    arranged.keptAsReference = !referenceFacts.isEmpty();
    arranged.suggestion = suggestKeeper(arranged.keptAsReference ? referenceFacts : facts);
    arranged.group = withKeeperFirst(group, arranged.suggestion.keep);
    return arranged;
}
