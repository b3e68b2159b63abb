#pragma once

#include "keeprules.h"
#include "keepersuggestion.h"
#include "model/duplicategroup.h"
#include "referencefolders.h"

#include <functional>
#include <optional>

// A group as it is shown: the copy to keep first, the others in their order, and which members
// lie in reference folders.
struct ArrangedGroup
{
    DuplicateGroup group;
    QUrl keep;                    // the first member
    // The rule that chose the keeper, by its name ("pixels", "in:/photos", ...), "reference"
    // when the keeper lies in a reference folder, or "undamaged" when it is the only copy whose
    // decode reported no damage (a damaged copy is never kept while an undamaged one exists).
    QString reason;
    std::optional<KeepRule> rule; // the rule that chose it; none for a reference keeper
    QList<QUrl> references;       // members in reference folders, in member order
};

// The candidate the keep rules see for a member's facts. The name is the path's last
// component (a library photo without a known file: its URL's).
KeepCandidate keepCandidate(const KeeperFacts &facts);

// Arranges one group. `facts` are the members' facts in member order; `isReference` says
// whether a member lies in a reference folder. A member in a reference folder is always the
// keeper (among several, the rules choose between them). A group made only of reference
// members gives nothing: there is nothing in it that could be removed.
std::optional<ArrangedGroup> arrangeGroup(const DuplicateGroup &group, const QList<KeeperFacts> &facts,
                                          const std::function<bool(const QUrl &)> &isReference,
                                          const KeepRules &rules = defaultKeepRules());

// The group with `keep` moved to the front, the other members in their order, as a new value.
// The group as it is when `keep` is already first or not a member.
DuplicateGroup withKeeperFirst(const DuplicateGroup &group, const QUrl &keep);
