#pragma once

#include "keepersuggestion.h"
#include "model/duplicategroup.h"
#include "referencefolders.h"

#include <optional>

// A group as it is shown: the copy to keep first, the others in their order, and which members
// lie in reference folders.
struct ArrangedGroup
{
    DuplicateGroup group;
    KeeperSuggestion suggestion;
    bool keptAsReference = false; // the keeper was chosen because it is in a reference folder
    QList<QUrl> references;       // members in reference folders, in member order
};

// Arranges one group. `facts` are the members' facts in member order (the keep rules compare
// them); `isReference` says whether a member lies in a reference folder. A member in a
// reference folder is always the keeper (among several, the rules choose). A group made only
// of reference members gives nothing: there is nothing in it that could be removed.
std::optional<ArrangedGroup> arrangeGroup(const DuplicateGroup &group, const QList<KeeperFacts> &facts,
                                          const std::function<bool(const QUrl &)> &isReference);

// The group with `keep` moved to the front, the other members in their order, as a new value.
// The group as it is when `keep` is already first or not a member.
DuplicateGroup withKeeperFirst(const DuplicateGroup &group, const QUrl &keep);
