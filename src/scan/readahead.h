#pragma once

#include <QtGlobal>

#include <memory>

// Asks the disk for the first bytes of many files at once, so that a cold disk serves them
// side by side and the reads that follow find them in the page cache.
//
// Where the kernel offers io_uring, the reads are handed to it in batches: one system call
// starts a whole batch, and the block layer sends it to the device together, which costs far
// less processor time per file than one request at a time. Elsewhere (an old kernel, io_uring
// switched off, a sandbox that forbids it) each file gets read-ahead advice instead, and so do
// files found already in the page cache (a read would only copy them once more): the files are
// taken in runs, and a run whose first file is cached is advised, not read.
//
// Nothing read is kept: the bytes land in the page cache and in one scratch buffer that every
// read overwrites. A descriptor may be closed once flush() has returned: the kernel holds
// the file from the moment its read is submitted.
class ReadAhead
{
public:
    enum class Way { Batched, Advice };
    // At most `depth` reads in flight. Way::Advice never tries io_uring (for tests, and the
    // fallback's own checks).
    explicit ReadAhead(int depth, Way way = Way::Batched);
    ~ReadAhead(); // waits for the reads in flight
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // Asks for the first `length` bytes of the open file `fd`; waits when `depth` reads are
    // already in flight. A read that fails is let go: the caller's own read will say why.
    void ask(int fd, qint64 length);
    // Starts every read asked for so far.
    void flush();

    // Whether the reads go through io_uring (false: read-ahead advice).
    bool batched() const { return m_ring != nullptr; }

private:
    struct Ring;
    std::unique_ptr<Ring> m_ring;
};
