#pragma once

#include "model/serviceerror.h"

#include <QHash>
#include <QList>
#include <QUrl>

// Moves files to the Trash and puts a trashed file back on undo; the errors and results that
// every kind of item store reports its deletions with. Files go to the Trash, never erased.
// Every operation runs on the calling thread and returns when the work is done; callers with a
// window run it on a worker.
namespace FileDeleter {

QString errorDomain(); // "FileDeleter"

enum ErrorCode {
    DeletionRejected = 3,
    CannotRestorePhotosAsset = 4,
    NoTrashedURL = 5,
};

// Each deleted URL mapped to where the item now is: its place in the Trash, or, for a library
// photo, its own photo asset URL. A URL that is missing was not deleted.
using DeletionResult = QHash<QUrl, QUrl>;

// A batch that failed part-way: the error met, what had already been removed before it, and
// the file the batch stopped at (empty when the library change failed, which is no one file's).
// The error's text is the reason alone, as for a single file; a message that must say which
// file failed names failedURL() itself.
class BatchError : public ServiceError
{
public:
    BatchError(const ServiceError &error, DeletionResult deleted, QUrl failedURL = {})
        : ServiceError(error), m_deleted(std::move(deleted)), m_failedURL(std::move(failedURL))
    {
    }
    const DeletionResult &deleted() const { return m_deleted; }
    const QUrl &failedURL() const { return m_failedURL; }

private:
    DeletionResult m_deleted;
    QUrl m_failedURL;
};

// Moves the files to the Trash in list order; each maps to its place in the Trash. Throws
// BatchError at the first failure.
DeletionResult trashFiles(const QList<QUrl> &urls);

// Moves a trashed file back to `to`, recreating its folder if it is gone; never replaces a
// file there. Throws ServiceError.
void restoreFile(const QUrl &from, const QUrl &to);

} // namespace FileDeleter
