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

struct Entry
{
    QUrl url;
    qint64 size = -1; // -1 when the walk could not read it
};

// The same files with their byte sizes, read during the walk relative to their folder, which
// spares a second look-up of every path.
QList<Entry> scanWithSizes(const QUrl &directory);

} // namespace FileScanner
