#include "appviewmodel.h"

#include "files/filedeleter.h"
#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "photos/photolibrary.h"

#include <algorithm>

#include <sys/stat.h>

namespace {

qsizetype indexOfGroupContaining(const QList<DuplicateGroup> &groups, const QUrl &url)
{
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups.at(i).fileURLs.contains(url))
            return i;
    }
    return -1;
}

// Whether a member remembered by a deletion record can be shown again. Only files can be
// checked here; anything else is taken to be where it was.
bool stillPresent(const QUrl &url)
{
    if (!url.isLocalFile())
        return true;
    struct stat info {};
    return ::lstat(localPathBytes(url).constData(), &info) == 0;
}

// Every group rebuilt as a new value without the removed members; a group left with fewer
// than two members is no longer a group of duplicates and goes.
QList<DuplicateGroup> withoutMembers(const QList<DuplicateGroup> &groups, const QSet<QUrl> &removed)
{
    QList<DuplicateGroup> result;
    for (const DuplicateGroup &group : groups) {
        QList<QUrl> members;
        for (const QUrl &url : group.fileURLs) {
            if (!removed.contains(url))
                members.append(url);
        }
        if (members.size() >= 2)
            result.append(DuplicateGroup::make(group.hash, group.fileSize, members));
    }
    return result;
}

// The name an error message gives an item: a file's name, or a library photo's file name as
// imported (its URL has no name of its own). Empty when the library no longer knows the photo.
QString itemName(const QUrl &url)
{
    if (!isPhotoAssetURL(url))
        return url.fileName();
    const std::optional<QString> identifier = photoAssetIdentifier(url);
    const std::shared_ptr<PhotoLibrary> library = PhotoLibrary::shared();
    if (!identifier || !library)
        return {};
    for (const PhotoAsset &asset : library->fetchAssets({*identifier})) {
        for (const PhotoAssetResource &resource : library->resources(asset)) {
            if (resource.type == PhotoAssetResource::Type::Photo)
                return resource.originalFilename;
        }
    }
    return {};
}

} // namespace

void AppViewModel::rememberLibraryNames(const QList<QUrl> &urls)
{
    // Once a photo is in the library's trash the library no longer lists it, so its name is
    // taken before it goes, for a later "Failed to restore" message.
    for (const QUrl &url : urls) {
        if (isPhotoAssetURL(url) && !m_libraryNames.contains(url))
            m_libraryNames.insert(url, itemName(url));
    }
}

void AppViewModel::appendDeletionRecord(DeletedFileRecord record)
{
    m_deletionHistory.append(std::move(record));
    Q_EMIT deletionHistoryChanged();
}

void AppViewModel::recordDeletions(const QList<QUrl> &urls, const QHash<QUrl, QUrl> &trashed,
                                   const QList<DuplicateGroup> &groups)
{
    for (const QUrl &url : urls) {
        const auto found = trashed.constFind(url);
        if (found == trashed.cend())
            continue;
        const qsizetype index = indexOfGroupContaining(groups, url);
        const DuplicateGroup *group = index < 0 ? nullptr : &groups.at(index);
        appendDeletionRecord({url, *found, group ? group->hash : QString(), group ? group->fileSize : 0,
                              group ? group->fileURLs : QList<QUrl>(), index});
    }
}

void AppViewModel::deleteSelectedFiles()
{
    if (!m_state.isResults())
        return;
    const QList<DuplicateGroup> groups = m_state.groups();
    const QList<QUrl> urls = m_selectedFiles.values();

    FileDeleter::DeletionResult trashed;
    rememberLibraryNames(urls);
    try {
        trashed = FileDeleter::deleteFiles(urls);
    } catch (const FileDeleter::BatchError &error) {
        // Items removed before the failure are gone from disk: they get their records and
        // leave the screen, so that they can be undone and are not shown as still in place.
        // What was not removed stays on screen and stays marked. The message names the file
        // the batch stopped at, so the user knows which mark to take off.
        const QString name = error.failedURL().isEmpty() ? QString() : itemName(error.failedURL());
        setAppError(AppError::multipleDeletionsFailed(
                {name.isEmpty() ? error.description() : name + QStringLiteral(": ") + error.description()}));
        if (error.deleted().isEmpty())
            return;
        recordDeletions(urls, error.deleted(), groups);
        QSet<QUrl> removed;
        for (auto it = error.deleted().cbegin(); it != error.deleted().cend(); ++it) {
            removed.insert(it.key());
            removeSelection(it.key());
        }
        setState(AppState::results(withoutMembers(groups, removed)));
        return;
    } catch (const ServiceError &error) {
        setAppError(AppError::multipleDeletionsFailed({error.description()}));
        return;
    }

    recordDeletions(urls, trashed, groups);
    QStringList failures;
    for (const QUrl &url : urls) {
        if (!trashed.contains(url))
            failures.append(url.fileName());
    }
    if (!failures.isEmpty())
        setAppError(AppError::multipleDeletionsFailed(failures));

    const QList<DuplicateGroup> remaining = withoutMembers(groups, m_selectedFiles);
    clearSelection();
    setState(AppState::results(remaining));
}

void AppViewModel::deleteFile(const QUrl &url, const DuplicateGroup &group)
{
    if (!m_state.isResults())
        return;
    QList<DuplicateGroup> groups = m_state.groups();

    QUrl trashed;
    rememberLibraryNames({url});
    try {
        trashed = FileDeleter::deleteFile(url);
    } catch (const ServiceError &error) {
        setAppError(AppError::deletionFailed(url, error.description(), itemName(url)));
        return;
    }
    const auto shown = std::find_if(groups.cbegin(), groups.cend(), [&](const DuplicateGroup &g) { return g.id == group.id; });
    appendDeletionRecord({url, trashed, group.hash, group.fileSize, group.fileURLs,
                          shown == groups.cend() ? -1 : qsizetype(shown - groups.cbegin())});

    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups[i].id != group.id)
            continue;
        QList<QUrl> members = groups[i].fileURLs;
        members.removeAll(url);
        if (members.size() < 2)
            groups.removeAt(i);
        else
            groups[i] = DuplicateGroup::make(groups[i].hash, groups[i].fileSize, members);
        break;
    }
    removeSelection(url);
    setState(AppState::results(std::move(groups)));
}

void AppViewModel::undoLastDeletion()
{
    if (m_deletionHistory.isEmpty())
        return;
    // The record is used up whatever follows: after a new scan or a failed restore there is
    // nothing left to put back in its place.
    const DeletedFileRecord record = m_deletionHistory.takeLast();
    Q_EMIT deletionHistoryChanged();
    if (!m_state.isResults())
        return;
    QList<DuplicateGroup> groups = m_state.groups();

    try {
        FileDeleter::restoreFile(record.trashedURL, record.originalURL);
    } catch (const ServiceError &error) {
        setAppError(AppError::restorationFailed(record.originalURL, error.description(),
                                                m_libraryNames.value(record.originalURL, itemName(record.originalURL))));
        return;
    }

    auto group = std::find_if(groups.begin(), groups.end(), [&](const DuplicateGroup &g) { return g.hash == record.groupHash; });
    if (group != groups.end()) {
        *group = DuplicateGroup::make(group->hash, group->fileSize, group->fileURLs + QList<QUrl>{record.originalURL});
    } else {
        // The deletion dropped the group. It comes back with the members it had then that are
        // still on disk, the restored item in its old place among them, and at its old place
        // in the list where the list is still that long. A single file is no set of
        // duplicates: it is restored, but no group is shown for it.
        QList<QUrl> members;
        for (const QUrl &member : record.groupMembers) {
            if ((member == record.originalURL || stillPresent(member)) && !members.contains(member))
                members.append(member);
        }
        if (!members.contains(record.originalURL))
            members.append(record.originalURL);
        if (members.size() >= 2) {
            const DuplicateGroup restored = DuplicateGroup::make(record.groupHash, record.groupFileSize, members);
            if (record.groupIndex >= 0 && record.groupIndex <= groups.size())
                groups.insert(record.groupIndex, restored);
            else
                groups.append(restored);
        }
    }
    setState(AppState::results(std::move(groups)));
}
