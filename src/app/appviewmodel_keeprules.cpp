#include "appviewmodel.h"

#include "keeprulelist.h"
#include "keepersuggestions.h"

#include "scan/grouparrangement.h"

#include <QSettings>
#include <QtConcurrent>

#include <algorithm>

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
    const bool shown = m_state.isResults();
    m_keeperOrderStale = shown;
    // With every fact in, the suggestions' change arranges the groups (setUpKeepRules);
    // otherwise the groups known now are arranged here, and the others once their facts are in.
    m_keeperSuggestions->setRules(rules);
    if (shown && !m_keeperSuggestions->isReady())
        putKeepersFirst();
}

namespace {

// A group that the rules arrange anew: its row in the list and its new value.
struct Rearranged
{
    qsizetype row;
    DuplicateGroup group;
};

bool sameGroups(const QList<DuplicateGroup> &a, const QList<DuplicateGroup> &b)
{
    // Every change of a group makes a new value with a new id.
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin(), [](const DuplicateGroup &x, const DuplicateGroup &y) {
               return x.id == y.id;
           });
}

} // namespace

void AppViewModel::putKeepersFirst()
{
    if (!m_state.isResults())
        return;
    const quint64 run = ++m_keeperOrderRun;
    const QList<DuplicateGroup> groups = m_state.groups();
    const bool complete = m_keeperSuggestions->isReady();
    QtConcurrent::run([groups, arrange = m_keeperSuggestions->arranger()] {
        QList<Rearranged> moved;
        for (qsizetype row = 0; row < groups.size(); ++row) {
            const DuplicateGroup &group = groups.at(row);
            const std::optional<ArrangedGroup> arranged = arrange(group);
            if (arranged && !group.fileURLs.isEmpty() && arranged->group.fileURLs.value(0) != group.fileURLs.first())
                moved.append({row, arranged->group});
        }
        return moved;
    }).then(this, [this, run, groups, complete](const QList<Rearranged> &moved) {
        if (run != m_keeperOrderRun || !m_state.isResults())
            return;
        if (!sameGroups(groups, m_state.groups())) {
            // A deletion or an undo published new groups meanwhile: arrange those.
            putKeepersFirst();
            return;
        }
        if (complete)
            m_keeperOrderStale = false;
        if (moved.isEmpty())
            return;
        QList<DuplicateGroup> arranged = groups;
        QSet<QUrl> selection = m_selectedFiles;
        for (const Rearranged &change : moved) {
            const DuplicateGroup &old = groups.at(change.row);
            const QUrl &oldKeeper = old.fileURLs.first();
            const QUrl &keeper = change.group.fileURLs.first();
            // Marked all but the old keeper (as "Select Suggested" or "Select All Duplicates"
            // left it): the marks follow the keeper, so the copy now suggested is not deleted
            // with the others. Any other marking is the user's own and stays.
            const bool markedAsSuggested = !selection.contains(oldKeeper)
                    && std::all_of(old.fileURLs.cbegin() + 1, old.fileURLs.cend(), [&](const QUrl &member) {
                           return selection.contains(member) || isReference(member);
                       });
            if (markedAsSuggested && selection.contains(keeper) && !isReference(oldKeeper)) {
                selection.remove(keeper);
                selection.insert(oldKeeper);
            }
            arranged[change.row] = change.group;
        }
        m_rearranging = true;
        setState(AppState::results(arranged));
        m_rearranging = false;
        if (selection != m_selectedFiles) {
            m_selectedFiles = std::move(selection);
            m_lastSelectionChange = QUrl();
            Q_EMIT selectedFilesChanged();
        }
    });
}

void AppViewModel::setShowKeepRules(bool show)
{
    if (m_showKeepRules == show)
        return;
    m_showKeepRules = show;
    Q_EMIT showKeepRulesChanged();
}
