#include "walkedfile.h"

#include "model/diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

WalkedFile::WalkedFile(const FileScanner::Entry &entry) : m_size(std::max<qint64>(entry.size, 0))
{
    // O_NONBLOCK: opening a FIFO that took the file's place must not wait for a writer.
    const int fd = ::open(entry.path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
    if (!S_ISREG(st.st_mode) || quint64(st.st_dev) != entry.device || quint64(st.st_ino) != entry.inode) {
        m_reason = QStringLiteral("not the file that was listed");
        ::close(fd);
        return;
    }
    // Regular files never block; plain blocking reads keep EAGAIN out of the read loop.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
