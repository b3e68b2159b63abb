// Deleting the marked files and undoing deletions. The items are moved and put back on a
// worker, through the item stores; the results change when the work has ended, on the UI thread.

#include "appviewmodel.h"
#include "deletionhistory.h"

#include "model/localpath.h"
#include "store/itemstores.h"

#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <sys/stat.h>

namespace {

using Record = DeletionHistory::Record;

// Files are moved this many at a time, so that a long batch reports its progress.
constexpr qsizetype kChunk = 32;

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

// The groups without `url`, taken from the card's group only (found by its id); the other
// groups stay the same values. When that group is no longer shown, from every group.
QList<DuplicateGroup> withoutCardMember(QList<DuplicateGroup> groups, const DuplicateGroup &card, const QUrl &url)
{
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups[i].id != card.id)
            continue;
        QList<QUrl> members = groups[i].fileURLs;
        members.removeAll(url);
        if (members.size() < 2)
            groups.removeAt(i);
        else
            groups[i] = DuplicateGroup::make(groups[i].hash, groups[i].fileSize, members);
        return groups;
    }
    return withoutMembers(groups, {url});
}

// Puts a restored item back among the groups: into its group when that is still shown, else
// the group comes back with the members it had then that are still `present`, the item in its
// old place among them, at its old place in the list where the list is still that long. A
// single file is no set of duplicates: it is restored, but no group is shown for it.
void restoreInto(QList<DuplicateGroup> &groups, const Record &record, const QSet<QUrl> &present)
{
    auto group = std::find_if(groups.begin(), groups.end(), [&](const DuplicateGroup &g) { return g.hash == record.groupHash; });
    if (group != groups.end()) {
        if (!group->fileURLs.contains(record.originalURL))
            *group = DuplicateGroup::make(group->hash, group->fileSize, group->fileURLs + QList<QUrl>{record.originalURL});
        return;
    }
    QList<QUrl> members;
    for (const QUrl &member : record.groupMembers) {
        if ((member == record.originalURL || present.contains(member)) && !members.contains(member))
            members.append(member);
    }
    if (!members.contains(record.originalURL))
        members.append(record.originalURL);
    if (members.size() < 2)
        return;
    const DuplicateGroup restored = DuplicateGroup::make(record.groupHash, record.groupFileSize, members);
    if (record.groupIndex >= 0 && record.groupIndex <= groups.size())
        groups.insert(record.groupIndex, restored);
    else
        groups.append(restored);
}

} // namespace

// What a deletion's worker did: where each item went, its size, the library photos' names (the
// library forgets a photo once it is in its trash), and the error the batch stopped at.
struct AppViewModel::TrashOutcome
{
    FileDeleter::DeletionResult trashed;
    QHash<QUrl, qint64> bytes;
    QHash<QUrl, QString> libraryNames;
    std::optional<ServiceError> error;
    QUrl failedURL;
    QString failedName;
};

// What an undo's worker did: the records whose items are back, latest first, the first
// failure, and which remembered group members are still on disk.
struct AppViewModel::RestoreOutcome
{
    QList<Record> restored;
    std::optional<std::pair<Record, ServiceError>> failure;
    qsizetype failures = 0;
    QSet<QUrl> present;
};

namespace {

// Runs on the worker. Library photos go first, in one change, then the files in chunks, with a
// report after each chunk.
AppViewModel::TrashOutcome trashOnWorker(const std::shared_ptr<ItemStores> &stores, const QList<QUrl> &urls,
                                         const std::function<void(qsizetype done)> &progress)
{
    AppViewModel::TrashOutcome outcome;
    QList<QUrl> photos;
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        const std::shared_ptr<ItemStore> store = stores->storeFor(url);
        outcome.bytes.insert(url, store->facts(url).fileSize);
        if (store->itemsAreFiles()) {
            files.append(url);
        } else {
            photos.append(url);
            outcome.libraryNames.insert(url, store->name(url));
        }
    }
    QList<QList<QUrl>> chunks;
    if (!photos.isEmpty())
        chunks.append(photos);
    for (qsizetype i = 0; i < files.size(); i += kChunk)
        chunks.append(files.mid(i, kChunk));

    qsizetype done = 0;
    for (const QList<QUrl> &chunk : std::as_const(chunks)) {
        try {
            outcome.trashed.insert(stores->trash(chunk));
        } catch (const FileDeleter::BatchError &error) {
            // What went before the failure stays gone; the rest stays where it is.
            outcome.trashed.insert(error.deleted());
            outcome.error = error;
            outcome.failedURL = error.failedURL();
            if (!error.failedURL().isEmpty())
                outcome.failedName = stores->storeFor(error.failedURL())->name(error.failedURL());
            break;
        } catch (const ServiceError &error) {
            outcome.error = error;
            break;
        }
        done += chunk.size();
        progress(done);
    }
    return outcome;
}

AppViewModel::RestoreOutcome restoreOnWorker(const std::shared_ptr<ItemStores> &stores, const QList<Record> &records,
                                             const std::function<void(qsizetype done)> &progress)
{
    AppViewModel::RestoreOutcome outcome;
    qsizetype done = 0;
    for (const Record &record : records) {
        try {
            stores->restore(record.trashedURL, record.originalURL);
            outcome.restored.append(record);
        } catch (const ServiceError &error) {
            if (!outcome.failure)
                outcome.failure = std::make_pair(record, error);
            ++outcome.failures;
        }
        if (++done % kChunk == 0)
            progress(done);
    }
    for (const Record &record : std::as_const(outcome.restored)) {
        for (const QUrl &member : record.groupMembers) {
            if (!outcome.present.contains(member) && stillPresent(member))
                outcome.present.insert(member);
        }
    }
    return outcome;
}

} // namespace

void AppViewModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void AppViewModel::setOperationProgress(double fraction, const QString &text)
{
    if (m_operationProgress == fraction && m_operationText == text)
        return;
    m_operationProgress = fraction;
    m_operationText = text;
    Q_EMIT operationProgressChanged();
}

void AppViewModel::setUndoBarBatch(quint64 batch)
{
    if (m_undoBarBatch == batch)
        return;
    m_undoBarBatch = batch;
    Q_EMIT undoBarChanged();
}

QString AppViewModel::undoBarText() const
{
    // Once Undo Delete has taken every record of the action, the bar has nothing to offer;
    // it never offers an earlier action instead.
    if (m_undoBarBatch == 0 || m_history->lastBatchId() != m_undoBarBatch)
        return {};
    return m_history->lastBatchText();
}

bool AppViewModel::undoBarCanUndo() const
{
    if (m_undoBarBatch == 0 || m_history->lastBatchId() != m_undoBarBatch)
        return false;
    // A library photo can only come back through the photo manager itself.
    const QList<Record> batch = m_history->lastBatch();
    return std::any_of(batch.cbegin(), batch.cend(), [this](const Record &record) {
        return m_stores->storeFor(record.originalURL)->itemsAreFiles();
    });
}

void AppViewModel::dismissUndoBar()
{
    setUndoBarBatch(0);
}

const QList<AppViewModel::DeletedFileRecord> &AppViewModel::deletionHistory() const
{
    return m_history->records();
}

int AppViewModel::deletionHistoryCount() const
{
    return m_history->count();
}

QString AppViewModel::itemName(const QUrl &url) const
{
    return m_stores->storeFor(url)->name(url);
}

QString AppViewModel::deletionConfirmationText() const
{
    if (!m_state.isResults() || m_selectedFiles.isEmpty())
        return {};
    QList<const DuplicateGroup *> emptied;
    for (const DuplicateGroup &group : m_state.groups()) {
        const bool all = !group.fileURLs.isEmpty()
                && std::all_of(group.fileURLs.cbegin(), group.fileURLs.cend(),
                               [this](const QUrl &url) { return m_selectedFiles.contains(url); });
        if (all)
            emptied.append(&group);
    }
    if (emptied.isEmpty())
        return {};
    if (emptied.size() == 1) {
        const DuplicateGroup &group = *emptied.first();
        QString name = itemName(group.fileURLs.first());
        if (name.isEmpty())
            name = group.fileURLs.first().fileName();
        return tr("Move all %1 copies of \u201c%2\u201d to the Trash? No copy will be left.")
                .arg(QLocale().toString(qint64(group.fileURLs.size())), name);
    }
    return tr("Move all copies of %1 pictures to the Trash? No copy of them will be left.")
            .arg(QLocale().toString(qint64(emptied.size())));
}

void AppViewModel::deleteSelectedFiles()
{
    if (!m_state.isResults() || m_busy)
        return;
    QList<QUrl> urls = m_selectedFiles.values();
    urls.removeIf([this](const QUrl &url) { return isReference(url); });
    if (urls.isEmpty()) {
        // Nothing to move; the screen still gets the list again, as after any deletion.
        setState(AppState::results(withoutMembers(m_state.groups(), {})));
        return;
    }
    startDeletion(urls, m_state.groups(), std::nullopt);
}

void AppViewModel::deleteFile(const QUrl &url, const DuplicateGroup &group)
{
    if (!m_state.isResults() || m_busy || isReference(url))
        return;
    startDeletion({url}, m_state.groups(), group);
}

std::function<void(qsizetype)> AppViewModel::progressReporter(qsizetype total, bool reports)
{
    if (!reports)
        return [](qsizetype) {};
    // Called on the worker, which the destructor waits for: `this` outlives every call, and a
    // report still queued when it goes is dropped with it.
    return [this, total](qsizetype done) {
        QMetaObject::invokeMethod(this, [this, done, total] {
            if (m_busy)
                setOperationProgress(double(done) / double(total), m_operationText);
        }, Qt::QueuedConnection);
    };
}

void AppViewModel::startDeletion(const QList<QUrl> &urls, const QList<DuplicateGroup> &groups,
                                 std::optional<DuplicateGroup> card)
{
    setBusy(true);
    const bool reports = urls.size() > progressThreshold;
    setOperationProgress(0.0, reports ? tr("Moving %1 files to the Trash\u2026").arg(QLocale().toString(qint64(urls.size())))
                                      : QString());
    QtConcurrent::run(&m_workers, [stores = m_stores, urls, progress = progressReporter(urls.size(), reports)] {
        return trashOnWorker(stores, urls, progress);
    })
            .then(this, [this, urls, groups, card = std::move(card)](const TrashOutcome &outcome) {
                finishDeletion(urls, groups, card, outcome);
            });
}

void AppViewModel::finishDeletion(const QList<QUrl> &urls, const QList<DuplicateGroup> &groups,
                                  const std::optional<DuplicateGroup> &card, const TrashOutcome &outcome)
{
    for (auto it = outcome.libraryNames.cbegin(); it != outcome.libraryNames.cend(); ++it) {
        if (!m_libraryNames.contains(it.key()))
            m_libraryNames.insert(it.key(), it.value());
    }

    // Every item that went gets its record, also when the batch stopped part-way, so that it
    // can be undone and is not shown as still in place.
    QList<Record> records;
    QSet<QUrl> removed;
    for (const QUrl &url : urls) {
        const auto found = outcome.trashed.constFind(url);
        if (found == outcome.trashed.cend())
            continue;
        removed.insert(url);
        Record record{url, *found, QString(), 0, {}, -1, outcome.bytes.value(url, -1), 0};
        if (card) {
            const auto shown = std::find_if(groups.cbegin(), groups.cend(), [&](const DuplicateGroup &g) { return g.id == card->id; });
            record.groupHash = card->hash;
            record.groupFileSize = card->fileSize;
            record.groupMembers = card->fileURLs;
            record.groupIndex = shown == groups.cend() ? -1 : qsizetype(shown - groups.cbegin());
        } else {
            const qsizetype index = indexOfGroupContaining(groups, url);
            if (index >= 0) {
                record.groupHash = groups.at(index).hash;
                record.groupFileSize = groups.at(index).fileSize;
                record.groupMembers = groups.at(index).fileURLs;
                record.groupIndex = index;
            }
        }
        records.append(std::move(record));
    }
    m_history->appendBatch(records);

    if (outcome.error) {
        if (card) {
            const QString name = outcome.failedName.isEmpty() ? outcome.libraryNames.value(urls.first()) : outcome.failedName;
            setAppError(AppError::deletionFailed(urls.first(), outcome.error->description(), name));
        } else {
            // The message names the file the batch stopped at, so the user knows which mark to
            // take off. What was not removed stays on screen and stays marked.
            const QString &name = outcome.failedName;
            setAppError(AppError::multipleDeletionsFailed(
                    {name.isEmpty() ? outcome.error->description() : name + QStringLiteral(": ") + outcome.error->description()}));
        }
    } else if (!card) {
        QStringList failures;
        for (const QUrl &url : urls) {
            if (!removed.contains(url))
                failures.append(url.fileName());
        }
        if (!failures.isEmpty())
            setAppError(AppError::multipleDeletionsFailed(failures));
    } else if (removed.isEmpty()) {
        setAppError(AppError::deletionFailed(urls.first(), QStringLiteral("Deletion failed to return trashed URL"),
                                             m_libraryNames.value(urls.first())));
    }

    // A batch that ended without error leaves no mark: what did not go was not there to go.
    if (!card && !outcome.error) {
        clearSelection();
    } else {
        for (const QUrl &url : std::as_const(removed))
            removeSelection(url);
    }
    setOperationProgress(0.0, QString());
    setBusy(false);
    if (!records.isEmpty())
        setUndoBarBatch(m_history->lastBatchId());
    // A new scan may have begun meanwhile: its screen is left alone. A deletion that moved
    // nothing because it failed leaves the list as it was.
    if (!m_state.isResults() || (removed.isEmpty() && outcome.error) || (card && removed.isEmpty()))
        return;
    if (card) {
        setState(AppState::results(withoutCardMember(m_state.groups(), *card, urls.first())));
    } else {
        // A batch that ended without error takes every marked item off the screen, also one
        // that did not go because there was nothing to move.
        QSet<QUrl> gone = removed;
        if (!outcome.error)
            gone = QSet<QUrl>(urls.cbegin(), urls.cend());
        setState(AppState::results(withoutMembers(m_state.groups(), gone)));
    }
}

void AppViewModel::undoLastDeletion()
{
    if (m_busy)
        return;
    // The record is used up whatever follows: after a new scan or a failed restore there is
    // nothing left to put back in its place.
    const std::optional<Record> record = m_history->takeLast();
    if (!record || !m_state.isResults())
        return;
    startRestore({*record}, false);
}

void AppViewModel::undoLastBatch()
{
    if (m_busy)
        return;
    const QList<Record> records = m_history->takeLastBatch();
    setUndoBarBatch(0);
    if (records.isEmpty() || !m_state.isResults())
        return;
    startRestore(records, true);
}

void AppViewModel::startRestore(const QList<Record> &records, bool batch)
{
    Q_UNUSED(batch);
    setBusy(true);
    const bool reports = records.size() > progressThreshold;
    setOperationProgress(0.0, reports ? tr("Restoring %1 files\u2026").arg(QLocale().toString(qint64(records.size())))
                                      : QString());
    QtConcurrent::run(&m_workers, [stores = m_stores, records, progress = progressReporter(records.size(), reports)] {
        return restoreOnWorker(stores, records, progress);
    })
            .then(this, [this](const RestoreOutcome &outcome) { finishRestore(outcome); });
}

void AppViewModel::finishRestore(const RestoreOutcome &outcome)
{
    if (outcome.failure) {
        const auto &[record, error] = *outcome.failure;
        setAppError(AppError::restorationFailed(record.originalURL, error.description(),
                                                m_libraryNames.value(record.originalURL, itemName(record.originalURL))));
    }
    setOperationProgress(0.0, QString());
    setBusy(false);
    // The bar speaks of the latest action still undoable; undoing part of it changes its count.
    Q_EMIT undoBarChanged();
    if (!m_state.isResults() || outcome.restored.isEmpty())
        return;
    QList<DuplicateGroup> groups = m_state.groups();
    for (const Record &record : outcome.restored) {
        // An item whose group was set aside as not duplicates meanwhile goes back into it, out
        // of sight; the group is not shown again by an undo.
        if (!restoreIntoHidden(record))
            restoreInto(groups, record, outcome.present);
    }
    setState(AppState::results(std::move(groups)));
}
