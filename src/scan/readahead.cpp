#include "readahead.h"

#include <fcntl.h>
#include <liburing.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// What one read asks for at most; a longer request gets read-ahead advice for the rest.
constexpr unsigned scratchBytes = 64u << 10;
// Reads queued before they are started together: enough for the block layer to send them as
// one batch, few enough that the first of them is not kept waiting.
constexpr unsigned batchReads = 8;
// Files are taken in runs of this many: the first file of a run is looked for in the page
// cache, and when it is there the whole run gets read-ahead advice instead of reads (on a warm
// cache a read costs a copy that the advice does not).
constexpr unsigned run = 1024;

// Whether the file's first byte is in the page cache (a read that may not wait for the disk).
bool firstByteCached(int fd)
{
    char byte;
    iovec io {&byte, 1};
    return preadv2(fd, &io, 1, 0, RWF_NOWAIT) == 1;
}

} // namespace

struct ReadAhead::Ring
{
    io_uring ring {};
    unsigned depth = 0;
    unsigned inFlight = 0;
    unsigned queued = 0;
    unsigned runLeft = 0;
    bool cached = false; // the current run's first file was in the page cache
    bool open = false;   // only a ring the kernel set up is taken down: exiting a blank one closes fd 0

    std::vector<char> scratch = std::vector<char>(scratchBytes);

    ~Ring()
    {
        if (open)
            io_uring_queue_exit(&ring);
    }

    void reap(bool wait)
    {
        io_uring_cqe *cqe = nullptr;
        if (wait && inFlight > 0) {
            int rc;
            do {
                rc = io_uring_wait_cqe(&ring, &cqe);
            } while (rc == -EINTR);
            if (rc == 0) {
                io_uring_cqe_seen(&ring, cqe);
                --inFlight;
            }
        }
        while (inFlight > 0 && io_uring_peek_cqe(&ring, &cqe) == 0) {
            io_uring_cqe_seen(&ring, cqe);
            --inFlight;
        }
    }

    void submit()
    {
        if (queued == 0)
            return;
        int rc;
        do {
            rc = io_uring_submit(&ring);
        } while (rc == -EINTR);
        // Whatever was not taken stays in the queue and goes with the next submission. Should
        // its descriptor be closed meanwhile, the read only ever goes to the scratch buffer.
        if (rc > 0)
            queued -= std::min(queued, unsigned(rc));
    }
};

ReadAhead::ReadAhead(int depth, Way way)
{
    if (way == Way::Advice)
        return;
    auto ring = std::make_unique<Ring>();
    ring->depth = unsigned(std::clamp(depth, 1, 4096));
    ring->open = io_uring_queue_init(ring->depth, &ring->ring, 0) == 0;
    if (ring->open)
        m_ring = std::move(ring);
}

ReadAhead::~ReadAhead()
{
    if (!m_ring)
        return;
    // The reads in flight write into the scratch buffer: it must outlive them.
    while (m_ring->queued > 0) {
        const unsigned before = m_ring->queued;
        m_ring->submit();
        if (m_ring->queued == before)
            break; // the kernel takes no more: they were never started
    }
    m_ring->inFlight -= std::min(m_ring->inFlight, m_ring->queued);
    while (m_ring->inFlight > 0)
        m_ring->reap(true);
}

void ReadAhead::ask(int fd, qint64 length)
{
    if (fd < 0 || length <= 0)
        return;
    if (m_ring) {
        if (m_ring->runLeft == 0) {
            m_ring->runLeft = run;
            m_ring->cached = firstByteCached(fd);
        }
        --m_ring->runLeft;
    }
    const bool ring = m_ring && !m_ring->cached;
    const qint64 read = ring ? std::min<qint64>(length, scratchBytes) : 0;
    if (read < length)
        posix_fadvise(fd, read, length - read, POSIX_FADV_WILLNEED);
    if (!ring)
        return;

    Ring &r = *m_ring;
    r.reap(false);
    if (r.inFlight >= r.depth) {
        r.submit();
        r.reap(true);
    }
    io_uring_sqe *sqe = io_uring_get_sqe(&r.ring);
    if (!sqe) {
        r.submit();
        sqe = io_uring_get_sqe(&r.ring);
        if (!sqe) {
            posix_fadvise(fd, 0, read, POSIX_FADV_WILLNEED);
            return;
        }
    }
    io_uring_prep_read(sqe, fd, r.scratch.data(), unsigned(read), 0);
    ++r.queued;
    ++r.inFlight;
    if (r.queued >= batchReads)
        r.submit();
}

void ReadAhead::flush()
{
    if (m_ring)
        m_ring->submit();
}
