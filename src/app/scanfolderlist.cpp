/*
 * Keeps the list of folders to scan as a flat list model: each entry is a local file URL,
 * normalized to an absolute path, with a reference flag, and the whole list is stored in QSettings
 * as a list of maps under settingsKey. load() rebuilds the list from the settings inside a model
 * reset, dropping entries that fail normalization and repeats. add, remove, setReference and clear
 * change m_folders with the matching model notifications and then call save(), which rewrites the
 * stored list and emits foldersChanged. countChanged is emitted separately, after the save.
 */
#include "scanfolderlist.h"

#include "model/localpath.h"

#include <QSettings>
#include <QVariantMap>

#include <algorithm>

namespace {

// Key names inside each stored map; load() and save() must agree on them.
const QLatin1String urlKey("url");
const QLatin1String referenceKey("reference");

} // namespace

ScanFolderList::ScanFolderList(QObject *parent) : QAbstractListModel(parent)
{
    // Loading in the constructor means a view sees the saved folders from its first rowCount() on.
    load();
}

void ScanFolderList::load()
{
    beginResetModel();
    m_folders.clear();
    const QVariantList stored = QSettings().value(QLatin1String(settingsKey)).toList();
    for (const QVariant &entry : stored) {
        const QVariantMap map = entry.toMap();
        // Stored URLs go through the same normalization as add(), so a hand-edited or relative
        // entry normalizes to empty and is skipped.
        const QUrl url = normalized(map.value(urlKey).toUrl());
        if (url.isEmpty())
            continue;
        // When two stored entries normalize to the same URL, only the first is kept, together with
        // its reference flag.
        const bool listed = std::any_of(m_folders.cbegin(), m_folders.cend(), [&](const Folder &f) { return f.url == url; });
        if (!listed)
            m_folders.append({url, map.value(referenceKey).toBool()});
    }
    endResetModel();
    // Emitted after every load, even when the settings held the same list; load() itself never
    // writes back.
    Q_EMIT countChanged();
    Q_EMIT foldersChanged();
}

void ScanFolderList::save()
{
    // The whole list is rewritten each time, so the stored order is the row order.
    QVariantList stored;
    for (const Folder &folder : std::as_const(m_folders))
        stored.append(QVariantMap{{urlKey, folder.url}, {referenceKey, folder.reference}});
    QSettings().setValue(QLatin1String(settingsKey), stored);
    // Emitted only after the settings were written, so a listener that reads them sees the new
    // list.
    Q_EMIT foldersChanged();
}

QUrl ScanFolderList::normalized(const QUrl &folder)
{
    const QByteArray path = localPathBytes(folder);
    // Only a path beginning with '/' is accepted; anything else yields an empty URL, which every
    // caller treats as a rejection.
    if (!path.startsWith('/'))
        return {};
    return fileUrlFromPath(cleanPathBytes(path));
}

QList<QUrl> ScanFolderList::urls() const
{
    QList<QUrl> out;
    for (const Folder &folder : m_folders)
        out.append(folder.url);
    return out;
}

// Only the marked folders, in row order.
ReferenceFolders ScanFolderList::references() const
{
    QList<QUrl> out;
    for (const Folder &folder : m_folders) {
        if (folder.reference)
            out.append(folder.url);
    }
    return ReferenceFolders(out);
}

QString ScanFolderList::scanButtonText() const
{
    if (m_folders.isEmpty())
        return tr("Scan Folders");
    // One folder uses its own text; for more, %n takes the count, so 3 folders give "Scan 3
    // Folders".
    return m_folders.size() == 1 ? tr("Scan 1 Folder") : tr("Scan %n Folders", nullptr, int(m_folders.size()));
}

bool ScanFolderList::add(const QUrl &folder)
{
    const QUrl url = normalized(folder);
    if (url.isEmpty())
        return false;
    // Compared after normalization, so two spellings of the same folder count as one.
    for (const Folder &listed : std::as_const(m_folders)) {
        if (listed.url == url)
            return false;
    }
    beginInsertRows(QModelIndex(), int(m_folders.size()), int(m_folders.size()));
    m_folders.append({url, false});
    endInsertRows();
    // The row is shown first, then saved; countChanged comes last, after foldersChanged from
    // save().
    save();
    Q_EMIT countChanged();
    return true;
}

int ScanFolderList::addAll(const QList<QUrl> &folders)
{
    int added = 0;
    for (const QUrl &folder : folders)
        added += add(folder) ? 1 : 0;
    return added;
}

void ScanFolderList::remove(int row)
{
    // An out-of-range row is ignored without any signal.
    if (row < 0 || row >= m_folders.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_folders.removeAt(row);
    endRemoveRows();
    save();
    Q_EMIT countChanged();
}

void ScanFolderList::setReference(int row, bool reference)
{
    // Setting the flag it already has does nothing, so it causes no settings write and no signals.
    if (row < 0 || row >= m_folders.size() || m_folders.at(row).reference == reference)
        return;
    m_folders[row].reference = reference;
    const QModelIndex changed = index(row);
    // Only ReferenceRole is reported changed, since the URL and path of the row stay the same.
    Q_EMIT dataChanged(changed, changed, {ReferenceRole});
    save();
}

void ScanFolderList::clear()
{
    // An already empty list is neither reset nor saved.
    if (m_folders.isEmpty())
        return;
    beginResetModel();
    m_folders.clear();
    endResetModel();
    save();
    Q_EMIT countChanged();
}

int ScanFolderList::rowCount(const QModelIndex &parent) const
{
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_folders.size());
}

QVariant ScanFolderList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Folder &folder = m_folders.at(index.row());
    switch (role) {
    case UrlRole:
        return folder.url;
    case Qt::DisplayRole:
    case PathRole:
        // The display text and the path role share the same escaped local path.
        return escapedPath(localPathBytes(folder.url));
    case ReferenceRole:
        return folder.reference;
    }
    return {};
}

QHash<int, QByteArray> ScanFolderList::roleNames() const
{
    // Because this replaces the default names, QML sees only these three roles; DisplayRole has no
    // name here.
    return {{UrlRole, "url"}, {PathRole, "path"}, {ReferenceRole, "reference"}};
}
