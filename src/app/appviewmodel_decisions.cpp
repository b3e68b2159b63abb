// "Not Duplicates": setting a group aside and remembering the decision, and showing it again.
// The results change at once; the decisions store is written on a worker, never on the UI
// thread.

#include "appviewmodel.h"

#include "filepaths.h"
#include "resultsmodel.h"

#include "model/photoasseturl.h"
#include "scan/decisionstore.h"
#include "store/itemstores.h"

#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

QString AppViewModel::decisionStorePath() const
{
    // An empty member path, whether unset or set to an empty string, falls back to the store's
    // default location.
    return m_decisionStorePath.isEmpty() ? DecisionStore::defaultPath() : m_decisionStorePath;
}

// Returns an empty string for zero or a negative count, so the caller can drop the line entirely.
// Larger counts go through the locale; for example, 1200 reads as "1,200 groups…" in an English
// locale.
QString AppViewModel::hiddenGroupsLine(qsizetype count)
{
    if (count <= 0)
        return {};
    if (count == 1)
        return tr("1 group hidden as not duplicates");
    return tr("%1 groups hidden as not duplicates").arg(QLocale().toString(qint64(count)));
}

QList<DuplicateGroup> AppViewModel::hiddenGroups() const
{
    QList<DuplicateGroup> groups;
    // Each entry yields its current group. That group may have grown through restoreIntoHidden
    // since it was decided.
    groups.reserve(m_hidden.size());
    for (const HiddenGroup &hidden : m_hidden)
        groups.append(hidden.group);
    return groups;
}

// Builds one map per hidden group, in m_hidden order, so a row's position is the index unhideGroup
// expects.
QVariantList AppViewModel::hiddenGroupList() const
{
    QVariantList list;
    list.reserve(m_hidden.size());
    for (const HiddenGroup &hidden : m_hidden) {
        QStringList paths;
        QString first;
        for (const QUrl &url : hidden.group.fileURLs) {
            // A library photo has no path; its name as imported stands for it, once read.
            QString path = FilePaths::displayPath(url);
            // Falls back to the name read by fetchHiddenNames, then to the raw URL text, so a path
            // is empty only if the URL itself prints as empty.
            if (path.isEmpty())
                path = m_hiddenNames.value(url);
            if (path.isEmpty())
                path = url.toString();
            // The title takes the first member with a non-empty path. A local file gives the text
            // after its last '/', so "/a/b/IMG_1.jpg" gives "IMG_1.jpg"; a library photo gives its
            // whole name.
            if (first.isEmpty())
                first = url.isLocalFile() ? path.mid(path.lastIndexOf(u'/') + 1) : path;
            paths.append(path);
        }
        //: A group in the list of groups hidden as not duplicates: its first file's name and how many files.
        const QString title = tr("%1 · %2").arg(first, ResultsModel::copiesText(hidden.group.fileURLs.size()));
        list.append(QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("paths"), paths.join(u'\n')}});
    }
    return list;
}

void AppViewModel::fetchHiddenNames()
{
    // One read at a time; the end of one looks again for names still missing.
    if (m_fetchingHiddenNames)
        return;
    QList<QUrl> missing;
    for (const HiddenGroup &hidden : std::as_const(m_hidden)) {
        for (const QUrl &url : hidden.group.fileURLs) {
            // Only non-local URLs are collected, each once, and only when no name is known for
            // them yet.
            if (!url.isLocalFile() && !m_hiddenNames.contains(url) && !missing.contains(url))
                missing.append(url);
        }
    }
    if (missing.isEmpty())
        return;
    m_fetchingHiddenNames = true;
    // The worker gets its own copies of the store pointer and the URL list, so it reads names
    // without touching this object.
    QtConcurrent::run([stores = m_stores, missing] {
        QHash<QUrl, QString> names;
        for (const QUrl &url : missing)
            names.insert(url, stores->storeFor(url)->name(url));
        return names;
    }).then(this, [this](const QHash<QUrl, QString> &names) {
        // The flag is cleared first so that a later call can start a new read.
        m_fetchingHiddenNames = false;
        // Merges the new names into those already known; names read earlier stay.
        m_hiddenNames.insert(names);
        Q_EMIT hiddenGroupsChanged();
    });
}

void AppViewModel::setHiddenGroups(const QList<DuplicateGroup> &groups)
{
    // Nothing changes and no signal is sent when both lists are already empty.
    if (groups.isEmpty() && m_hidden.isEmpty())
        return;
    m_hidden.clear();
    for (const DuplicateGroup &group : groups)
        m_hidden.append({group, group});
    Q_EMIT hiddenGroupsChanged();
}

void AppViewModel::markNotDuplicates(const DuplicateGroup &group)
{
    if (!m_state.isResults() || m_busy)
        return;
    const QList<DuplicateGroup> &groups = m_state.groups();
    // The group is looked up by id among the groups now shown, so a stale copy passed in is only
    // used for its id.
    const auto found = std::find_if(groups.cbegin(), groups.cend(), [&](const DuplicateGroup &g) { return g.id == group.id; });
    if (found == groups.cend())
        return;
    hide(found - groups.cbegin(), *found, std::nullopt);
}

void AppViewModel::markPairNotDuplicates(const QUrl &first, const QUrl &second)
{
    if (!m_state.isResults() || m_busy || first == second)
        return;
    const QList<DuplicateGroup> &groups = m_state.groups();
    const auto found = std::find_if(groups.cbegin(), groups.cend(), [&](const DuplicateGroup &g) {
        return g.fileURLs.contains(first) && g.fileURLs.contains(second);
    });
    if (found == groups.cend())
        return;
    const qsizetype row = found - groups.cbegin();
    // With just two members, the pair is the whole group, so the group is hidden as it stands.
    if (found->fileURLs.size() <= 2) {
        hide(row, *found, std::nullopt);
        return;
    }
    // The pair is decided apart from the others: a later scan that finds these two alone leaves
    // them out, and the group keeps whatever else it has in common with `first`.
    QList<QUrl> rest = found->fileURLs;
    rest.removeAll(second);
    hide(row, DuplicateGroup::make(found->hash, found->fileSize, {first, second}),
         DuplicateGroup::make(found->hash, found->fileSize, rest));
}

// row must index m_state.groups(). The shown list is rebuilt first so that deselection can see
// which URLs remain on screen; the decision is written last, off the UI thread.
void AppViewModel::hide(qsizetype row, const DuplicateGroup &hidden, const std::optional<DuplicateGroup> &rest)
{
    QList<DuplicateGroup> groups = m_state.groups();
    if (rest)
        groups[row] = *rest;
    else
        groups.removeAt(row);
    // A hidden group's members are never marked, unless a group still shown holds them.
    QSet<QUrl> stillShown;
    for (const DuplicateGroup &other : std::as_const(groups)) {
        for (const QUrl &url : other.fileURLs)
            stillShown.insert(url);
    }
    for (const QUrl &url : hidden.fileURLs) {
        if (!stillShown.contains(url))
            removeSelection(url);
    }
    // The group shown as hidden and the decided group start equal; only the former may grow later,
    // while the latter stays as it was stored.
    m_hidden.append({hidden, hidden});
    Q_EMIT hiddenGroupsChanged();
    setState(AppState::results(groups));
    setDuplicateCount(groups.size());
    storeDecision({hidden}, true);
}

void AppViewModel::unhideGroup(int index)
{
    // Ignored while busy or when the index is out of range. The index follows the order of
    // hiddenGroupList.
    if (index < 0 || index >= m_hidden.size() || m_busy)
        return;
    const HiddenGroup hidden = m_hidden.takeAt(index);
    Q_EMIT hiddenGroupsChanged();
    // Outside results, the group leaves the hidden list and its decision is forgotten, but nothing
    // is shown.
    if (m_state.isResults()) {
        // What was deleted since (through another group holding it) is not shown again.
        QSet<QUrl> deleted;
        for (const DeletedFileRecord &record : m_history->records())
            deleted.insert(record.originalURL);
        QList<QUrl> members = hidden.group.fileURLs;
        members.removeIf([&](const QUrl &url) { return deleted.contains(url); });
        // A group reduced by deletions to one member is not shown again. For example, {a,b,c} with
        // b deleted comes back as a new group {a,c}.
        if (members.size() >= 2) {
            QList<DuplicateGroup> groups = m_state.groups();
            groups.append(members == hidden.group.fileURLs
                                  ? hidden.group
                                  : DuplicateGroup::make(hidden.group.hash, hidden.group.fileSize, members));
            setState(AppState::results(groups));
            setDuplicateCount(groups.size());
        }
    }
    // Both values are forgotten when they differ. For example, if decided {a,b} grew to {a,b,d},
    // both {a,b} and {a,b,d} are removed from the store.
    QList<DuplicateGroup> forget{hidden.decided};
    if (hidden.group.fileURLs != hidden.decided.fileURLs)
        forget.append(hidden.group);
    storeDecision(forget, false);
}

// Returns true when the record belongs to a hidden group, so the caller keeps the item out of
// sight. This includes the case where the URL is already a member. A shown group with the same
// hash takes precedence, and only the first hidden match is used.
bool AppViewModel::restoreIntoHidden(const DeletionHistory::Record &record)
{
    if (record.groupHash.isEmpty())
        return false;
    const QList<DuplicateGroup> &shown = m_state.groups();
    if (std::any_of(shown.cbegin(), shown.cend(), [&](const DuplicateGroup &g) { return g.hash == record.groupHash; }))
        return false;
    for (HiddenGroup &hidden : m_hidden) {
        if (hidden.group.hash != record.groupHash)
            continue;
        if (!hidden.group.fileURLs.contains(record.originalURL)) {
            hidden.group = DuplicateGroup::make(hidden.group.hash, hidden.group.fileSize,
                                                hidden.group.fileURLs + QList<QUrl>{record.originalURL});
            Q_EMIT hiddenGroupsChanged();
        }
        return true;
    }
    return false;
}

void AppViewModel::storeDecision(const QList<DuplicateGroup> &groups, bool record)
{
    // A library photo's decision is kept by its file's content key, which the library gives.
    const QUrl first = groups.value(0).fileURLs.value(0);
    const std::shared_ptr<PhotoLibrary> library = isPhotoAssetURL(first) ? m_stores->library() : nullptr;
    QtConcurrent::run(&m_decisionWorker, [path = decisionStorePath(), library, groups, record]() -> QString {
        DecisionStore store(path, library);
        for (const DuplicateGroup &group : groups) {
            QString error;
            // Stops at the first group that fails, so any later groups in the list are not
            // written.
            const bool done = record ? store.record(group, &error) : store.forget(group, &error);
            if (!done) {
                // The error falls back from the call's own message to the store's message, then to
                // a fixed text, so failure never yields an empty string.
                if (error.isEmpty())
                    error = store.error();
                return error.isEmpty() ? tr("the store gave no reason") : error;
            }
        }
        return {};
    }).then(this, [this, record](const QString &error) {
        // An empty string means every group was written or forgotten; no error is shown.
        if (error.isEmpty())
            return;
        if (record)
            setAppError(AppError::unknown(tr("The decision that these files are not duplicates could not be remembered: %1").arg(error)));
        else
            setAppError(AppError::unknown(tr("The decision that these files are not duplicates could not be forgotten: %1").arg(error)));
    });
}
