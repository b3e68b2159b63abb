#include "filedeleter.h"

#include "systemfiles.h"
#include "trash.h"

#include "model/localpath.h"

namespace {

// A file URL's path as the raw bytes of the name on disk; a URL without a scheme names a path
// as well.
QByteArray localPath(const QUrl &url)
{
    return url.isLocalFile() ? localPathBytes(url) : QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

} // namespace

namespace FileDeleter {

QString errorDomain()
{
    return QStringLiteral("FileDeleter");
}

DeletionResult trashFiles(const QList<QUrl> &urls)
{
    DeletionResult result;
    for (const QUrl &url : urls) {
        try {
            result.insert(url, fileUrlFromPath(Trash::moveToTrash(localPath(url))));
        } catch (const ServiceError &error) {
            // What was removed before stays removed; the caller learns of it with the error,
            // and of the file it stopped at.
            throw BatchError(error, result, url);
        }
    }
    return result;
}

void restoreFile(const QUrl &from, const QUrl &to)
{
    const QByteArray target = SystemFiles::absolutePath(localPath(to));
    const QByteArray folder = target.left(qMax<qsizetype>(1, target.lastIndexOf('/')));
    if (!SystemFiles::exists(folder))
        SystemFiles::makeDirectories(folder, 0777);
    Trash::restore(localPath(from), localPath(to));
}

} // namespace FileDeleter
