#pragma once

#include "model/serviceerror.h"

#include <QHash>
#include <QList>
#include <QUrl>

// Removes the copies the user chose to delete and puts a removed file back on undo. Files go
// to the Trash, never erased; photo library assets (photos://asset?id=...) are deleted through
// the library into its own trash (Shotwell's Trash), from where only the user can bring them back.
//
// Every operation runs on the calling (UI) thread and returns when the work is done. A library
// deletion blocks until the library reports the change's end from a thread of its own.
namespace FileDeleter {

QString errorDomain(); // "FileDeleter"

enum ErrorCode {
    DeletionRejected = 3,
    CannotRestorePhotosAsset = 4,
    NoTrashedURL = 5,
};

// Each deleted URL mapped to where the item now is: its place in the Trash, or, for a library
// asset, its own photo asset URL. A URL that is missing was not deleted.
using DeletionResult = QHash<QUrl, QUrl>;

// A batch that failed part-way: the error met, and what had already been removed before it.
class BatchError : public ServiceError
{
public:
    BatchError(const ServiceError &error, DeletionResult deleted) : ServiceError(error), m_deleted(std::move(deleted)) { }
    const DeletionResult &deleted() const { return m_deleted; }

private:
    DeletionResult m_deleted;
};

// Deletes the library assets first, in one change, then moves the files to the Trash in list
// order. A refused library change fails the call before any file moves. A photo asset URL
// without an "id" is skipped; when some of the call's assets exist and the change succeeds,
// every photo asset URL of the call counts as deleted. Throws BatchError at the first failure.
DeletionResult deleteFiles(const QList<QUrl> &urls);

// Deletes one item and returns where it now is; throws ServiceError (code 5 when the item was
// not deleted and no other error says why).
QUrl deleteFile(const QUrl &url);

// Moves a trashed file back to `to`, recreating its folder if it is gone; never replaces a
// file there. Library assets cannot be restored (code 4). Throws ServiceError.
void restoreFile(const QUrl &from, const QUrl &to);

} // namespace FileDeleter
