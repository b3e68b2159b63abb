#pragma once

#include "imagescanner.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <deque>
#include <memory>
#include <vector>

// Lists the image files under a folder.
//
// The walk works by descriptors (openat, fstatat, never following a link) on the raw bytes
// of every name, so paths longer than PATH_MAX and names that are not UTF-8 are listed like
// any other. A file reachable by several paths (hard links, a folder bind-mounted inside the
// tree) is listed once, under the first of its paths in walk order: it is one file, never its
// own duplicate. Folders and files the walk cannot read are told to the ScanControl.
namespace FileScanner {

// Lower-case extensions of the files a scan looks at.
const QSet<QString> &imageExtensions();

// A folder as the walk saw it. Files keep a reference to their folder so that they can be
// opened relative to it.
struct Folder
{
    std::shared_ptr<const Folder> parent; // null for the scanned folder itself
    QByteArray name;                      // the last component (the whole path for the root)
    QByteArray path;                      // raw bytes, absolute
    quint64 device = 0;
    quint64 inode = 0;

    // A descriptor of this folder (O_RDONLY | O_DIRECTORY | O_CLOEXEC), or -1 with errno set.
    // A path too long for one system call is opened component by component from the root,
    // never following a link on the way.
    int open() const;
};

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
    qint64 changedNs = 0;  // the inode's change time (ctime), which no program can set back
    std::shared_ptr<const Folder> folder; // null when built by hand: opened by path then
};

// The walk's result in compact form: tens of thousands of files cost a few bytes each, and
// URLs are only made for the files that are shown.
class Listing
{
public:
    struct File
    {
        quint32 folder = 0;     // index into folders()
        quint32 nameOffset = 0; // into the shared name bytes
        quint16 nameLength = 0;
        quint16 error = 0;      // errno when the walk could not read its attributes (size is -1)
        qint64 size = -1;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
    };

    qsizetype size() const { return qsizetype(m_files.size()); }
    bool isEmpty() const { return m_files.empty(); }
    const File &file(qsizetype i) const { return m_files[size_t(i)]; }
    const Folder &folder(const File &file) const { return *m_folders[file.folder]; }
    QByteArrayView name(const File &file) const
    {
        return QByteArrayView(m_names.constData() + file.nameOffset, file.nameLength);
    }
    QByteArray path(qsizetype i) const;
    // The path below the scanned folder ("sub/a.jpg"), raw bytes.
    QByteArray relativePath(qsizetype i) const;
    // A descriptor of the scanned folder, open as long as the listing (or a copy) lives, or -1.
    // Files are opened relative to it: a lookup of the few components below the folder rather
    // than of the whole path, and always within the folder that was walked.
    int rootFd() const { return m_root ? m_root->fd : -1; }
    QUrl url(qsizetype i) const;
    Entry entry(qsizetype i) const;
    // The scanned folder's path, as given (without a trailing slash).
    QByteArray rootPath() const { return m_folders.empty() ? QByteArray() : m_folders.front()->path; }

    // Several folders' listings as one, in the order given. A file reached through more than
    // one of them (the same device and inode: nested folders, hard links, bind mounts) is kept
    // under its first path only. The result has no root descriptor (files are opened by their
    // whole path, still checked against the walk's identity) and relativePath() gives the
    // whole path, since a path below one folder would not say which.
    static Listing merged(std::vector<Listing> parts);

private:
    friend class Walker;
    bool m_severalRoots = false;
    struct Descriptor
    {
        int fd = -1;
        ~Descriptor();
    };
    std::shared_ptr<const Descriptor> m_root;
    std::vector<std::shared_ptr<const Folder>> m_folders;
    // A deque grows without copying: a vector's doubling would hold the list twice at its peak.
    std::deque<File> m_files;
    QByteArray m_names;
};

// How many folders the walk lists at once unless told otherwise. A cold disk answers faster
// the more it is asked at once; with a warm cache the workers share the cores.
constexpr int defaultWalkWorkers = 4;

// Every regular file below `directory` whose lower-cased last extension is an image extension,
// depth first, in name order within each folder. Symbolic links are never followed, names that
// begin with "." are skipped and never entered. A missing or unreadable folder, or a path that
// names a file, gives an empty list. When `control` says the scan is cancelled, the walk stops
// and gives an empty listing.
//
// Folders are listed by `workers` threads at once; the listing, and every problem told to
// `control` (on the calling thread), are the same for any number of workers.
Listing walk(const QUrl &directory, const ScanControl &control = {}, int workers = defaultWalkWorkers);

// walk() over several folders, merged (see Listing::merged). One folder is walked as walk()
// does; with several, a folder or file left out is told by its whole path.
Listing walk(const QList<QUrl> &directories, const ScanControl &control = {}, int workers = defaultWalkWorkers);

QList<QUrl> scan(const QUrl &directory);

// The same files with their sizes, identities and folders, read during the walk relative to
// their folder, which spares a second look-up of every path.
QList<Entry> scanWithSizes(const QUrl &directory);
QList<Entry> scanWithSizes(const QUrl &directory, const ScanControl &control);
QList<Entry> scanWithSizes(const QList<QUrl> &directories, const ScanControl &control);

} // namespace FileScanner
