#include "resultsmodel.h"

#include "appviewmodel.h"
#include "keepersuggestions.h"
#include "filepaths.h"
#include "preview/quicklookcoordinator.h"

#include "image/featureprint.h"

#include <QCoreApplication>
#include <QLocale>
#include <QScopeGuard>

#include <algorithm>

ResultsModel::ResultsModel(QObject *parent) : QAbstractListModel(parent) { }

void ResultsModel::setViewModel(AppViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    if (m_viewModel) {
        disconnect(m_viewModel, nullptr, this, nullptr);
        disconnect(m_viewModel->keeperSuggestions(), nullptr, this, nullptr);
        disconnect(m_viewModel->quickLookCoordinator(), nullptr, this, nullptr);
    }
    m_viewModel = viewModel;
    if (m_viewModel) {
        connect(m_viewModel, &AppViewModel::stateChanged, this, [this] {
            // Outside `results` the screen is on its way out; keep what it shows until then.
            if (m_viewModel->state().isResults())
                publish(m_viewModel->state().groups());
        });
        connect(m_viewModel, &AppViewModel::selectedFilesChanged, this, [this] {
            if (!m_holdSelection)
                Q_EMIT selectedCountChanged();
        });
        connect(m_viewModel, &AppViewModel::selectedFilesChanged, this, &ResultsModel::followSelection);
        connect(m_viewModel->keeperSuggestions(), &KeeperSuggestions::changed, this, &ResultsModel::followSuggestions);
        connect(m_viewModel->keeperSuggestions(), &KeeperSuggestions::changed, this, &ResultsModel::previewDetailsChanged);
        connect(m_viewModel->quickLookCoordinator(), &QuickLookCoordinator::panelItemChanged, this,
                &ResultsModel::previewDetailsChanged);
    }
    m_selection = m_viewModel ? m_viewModel->selectedFiles() : QSet<QUrl>();
    publish(m_viewModel && m_viewModel->state().isResults() ? m_viewModel->state().groups() : QList<DuplicateGroup>());
    Q_EMIT viewModelChanged();
    Q_EMIT selectedCountChanged();
    Q_EMIT suggestionsChanged();
    Q_EMIT previewDetailsChanged();
}

void ResultsModel::setSortOption(SortOption option)
{
    if (m_sortOption == option)
        return;
    m_sortOption = option;
    Q_EMIT sortOptionChanged();
    // A new order is a new list for the view: reset rather than move rows one by one.
    beginResetModel();
    m_groups = sortedGroups(m_published, m_sortOption);
    indexMembers();
    endResetModel();
}

void ResultsModel::setSortIndex(int index)
{
    const QList<SortOption> options = allSortOptions();
    if (index >= 0 && index < options.size())
        setSortOption(options.at(index));
}

QStringList ResultsModel::sortOptionTexts() const
{
    QStringList texts;
    for (SortOption option : allSortOptions())
        texts.append(QCoreApplication::translate("ResultsView", sortOptionText(option).toUtf8().constData()));
    return texts;
}

int ResultsModel::selectedCount() const
{
    return m_viewModel ? m_viewModel->selectedCount() : 0;
}

bool ResultsModel::suggestionsReady() const
{
    // The view model asks for the facts of every list it publishes, so no read pending means
    // every group shown has its suggestion; no need to walk the groups on every batch.
    return m_viewModel && m_viewModel->keeperSuggestions()->isReady();
}

QString ResultsModel::reasonText(KeeperReason reason)
{
    switch (reason) {
    case KeeperReason::HighestResolution:
        return QCoreApplication::translate("DuplicateItemView", "Highest resolution");
    case KeeperReason::LargestFile:
        return QCoreApplication::translate("DuplicateItemView", "Largest file");
    case KeeperReason::Oldest:
        return QCoreApplication::translate("DuplicateItemView", "Oldest");
    case KeeperReason::NoCopyName:
        return QCoreApplication::translate("DuplicateItemView", "Name without copy marks");
    case KeeperReason::OnlyUndamaged:
        return QCoreApplication::translate("DuplicateItemView", "Only undamaged copy");
    case KeeperReason::ShortestPath:
        break;
    }
    return QCoreApplication::translate("DuplicateItemView", "Shortest path");
}

Likeness ResultsModel::likeness(const DuplicateGroup &group) const
{
    if (!m_viewModel)
        return Likeness::Unknown;
    float farthest = -1;
    for (const QUrl &url : group.fileURLs) {
        if (const std::optional<float> distance = m_viewModel->seedDistance(url))
            farthest = std::max(farthest, *distance);
    }
    return likenessOf(farthest, FeaturePrint::similarityThreshold);
}

QString ResultsModel::dimensionsText(const QSize &size)
{
    if (!size.isValid() || size.isEmpty())
        return {};
    return QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
}

QString ResultsModel::memberDetailsText(const KeeperFacts &facts)
{
    QStringList parts;
    if (const QString dimensions = dimensionsText(facts.dimensions); !dimensions.isEmpty())
        parts.append(dimensions);
    if (facts.fileSize >= 0)
        parts.append(sizeText(facts.fileSize));
    return parts.join(QStringLiteral(" · "));
}

bool ResultsModel::isLookAlike(const DuplicateGroup &group)
{
    // The keys the look-alike scans of folders and of the library give their groups.
    return !group.distances.isEmpty() || group.hash.startsWith(QLatin1String("SIMILAR-"))
            || group.hash.startsWith(QLatin1String("visual-"));
}

QString ResultsModel::sizeRangeText(const QList<qint64> &sizes)
{
    if (sizes.isEmpty())
        return {};
    const auto [smallest, largest] = std::minmax_element(sizes.cbegin(), sizes.cend());
    const QString low = sizeText(*smallest);
    const QString high = sizeText(*largest);
    return low == high ? low : low + QStringLiteral(" – ") + high;
}

QString ResultsModel::groupSizeText(const DuplicateGroup &group) const
{
    if (!isLookAlike(group))
        return sizeText(group.fileSize);
    QList<qint64> sizes;
    for (const QUrl &url : group.fileURLs) {
        const std::optional<KeeperFacts> facts = m_viewModel ? m_viewModel->keeperSuggestions()->facts(url) : std::nullopt;
        if (!facts || facts->fileSize < 0)
            return QCoreApplication::translate("DuplicateGroupRow", "%1 on average").arg(sizeText(group.fileSize));
        sizes.append(facts->fileSize);
    }
    return sizeRangeText(sizes);
}

QString ResultsModel::countsText(const QList<DuplicateGroup> &groups)
{
    const auto counted = [](qint64 n, const char *one, const char *many) {
        return n == 1 ? QCoreApplication::translate("ResultsView", one)
                      : QCoreApplication::translate("ResultsView", many).arg(n);
    };
    qint64 files = 0;
    qint64 removable = 0;
    for (const DuplicateGroup &group : groups) {
        files += group.fileURLs.size();
        removable += std::max<qint64>(0, group.fileURLs.size() - 1);
    }
    //: The results header's counts: files in groups, and how many would go if one of each stayed.
    return QCoreApplication::translate("ResultsView", "%1 in %2 · %3 can be removed, keeping one of each")
            .arg(counted(files, "1 file", "%1 files"), counted(groups.size(), "1 group", "%1 groups"),
                 counted(removable, "1 copy", "%1 copies"));
}

QString ResultsModel::previewDetails() const
{
    if (!m_viewModel)
        return {};
    const QuickLookCoordinator *coordinator = m_viewModel->quickLookCoordinator();
    if (!coordinator->isPanelVisible())
        return {};
    const QUrl url = coordinator->panelSourceURL();
    QStringList parts;
    if (const QString folder = FilePaths::folderText(url); !folder.isEmpty())
        parts.append(folder);
    if (const std::optional<KeeperFacts> facts = m_viewModel->keeperSuggestions()->facts(url)) {
        if (const QString details = memberDetailsText(*facts); !details.isEmpty())
            parts.append(details);
    }
    return parts.join(QStringLiteral(" · "));
}

qint64 ResultsModel::totalDuplicates(const QList<DuplicateGroup> &groups)
{
    qint64 total = 0;
    for (const DuplicateGroup &group : groups)
        total += group.fileURLs.size();
    return total;
}

qint64 ResultsModel::potentialSavings(const QList<DuplicateGroup> &groups)
{
    qint64 savings = 0;
    for (const DuplicateGroup &group : groups) {
        if (group.fileURLs.size() > 1)
            savings += (group.fileURLs.size() - 1) * group.fileSize;
    }
    return savings;
}

QString ResultsModel::sizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString ResultsModel::copiesText(qint64 count)
{
    //: The number of files in a duplicate group; always the plural word.
    return QCoreApplication::translate("DuplicateGroupRow", "%1 copies").arg(count);
}

int ResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_groups.size());
}

QVariant ResultsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DuplicateGroup &group = m_groups.at(index.row());
    switch (role) {
    case GroupIdRole:
        return group.id.toString(QUuid::WithoutBraces);
    case HashRole:
        return group.hash;
    case FileSizeRole:
        return group.fileSize;
    case Qt::DisplayRole:
    case SizeTextRole:
        return groupSizeText(group);
    case CopiesTextRole:
        return copiesText(group.fileURLs.size());
    case FileUrlsRole:
        return QVariant::fromValue(group.fileURLs);
    case MemberCountRole:
        return int(group.fileURLs.size());
    case MemberSelectionRole: {
        QVariantList marks;
        marks.reserve(group.fileURLs.size());
        for (const QUrl &url : group.fileURLs)
            marks.append(m_selection.contains(url));
        return marks;
    }
    case MemberDetailsRole: {
        QStringList details;
        details.reserve(group.fileURLs.size());
        for (const QUrl &url : group.fileURLs) {
            const std::optional<KeeperFacts> facts = m_viewModel ? m_viewModel->keeperSuggestions()->facts(url) : std::nullopt;
            details.append(facts ? memberDetailsText(*facts) : QString());
        }
        return details;
    }
    case LikenessRole:
        return likenessText(likeness(group));
    case LikenessDescriptionRole:
        return likenessDescription(likeness(group));
    case SuggestedKeepRole:
    case SuggestedReasonRole: {
        const std::optional<KeeperSuggestion> suggestion =
                m_viewModel ? m_viewModel->keeperSuggestions()->suggestion(group) : std::nullopt;
        if (!suggestion)
            return role == SuggestedKeepRole ? QVariant::fromValue(QUrl()) : QVariant(QString());
        return role == SuggestedKeepRole ? QVariant::fromValue(suggestion->keep)
                                         : QVariant(m_viewModel->keeperSuggestions()->keeperText(group));
    }
    case MemberReferenceRole: {
        QVariantList references;
        references.reserve(group.fileURLs.size());
        for (const QUrl &url : group.fileURLs)
            references.append(m_viewModel && m_viewModel->isReference(url));
        return references;
    }
    case MemberDamageRole: {
        QStringList damage;
        damage.reserve(group.fileURLs.size());
        for (const QUrl &url : group.fileURLs)
            damage.append(m_viewModel ? m_viewModel->keeperSuggestions()->damage(url) : QString());
        return damage;
    }
    }
    return {};
}

QHash<int, QByteArray> ResultsModel::roleNames() const
{
    return {
            {GroupIdRole, "groupId"},       {HashRole, "hash"},
            {FileSizeRole, "fileSize"},     {SizeTextRole, "sizeText"},
            {CopiesTextRole, "copiesText"}, {FileUrlsRole, "fileUrls"},
            {MemberCountRole, "memberCount"}, {MemberSelectionRole, "memberSelection"},
            {SuggestedKeepRole, "suggestedKeep"}, {SuggestedReasonRole, "suggestedReason"},
            {MemberDetailsRole, "memberDetails"}, {LikenessRole, "likeness"},
            {LikenessDescriptionRole, "likenessDescription"},
            {MemberDamageRole, "memberDamage"},
            {MemberReferenceRole, "memberReference"},
    };
}

void ResultsModel::publish(const QList<DuplicateGroup> &published)
{
    m_published = published;
    apply(sortedGroups(published, m_sortOption));
    Q_EMIT statisticsChanged();
    Q_EMIT suggestionsChanged();
}

namespace {

// Whether two groups hold the same files, in any order.
bool sameMemberSet(const DuplicateGroup &a, const DuplicateGroup &b)
{
    if (a.hash != b.hash || a.fileURLs.size() != b.fileURLs.size())
        return false;
    return std::all_of(a.fileURLs.cbegin(), a.fileURLs.cend(), [&](const QUrl &url) { return b.fileURLs.contains(url); });
}

} // namespace

// A deletion or an undo publishes a whole new list in which every group has a new id, yet most
// rows show the same group as before. Rows are matched by their key and position so the list
// keeps its scroll position: when the new list is the old one with some rows gone (or some
// rows added), only those rows are removed (or inserted) and the others are updated in place.
// Anything else (a new order) resets the list.
void ResultsModel::apply(QList<DuplicateGroup> sorted)
{
    // Members are looked up by row while rows change below; keep the index whole at the end.
    // When every row keeps its group and that group its members (new keep rules only reorder
    // them), the index holds as it is: rebuilding it is the costliest part of a large list.
    bool sameMembers = sorted.size() == m_groups.size();
    for (qsizetype row = 0; sameMembers && row < sorted.size(); ++row)
        sameMembers = sameMemberSet(sorted.at(row), m_groups.at(row));
    const auto reindex = qScopeGuard([this, sameMembers] {
        if (!sameMembers)
            indexMembers();
    });
    const auto isSubsequence = [](const QList<DuplicateGroup> &small, const QList<DuplicateGroup> &large) {
        qsizetype j = 0;
        for (qsizetype i = 0; i < large.size() && j < small.size(); ++i) {
            if (large.at(i).hash == small.at(j).hash)
                ++j;
        }
        return j == small.size();
    };

    if (m_groups.isEmpty() || sorted.isEmpty() || !(isSubsequence(sorted, m_groups) || isSubsequence(m_groups, sorted))) {
        beginResetModel();
        m_groups = std::move(sorted);
        endResetModel();
        return;
    }

    if (sorted.size() <= m_groups.size()) {
        // Walk the old rows; an old row that is not the next new group goes. Rows updated in
        // place are told in runs, one change per run: with nothing removed (new keep rules,
        // the same groups rearranged) that is one change for the whole list, not one per row.
        qsizetype next = 0;
        qsizetype runStart = -1;
        const auto endRun = [&](qsizetype end) {
            if (runStart >= 0)
                Q_EMIT dataChanged(index(int(runStart)), index(int(end - 1)));
            runStart = -1;
        };
        for (qsizetype row = 0; row < m_groups.size();) {
            if (next < sorted.size() && m_groups.at(row).hash == sorted.at(next).hash) {
                m_groups[row] = sorted.at(next++);
                if (runStart < 0)
                    runStart = row;
                ++row;
                continue;
            }
            endRun(row);
            beginRemoveRows(QModelIndex(), int(row), int(row));
            m_groups.removeAt(row);
            endRemoveRows();
        }
        endRun(m_groups.size());
        return;
    }

    // More rows than before: an old row stays where it matches, the others are inserted.
    for (qsizetype row = 0; row < sorted.size(); ++row) {
        if (row < m_groups.size() && m_groups.at(row).hash == sorted.at(row).hash) {
            m_groups[row] = sorted.at(row);
            const QModelIndex changed = index(int(row));
            Q_EMIT dataChanged(changed, changed);
            continue;
        }
        beginInsertRows(QModelIndex(), int(row), int(row));
        m_groups.insert(row, sorted.at(row));
        endInsertRows();
    }
}

bool ResultsModel::groupAt(int row, DuplicateGroup *group) const
{
    if (!m_viewModel || row < 0 || row >= m_groups.size())
        return false;
    *group = m_groups.at(row);
    return true;
}

void ResultsModel::selectAllDuplicates(int row)
{
    DuplicateGroup group;
    if (groupAt(row, &group))
        m_viewModel->selectAllDuplicates(group);
}

void ResultsModel::keepOnly(int row, const QUrl &keep)
{
    DuplicateGroup group;
    if (groupAt(row, &group))
        m_viewModel->keepOnly(keep, group);
}

void ResultsModel::markNotDuplicates(int row)
{
    DuplicateGroup group;
    if (groupAt(row, &group))
        m_viewModel->markNotDuplicates(group);
}

void ResultsModel::deleteFile(int row, const QUrl &url)
{
    DuplicateGroup group;
    if (groupAt(row, &group))
        m_viewModel->deleteFile(url, group);
}

int ResultsModel::rowOf(const QUrl &url) const
{
    const QList<int> rows = m_rowsOfUrl.value(url);
    return rows.isEmpty() ? -1 : rows.first();
}

void ResultsModel::togglePreview(int row, const QUrl &url)
{
    DuplicateGroup group;
    if (!groupAt(row, &group))
        return;
    const int index = int(group.fileURLs.indexOf(url));
    m_viewModel->quickLookCoordinator()->toggle(group.fileURLs, index < 0 ? 0 : index);
}

void ResultsModel::toggleSelectionPreview()
{
    if (!m_viewModel || m_viewModel->selectedFiles().isEmpty())
        return;
    // The set's own order: the preview starts at whichever file the set yields first.
    m_viewModel->quickLookCoordinator()->toggle(m_viewModel->selectedFileList(), 0);
}

void ResultsModel::clearSelection()
{
    if (!m_viewModel)
        return;
    // One change per file, as every other change of the selection.
    const QList<QUrl> selected = m_viewModel->selectedFileList();
    changeInBulk([&] {
        for (const QUrl &url : selected) {
            if (m_viewModel->isSelected(url))
                m_viewModel->toggleSelection(url);
        }
    });
}

void ResultsModel::selectSuggested()
{
    if (m_viewModel)
        changeInBulk([this] { m_viewModel->selectSuggested(); });
}

// Tens of thousands of files may be marked or unmarked, each its own change of the view
// model's selection: the rows and the count hear of them once, at the end.
void ResultsModel::changeInBulk(const std::function<void()> &change)
{
    m_holdSelection = true;
    change();
    m_holdSelection = false;
    followWholeSelection();
    Q_EMIT selectedCountChanged();
}

void ResultsModel::indexMembers()
{
    m_rowsOfUrl.clear();
    for (int row = 0; row < m_groups.size(); ++row) {
        for (const QUrl &url : m_groups.at(row).fileURLs)
            m_rowsOfUrl[url].append(row);
    }
}

// Tells the rows whose members were marked or unmarked since the last change, and no others.
void ResultsModel::followSelection()
{
    if (m_holdSelection || !m_viewModel)
        return;
    const QSet<QUrl> &now = m_viewModel->selectedFiles();
    // One file marked or unmarked (every step of "Select Suggested" on tens of thousands of
    // files is one): its rows alone, without comparing the whole selection, which would make
    // marking n files cost n² lookups.
    if (const QUrl &one = m_viewModel->lastSelectionChange(); !one.isEmpty()) {
        const bool marked = now.contains(one);
        if (marked == m_selection.contains(one))
            return;
        if (marked)
            m_selection.insert(one);
        else
            m_selection.remove(one);
        for (int row : m_rowsOfUrl.value(one)) {
            const QModelIndex changed = index(row);
            Q_EMIT dataChanged(changed, changed, {MemberSelectionRole});
        }
        return;
    }
    followWholeSelection();
}

void ResultsModel::followWholeSelection()
{
    if (!m_viewModel)
        return;
    const QSet<QUrl> &now = m_viewModel->selectedFiles();
    QSet<int> rows;
    const auto touch = [&](const QSet<QUrl> &from, const QSet<QUrl> &to) {
        for (const QUrl &url : from) {
            if (!to.contains(url)) {
                for (int row : m_rowsOfUrl.value(url))
                    rows.insert(row);
            }
        }
    };
    touch(m_selection, now);
    touch(now, m_selection);
    m_selection = now;
    for (int row : std::as_const(rows)) {
        const QModelIndex changed = index(row);
        Q_EMIT dataChanged(changed, changed, {MemberSelectionRole});
    }
}

// Facts arrive in batches; only the rows holding those files can have a new suggestion, new
// member details or a new size line, and only those roles change. An empty list means everything was forgotten.
void ResultsModel::followSuggestions(const QList<QUrl> &urls)
{
    if (urls.isEmpty() && !m_groups.isEmpty()) {
        Q_EMIT dataChanged(index(0), index(int(m_groups.size()) - 1), {SuggestedKeepRole, SuggestedReasonRole, MemberDetailsRole, SizeTextRole, MemberDamageRole, MemberReferenceRole});
    } else {
        QSet<int> rows;
        for (const QUrl &url : urls) {
            for (int row : m_rowsOfUrl.value(url))
                rows.insert(row);
        }
        for (int row : std::as_const(rows)) {
            const QModelIndex changed = index(row);
            Q_EMIT dataChanged(changed, changed, {SuggestedKeepRole, SuggestedReasonRole, MemberDetailsRole, SizeTextRole, MemberDamageRole, MemberReferenceRole});
        }
    }
    Q_EMIT suggestionsChanged();
}
