#pragma once

#include "filescanner.h"

#include <QByteArrayView>
#include <QString>

// Opens a file the walk listed, and only that file. Between the walk and the read the path can
// come to name something else: a FIFO or a device (open() would block, read() never end), a
// link, another file. The file is opened relative to its folder's descriptor (so a path longer
// than PATH_MAX opens too) with O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, and refused
// unless the descriptor is still a regular file with the device and inode the walk saw. Reads
// never go past the size the walk saw.
class WalkedFile
{
public:
    // Opens `entry`. On failure isOpen() is false and error()/reason() say why.
    explicit WalkedFile(const FileScanner::Entry &entry);
    // Opens the file `i` of a listing.
    WalkedFile(const FileScanner::Listing &listing, qsizetype i);
    ~WalkedFile();
    WalkedFile(const WalkedFile &) = delete;
    WalkedFile &operator=(const WalkedFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // errno of the failure (0 when the file opened, or when it was replaced by something else).
    int error() const { return m_error; }
    // What went wrong, for the per-file line: the system's text, or "not the file that was listed".
    QString reason() const { return m_reason; }
    // The size the walk saw: the most that will be read.
    qint64 size() const { return m_size; }

    // Reads up to `length` bytes, stopping at the walked size; 0 at the end, -1 with errno set
    // on failure.
    qint64 read(char *data, qint64 length);
    // Fills `data` with `length` bytes from `offset` (cut at the walked size). Returns the number
    // of bytes read, short only at the end of the file, or -1 with errno set.
    qint64 readAt(qint64 offset, char *data, qint64 length);

private:
    void open(int dirFd, const char *name, quint64 device, quint64 inode);

    int m_fd = -1;
    int m_error = 0;
    QString m_reason;
    qint64 m_size = 0;
    qint64 m_offset = 0;
};
