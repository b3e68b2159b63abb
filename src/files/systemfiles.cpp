/*
 * Gives absolute byte paths of any length to the system's file calls. A path shorter than PATH_MAX
 * goes straight to open, stat or lstat. A longer one goes through PathAt or walkFolders, which
 * open its folder one piece at a time and then use the *at() calls. Low-level calls report failure
 * as -1 or false with errno set, while makeDirectories throws a ServiceError.
 */
#include "systemfiles.h"

#include "model/diagnostics.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Opens the folder named by the first `end` bytes of an absolute path, in pieces the system
// accepts: each shorter than PATH_MAX and made of whole components, each opened relative to
// the folder before it. The descriptor (owned by the caller), or -1 with errno set.
int walkFolders(const QByteArray &path, qsizetype end)
{
    // A relative path would be resolved against "/" by this walk, so it is refused with EINVAL.
    if (!path.startsWith('/')) {
        errno = EINVAL;
        return -1;
    }
    // If "/" cannot be opened, the loop is skipped and -1 is returned with open's errno.
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    qsizetype at = 1;
    while (folder >= 0 && at < end) {
        qsizetype stop = end;
        // The slash is searched from at + PATH_MAX - 2 back, so a piece is at most PATH_MAX - 2
        // bytes: with PATH_MAX 4096 and at 1, at most 4094.
        if (stop - at >= PATH_MAX) {
            stop = path.lastIndexOf('/', at + PATH_MAX - 2);
            // No slash within reach means one component alone is too long.
            if (stop <= at) {
                ::close(folder);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        const QByteArray piece = path.mid(at, stop - at);
        // A doubled slash gives an empty piece; dup keeps the same folder so the old descriptor
        // can be closed below either way.
        const int next = piece.isEmpty() ? ::dup(folder) : ::openat(folder, piece.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // close may change errno, so a failure of openat keeps its own errno.
        const int error = errno;
        ::close(folder);
        errno = error;
        folder = next;
        at = stop + 1;
    }
    return folder;
}

} // namespace

namespace SystemFiles {

QString errorDomain()
{
    return QStringLiteral("POSIX");
}

ServiceError error(int errorNumber)
{
    return ServiceError(errorDomain(), errorNumber, systemErrorText(errorNumber));
}

PathAt::PathAt(const QByteArray &path)
{
    qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        errno = EINVAL;
        return;
    }
    m_name = path.mid(slash + 1);
    // A path ending in "/" has no last name and is refused with EINVAL, leaving the folder at -1.
    if (m_name.isEmpty()) {
        errno = EINVAL;
        return;
    }
    // A short path needs no walk; the folder is opened in one call as before.
    if (path.size() < PATH_MAX) {
        // For "/a" the slash is at 0 and the folder is "/".
        const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
        m_folder = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
        m_folder = walkFolders(path, slash);
    }
}

PathAt::~PathAt()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

int openFolder(const QByteArray &path)
{
    if (path.size() < PATH_MAX)
        return ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return walkFolders(path, path.size());
}

int openFile(const QByteArray &path, int flags, mode_t mode)
{
    if (path.size() < PATH_MAX)
        return ::open(path.constData(), flags, mode);
    const PathAt at(path);
    return at.isOpen() ? ::openat(at.folder(), at.name(), flags, mode) : -1;
}

bool statPath(const QByteArray &path, struct stat *st, bool follow)
{
    if (path.size() < PATH_MAX)
        return (follow ? ::stat(path.constData(), st) : ::lstat(path.constData(), st)) == 0;
    const PathAt at(path);
    return at.isOpen() && ::fstatat(at.folder(), at.name(), st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool exists(const QByteArray &path)
{
    struct stat st;
    // lstat by default, so a dangling symlink counts as existing.
    return statPath(path, &st);
}

void makeDirectories(const QByteArray &path, mode_t mode)
{
    struct stat st;
    // Follows symlinks, so a symlink to a folder is accepted as a folder.
    if (statPath(path, &st, true)) {
        if (!S_ISDIR(st.st_mode))
            throw error(ENOTDIR);
        return;
    }
    const qsizetype slash = path.lastIndexOf('/');
    // Parents are made first, recursively; a slash at 0 means the parent is "/", so recursion ends
    // there.
    if (slash > 0)
        makeDirectories(path.left(slash), mode);
    // Another process may create the same folder meanwhile; that is as good as ours.
    const PathAt at(path);
    if (!at.isOpen() || (::mkdirat(at.folder(), at.name(), mode) != 0 && errno != EEXIST))
        throw error(errno);
}

QByteArray absolutePath(const QByteArray &path)
{
    QByteArray full = path;
    if (!path.startsWith('/')) {
        // With a null buffer getcwd allocates the string, freed below; when it fails, "/" is used
        // instead.
        char *working = ::getcwd(nullptr, 0);
        full = QByteArray(working ? working : "/") + '/' + path;
        ::free(working);
    }
    QList<QByteArray> parts;
    for (const QByteArray &part : full.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        // ".." at the top is dropped: "/../a" gives "/a".
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    QByteArray result;
    for (const QByteArray &part : std::as_const(parts))
        result += '/' + part;
    // When every part is removed, as for "/./", the result is "/".
    return result.isEmpty() ? QByteArray("/") : result;
}

} // namespace SystemFiles
