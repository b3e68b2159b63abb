#include "appviewmodel.h"

#include "keepersuggestions.h"

// Each insertion or removal is its own change, so observers hear of every element touched.
// A file in a reference folder is never marked, whichever way the marking comes.

void AppViewModel::toggleSelection(const QUrl &url)
{
    if (isReference(url))
        return;
    if (m_selectedFiles.contains(url))
        removeSelection(url);
    else
        insertSelection(url);
}

void AppViewModel::keepOnly(const QUrl &keep, const DuplicateGroup &group)
{
    for (const QUrl &member : group.fileURLs) {
        if (member != keep && !isReference(member))
            insertSelection(member);
    }
    removeSelection(keep);
}

void AppViewModel::selectAllDuplicates(const DuplicateGroup &group)
{
    // The first member is the one kept; its own mark is left as it is.
    for (qsizetype i = 1; i < group.fileURLs.size(); ++i) {
        if (!isReference(group.fileURLs[i]))
            insertSelection(group.fileURLs[i]);
    }
}

void AppViewModel::selectSuggested()
{
    if (!m_state.isResults())
        return;
    // Keepers first, so that a file kept in one group is never marked through another.
    QSet<QUrl> keepers;
    QList<const DuplicateGroup *> suggested;
    for (const DuplicateGroup &group : m_state.groups()) {
        if (const std::optional<KeeperSuggestion> suggestion = m_keeperSuggestions->suggestion(group)) {
            keepers.insert(suggestion->keep);
            suggested.append(&group);
        }
    }
    for (const DuplicateGroup *group : std::as_const(suggested)) {
        for (const QUrl &member : group->fileURLs) {
            if (!keepers.contains(member) && !isReference(member))
                insertSelection(member);
        }
    }
    for (const QUrl &keeper : std::as_const(keepers))
        removeSelection(keeper);
}
