#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

// Lists the image files under a folder.
namespace FileScanner {

// Lower-case extensions of the files a scan looks at.
const QSet<QString> &imageExtensions();

// Every regular file below `directory` whose lower-cased last extension is an image extension,
// depth first, in name order within each folder. Symbolic links are never followed, names that
// begin with "." are skipped and never entered. A missing or unreadable folder, or a path that
// names a file, gives an empty list.
QList<QUrl> scan(const QUrl &directory);

// A file as the walk saw it. The device and inode are the file's identity from the walk to
// every later read: whatever is opened later must still be this file.
struct Entry
{
    QUrl url;          // carries the raw bytes of the path (see model/localpath.h)
    QByteArray path;   // the path's raw bytes
    qint64 size = -1;  // -1 when the walk could not read it
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch
};

// The same files with their sizes and identities, read during the walk relative to their
// folder, which spares a second look-up of every path.
QList<Entry> scanWithSizes(const QUrl &directory);

} // namespace FileScanner
