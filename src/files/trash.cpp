#include "trash.h"

#include "systemfiles.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t privateFolder = 0700;
constexpr int maxNameAttempts = 10000;

QByteArray join(const QByteArray &folder, const QByteArray &name)
{
    return folder == "/" ? "/" + name : folder + '/' + name;
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// `path` with its symlinks resolved. The system resolves at most PATH_MAX bytes, so of a longer
// path the longest part it accepts is resolved and the rest kept as it stands.
QByteArray canonical(const QByteArray &path)
{
    qsizetype split = path.size();
    if (split >= PATH_MAX)
        split = path.lastIndexOf('/', PATH_MAX - 2);
    if (split <= 0)
        split = path.size();
    char resolved[PATH_MAX];
    if (!::realpath(path.left(split).constData(), resolved))
        throw SystemFiles::error(errno);
    const QByteArray head(resolved);
    return split == path.size() ? head : (head == "/" ? QByteArray() : head) + path.mid(split);
}

QByteArray dataHome()
{
    // A relative $XDG_DATA_HOME is invalid and ignored, as every desktop does.
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (xdg.startsWith('/'))
        return SystemFiles::absolutePath(xdg);
    QByteArray home = qgetenv("HOME");
    if (!home.startsWith('/')) {
        if (const passwd *entry = ::getpwuid(::getuid()))
            home = entry->pw_dir;
    }
    return SystemFiles::absolutePath(home + "/.local/share");
}

// The device of the folder `path` would be created on: that of its nearest existing ancestor.
dev_t deviceFor(QByteArray path)
{
    struct stat st;
    while (!SystemFiles::statPath(path, &st, true)) {
        if (path == "/")
            throw SystemFiles::error(errno);
        path = parentOf(path);
    }
    return st.st_dev;
}

// The top folder of the file system that holds `folder` (a canonical path).
QByteArray mountTop(QByteArray folder, dev_t device)
{
    while (folder != "/") {
        const QByteArray parent = parentOf(folder);
        struct stat st;
        if (!SystemFiles::statPath(parent, &st, true) || st.st_dev != device)
            break;
        folder = parent;
    }
    return folder;
}

// A trash folder on a shared file system must be ours and real: a symlink or someone else's
// folder there could redirect the user's files.
bool isOwnFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

void makeFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), privateFolder) != 0 && errno != EEXIST)
        throw SystemFiles::error(errno);
}

struct TrashFolder
{
    QByteArray root;
    QByteArray topdir; // empty for the home trash
};

TrashFolder topdirTrash(const QByteArray &top)
{
    const QByteArray uid = QByteArray::number(::getuid());

    // An administrator's shared .Trash is only used when it is a real folder with the sticky
    // bit, so that users cannot touch each other's trashed files.
    const QByteArray shared = join(top, ".Trash");
    struct stat st;
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QByteArray mine = join(shared, uid);
        if (::mkdir(mine.constData(), privateFolder) == 0 || errno == EEXIST) {
            if (isOwnFolder(mine))
                return {mine, top};
        }
    }

    const QByteArray own = join(top, ".Trash-" + uid);
    makeFolder(own);
    if (!isOwnFolder(own))
        throw SystemFiles::error(EACCES);
    return {own, top};
}

TrashFolder trashFor(const QByteArray &folder, dev_t device)
{
    const QByteArray homeTrash = dataHome() + "/Trash";
    if (deviceFor(homeTrash) == device) {
        SystemFiles::makeDirectories(homeTrash, privateFolder);
        return {homeTrash, {}};
    }
    return topdirTrash(mountTop(folder, device));
}

// The name an item gets in the trash at the given attempt: its own, then "name.2.ext", ...
// A name near the system's limit of 255 bytes is shortened (keeping its extension, and
// never cutting a UTF-8 character in two) so that the name and its ".trashinfo" both fit;
// the original name is kept in the record.
QByteArray candidateName(const QByteArray &name, int attempt)
{
    constexpr qsizetype maxName = NAME_MAX - qsizetype(sizeof(".trashinfo") - 1);
    const QByteArray number = attempt == 1 ? QByteArray() : '.' + QByteArray::number(attempt);
    const qsizetype dot = name.lastIndexOf('.');
    QByteArray extension = dot > 0 ? name.mid(dot) : QByteArray();
    if (extension.size() > 16)
        extension.clear();
    QByteArray stem = name.left(name.size() - extension.size());
    const qsizetype room = maxName - number.size() - extension.size();
    if (stem.size() > room) {
        qsizetype cut = room;
        while (cut > 0 && (uchar(stem.at(cut)) & 0xc0) == 0x80)
            --cut;
        stem.truncate(cut);
    }
    return stem + number + extension;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

// Moves `from` to `to` unless something is at `to`, in one atomic step where the file system
// allows it. Both are reached through their folders, so either may be longer than PATH_MAX.
// Returns false with errno set.
bool moveWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    const SystemFiles::PathAt source(from);
    if (!source.isOpen())
        return false;
    const SystemFiles::PathAt target(to);
    if (!target.isOpen())
        return false;
    if (::renameat2(source.folder(), source.name(), target.folder(), target.name(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // Some file systems have no no-replace rename; a hard link refuses an existing target
    // just as atomically. Folders cannot be linked and fail here with the link's error.
    if (::linkat(source.folder(), source.name(), target.folder(), target.name(), 0) != 0)
        return false;
    if (::unlinkat(source.folder(), source.name(), 0) != 0) {
        const int error = errno;
        ::unlinkat(target.folder(), target.name(), 0);
        errno = error;
        return false;
    }
    return true;
}

} // namespace

namespace Trash {

QString homeTrashPath()
{
    return QFile::decodeName(dataHome() + "/Trash");
}

QByteArray moveToTrash(const QByteArray &path)
{
    const QByteArray item = SystemFiles::absolutePath(path);
    struct stat st;
    if (!SystemFiles::statPath(item, &st))
        throw SystemFiles::error(errno);
    const QByteArray name = nameOf(item);
    if (name.isEmpty())
        throw SystemFiles::error(EINVAL);

    // The trash is chosen by the file system the item is on, so the move below is a rename
    // and never a copy.
    const QByteArray realPath = join(canonical(parentOf(item)), name);
    const TrashFolder trash = trashFor(parentOf(realPath), st.st_dev);
    const QByteArray files = trash.root + "/files";
    const QByteArray info = trash.root + "/info";
    makeFolder(files);
    makeFolder(info);

    // Desktops read Path= as a URL-encoded path of the name's own bytes (not necessarily
    // UTF-8, so never through a QString), relative to the file system's top in its own
    // trash so that removable media can be mounted elsewhere.
    QByteArray recordedPath = realPath;
    if (!trash.topdir.isEmpty() && trash.topdir != "/")
        recordedPath = realPath.mid(trash.topdir.size() + 1);
    const QByteArray contents = "[Trash Info]\nPath=" + recordedPath.toPercentEncoding("/")
            + "\nDeletionDate=" + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
            + '\n';

    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        const QByteArray candidate = candidateName(name, attempt);
        // Creating the .trashinfo exclusively claims the name; it is written before the item
        // moves so that a trashed item is never left without its record.
        const QByteArray infoPath = info + '/' + candidate + ".trashinfo";
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw SystemFiles::error(errno);
        }
        const QByteArray target = files + '/' + candidate;
        const bool written = writeAll(fd, contents);
        int error = errno;
        if (::close(fd) != 0 && written) {
            error = errno;
            ::unlink(infoPath.constData());
            throw SystemFiles::error(error);
        }
        if (!written) {
            ::unlink(infoPath.constData());
            throw SystemFiles::error(error);
        }
        if (moveWithoutReplacing(item, target))
            return target;
        error = errno;
        ::unlink(infoPath.constData());
        // An orphan in files/ without its record takes the name; try the next one.
        if (error != EEXIST)
            throw SystemFiles::error(error);
    }
    throw SystemFiles::error(EEXIST);
}

void restore(const QByteArray &trashedPath, const QByteArray &originalPath)
{
    const QByteArray from = SystemFiles::absolutePath(trashedPath);
    const QByteArray to = SystemFiles::absolutePath(originalPath);
    if (!moveWithoutReplacing(from, to))
        throw SystemFiles::error(errno);

    // Only a record that is one removes; a folder merely named "files" elsewhere is no trash.
    const QByteArray folder = parentOf(from);
    if (nameOf(folder) == "files") {
        const QByteArray infoPath = parentOf(folder) + "/info/" + nameOf(from) + ".trashinfo";
        const int fd = SystemFiles::openFile(infoPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            char head[12];
            const bool isRecord = ::read(fd, head, sizeof head) == ssize_t(sizeof head) && QByteArray(head, sizeof head) == "[Trash Info]";
            ::close(fd);
            if (isRecord)
                ::unlink(infoPath.constData());
        }
    }
}

} // namespace Trash
