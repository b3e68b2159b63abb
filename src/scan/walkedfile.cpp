#include "walkedfile.h"

#include "model/diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

WalkedFile::WalkedFile(const FileScanner::Entry &entry) : m_size(std::max<qint64>(entry.size, 0))
{
    if (!entry.folder || entry.path.size() < PATH_MAX) {
        open(AT_FDCWD, entry.path.constData(), entry.device, entry.inode);
        return;
    }
    const int dirFd = entry.folder->open();
    if (dirFd < 0) {
        m_error = errno;
        m_reason = systemErrorText(m_error);
        return;
    }
    const QByteArray name = entry.path.mid(entry.path.lastIndexOf('/') + 1);
    open(dirFd, name.constData(), entry.device, entry.inode);
    ::close(dirFd);
}

WalkedFile::WalkedFile(const FileScanner::Listing &listing, qsizetype i)
    : m_size(std::max<qint64>(listing.file(i).size, 0))
{
    const FileScanner::Listing::File &file = listing.file(i);
    const FileScanner::Folder &folder = listing.folder(file);
    // A path that fits one system call is looked up in one, below the scanned folder's
    // descriptor: the file's own folder would cost an open and a close more per file, and the
    // identity check below makes the ways equally safe. Longer paths go through the folder,
    // opened component by component.
    if (listing.rootFd() >= 0) {
        const QByteArray below = listing.relativePath(i);
        if (below.size() < PATH_MAX) {
            open(listing.rootFd(), below.constData(), file.device, file.inode);
            return;
        }
    } else if (folder.path.size() + 1 + listing.name(file).size() < PATH_MAX) {
        open(AT_FDCWD, listing.path(i).constData(), file.device, file.inode);
        return;
    }
    const int dirFd = folder.open();
    if (dirFd < 0) {
        m_error = errno;
        m_reason = systemErrorText(m_error);
        return;
    }
    const QByteArray name = listing.name(file).toByteArray();
    open(dirFd, name.constData(), file.device, file.inode);
    ::close(dirFd);
}

void WalkedFile::open(int dirFd, const char *name, quint64 device, quint64 inode)
{
    // O_NONBLOCK: opening a FIFO that took the file's place must not wait for a writer.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
        m_reason = systemErrorText(m_error);
        return;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        m_error = errno;
        m_reason = systemErrorText(m_error);
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode) || quint64(st.st_dev) != device || quint64(st.st_ino) != inode) {
        m_reason = QStringLiteral("not the file that was listed");
        ::close(fd);
        return;
    }
    // O_NONBLOCK stays set: it changes nothing for a regular file, and clearing it would
    // cost two more system calls per file.
    m_fd = fd;
}

WalkedFile::~WalkedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 WalkedFile::read(char *data, qint64 length)
{
    const qint64 wanted = std::min(length, m_size - m_offset);
    if (wanted <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(m_fd, data, size_t(wanted));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            m_offset += n;
        return qint64(n);
    }
}

qint64 WalkedFile::readAt(qint64 offset, char *data, qint64 length)
{
    const qint64 wanted = std::min(length, m_size - offset);
    qint64 done = 0;
    while (done < wanted) {
        const ssize_t n = ::pread(m_fd, data + done, size_t(wanted - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}
