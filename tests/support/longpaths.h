#pragma once

// Paths longer than PATH_MAX for tests: made and removed through folder descriptors, since
// the system refuses such a path in a single call (and QDir cannot remove them).

#include <QByteArray>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace longpaths {

// Creates folders named `component` one inside the other under `root` until the path is
// longer than `length` bytes; returns the deepest folder's path, empty on failure.
inline QByteArray makeDeepFolder(const QByteArray &root, qsizetype length, const QByteArray &component = QByteArray(200, 'd'))
{
    int fd = ::open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    QByteArray path = root;
    while (fd >= 0 && path.size() <= length) {
        if (::mkdirat(fd, component.constData(), 0700) != 0 && errno != EEXIST)
            break;
        const int next = ::openat(fd, component.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += '/' + component;
    }
    if (fd < 0)
        return {};
    ::close(fd);
    return path.size() > length ? path : QByteArray();
}

// Opens the (possibly very long) folder `folder`: the first piece short enough to open
// directly, then component by component. -1 on failure.
inline int openDeepFolder(const QByteArray &folder)
{
    qsizetype at = folder.size() < PATH_MAX ? folder.size() : folder.lastIndexOf('/', PATH_MAX - 2);
    int fd = ::open(at == 0 ? "/" : folder.left(at).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0 && at < folder.size()) {
        qsizetype next = folder.indexOf('/', at + 1);
        if (next < 0)
            next = folder.size();
        const int child = ::openat(fd, folder.mid(at + 1, next - at - 1).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = child;
        at = next;
    }
    return fd;
}

// Writes `bytes` to a new file `name` in the (possibly very long) folder `folder`.
inline bool writeDeepFile(const QByteArray &folder, const QByteArray &name, const QByteArray &bytes)
{
    const int fd = openDeepFolder(folder);
    if (fd < 0)
        return false;
    const int out = ::openat(fd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ::close(fd);
    if (out < 0)
        return false;
    const bool written = ::write(out, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    return ::close(out) == 0 && written;
}

// The contents of the file at the (possibly very long) `path`; null when there is none.
inline QByteArray readDeepFile(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const int fd = openDeepFolder(path.left(slash));
    if (fd < 0)
        return {};
    const int in = ::openat(fd, path.mid(slash + 1).constData(), O_RDONLY | O_CLOEXEC);
    ::close(fd);
    if (in < 0)
        return {};
    QByteArray bytes(0, '\0');
    char block[4096];
    ssize_t n = 0;
    while ((n = ::read(in, block, sizeof block)) > 0)
        bytes.append(block, n);
    ::close(in);
    return bytes.isNull() ? QByteArray("") : bytes;
}

// Removes `name` in the folder `parent`, and everything below it, however deep: each entry
// is removed by its name inside its own folder, never by its full path.
inline void removeAt(int parent, const char *name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    if (DIR *folder = ::fdopendir(fd)) {
        while (const dirent *entry = ::readdir(folder)) {
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                removeAt(::dirfd(folder), entry->d_name);
        }
        ::closedir(folder);
    } else {
        ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

inline void removeTree(const QByteArray &root)
{
    removeAt(AT_FDCWD, root.constData());
}

} // namespace longpaths
