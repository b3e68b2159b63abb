#pragma once

#include "model/serviceerror.h"

#include <QByteArray>

#include <sys/stat.h>
#include <sys/types.h>

// Small helpers over the system's file calls, shared by the Trash, FileDeleter and the image
// decoder. Paths are raw bytes: a Linux file name need not be valid UTF-8. Paths of any length
// work: the system refuses a path of PATH_MAX (4,096) bytes or more with "File name too long",
// so such a path is reached through folder descriptors, a piece shorter than that at a time.
// Failures are thrown as ServiceError values that carry the system's own text
// ("Permission denied").
namespace SystemFiles {

// The error domain of errors that come from the system.
QString errorDomain();

// The error for an errno value: domain "POSIX", the number as code, the system's text.
ServiceError error(int errorNumber);

// The folder that holds a path, opened for the *at() calls, and the path's last component.
// Closes the folder when it goes.
class PathAt
{
public:
    // `path` must be absolute. On failure folder() is -1 and errno is set.
    explicit PathAt(const QByteArray &path);
    ~PathAt();
    PathAt(const PathAt &) = delete;
    PathAt &operator=(const PathAt &) = delete;

    bool isOpen() const { return m_folder >= 0; }
    int folder() const { return m_folder; }
    const char *name() const { return m_name.constData(); }

private:
    int m_folder = -1;
    QByteArray m_name;
};

// Opens the folder at the absolute `path` as an O_PATH descriptor; -1 with errno set.
int openFolder(const QByteArray &path);

// open() for an absolute path of any length; -1 with errno set.
int openFile(const QByteArray &path, int flags, mode_t mode = 0);

// lstat() (or stat() when `follow`) for an absolute path of any length; false with errno set.
bool statPath(const QByteArray &path, struct stat *st, bool follow = false);

// Whether anything (a file, a folder, a dangling symlink) is at `path`.
bool exists(const QByteArray &path);

// Creates the folder and any missing parents with `mode`; an existing folder is fine.
void makeDirectories(const QByteArray &path, mode_t mode);

// `path` made absolute against the working folder and cleaned of "." and ".." parts and
// doubled slashes, without resolving symlinks. Works on the bytes; no decoding.
QByteArray absolutePath(const QByteArray &path);

} // namespace SystemFiles
