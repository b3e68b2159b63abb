#include "appviewmodel.h"

#include "keeprulelist.h"
#include "keepersuggestions.h"

#include "scan/grouparrangement.h"

#include <QSettings>

void AppViewModel::setUpKeepRules()
{
    m_keepRuleList = new KeepRuleList(this);
    const KeepRules saved = KeepRuleList::fromSaved(QSettings().value(QLatin1String(keepRulesKey)).toStringList());
    m_keeperSuggestions->setRules(saved);
    m_keepRuleList->setRules(saved);
    connect(m_keepRuleList, &KeepRuleList::rulesEdited, this, &AppViewModel::setKeepRules);

    // Groups whose facts were not in when the rules changed follow once every fact is in; one
    // pass then, rather than one per batch of facts.
    connect(m_keeperSuggestions, &KeeperSuggestions::changed, this, [this] {
        if (m_keeperOrderStale && m_keeperSuggestions->isReady())
            putKeepersFirst();
    });
    // A scan arranges its groups by the rules of the moment itself.
    connect(this, &AppViewModel::stateChanged, this, [this] {
        if (m_state.kind() == AppState::Kind::Scanning)
            m_keeperOrderStale = false;
    });
}

const KeepRules &AppViewModel::keepRules() const
{
    return m_keeperSuggestions->rules();
}

void AppViewModel::setKeepRules(const KeepRules &rules)
{
    if (rules.isEmpty() || rules == keepRules()) {
        // The sheet's list shows what holds, also after an edit that changed nothing.
        m_keepRuleList->setRules(keepRules());
        return;
    }
    QSettings().setValue(QLatin1String(keepRulesKey), keepRuleNames(rules));
    m_keepRuleList->setRules(rules);
    m_keeperSuggestions->setRules(rules);
    if (!m_state.isResults())
        return;
    m_keeperOrderStale = true;
    putKeepersFirst();
}

void AppViewModel::putKeepersFirst()
{
    if (!m_state.isResults())
        return;
    m_keeperOrderStale = !m_keeperSuggestions->isReady();
    QList<DuplicateGroup> groups = m_state.groups();
    QSet<QUrl> selection = m_selectedFiles;
    bool moved = false;
    for (DuplicateGroup &group : groups) {
        const std::optional<KeeperSuggestion> suggestion = m_keeperSuggestions->suggestion(group);
        if (!suggestion || group.fileURLs.isEmpty() || group.fileURLs.first() == suggestion->keep)
            continue;
        // Marked all but the old keeper (as "Select Suggested" or "Select All Duplicates" left
        // it): the marks follow the keeper, so the copy now suggested is not deleted with the
        // others. Any other marking is the user's own and stays.
        const QUrl &oldKeeper = group.fileURLs.first();
        const bool markedAsSuggested = !selection.contains(oldKeeper)
                && std::all_of(group.fileURLs.cbegin() + 1, group.fileURLs.cend(), [&](const QUrl &member) {
                       return selection.contains(member) || isReference(member);
                   });
        if (markedAsSuggested && selection.contains(suggestion->keep) && !isReference(oldKeeper)) {
            selection.remove(suggestion->keep);
            selection.insert(oldKeeper);
        }
        group = withKeeperFirst(group, suggestion->keep);
        moved = true;
    }
    if (!moved)
        return;
    setState(AppState::results(groups));
    if (selection != m_selectedFiles) {
        m_selectedFiles = std::move(selection);
        Q_EMIT selectedFilesChanged();
    }
}

void AppViewModel::setShowKeepRules(bool show)
{
    if (m_showKeepRules == show)
        return;
    m_showKeepRules = show;
    Q_EMIT showKeepRulesChanged();
}
