#pragma once

#include "filescanner.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class WalkedFile;

// Splits files of one byte size into groups of identical content.
namespace ContentGrouper {

struct Group
{
    QString digest;            // SHA-256 of the shared content, lowercase hexadecimal
    QList<qsizetype> members;  // indices into the listing, in the order of the input
};

// The groups of two or more of `files` (indices into `listing`, all of one size) with
// identical content, in the order of their first member.
//
// Every file is opened through WalkedFile, so only the file the walk listed is read, and no
// further than the size the walk saw. A few files of one size are read side by side, block
// by block: a file whose content parts from every other file's is dropped at that block, and
// the digest is computed once per shared content rather than once per file. Many files of one
// size are first split one at a time by a key of their first bytes, then of later stretches,
// until the sets that remain are small enough to read side by side; so the cost follows the
// bytes that are really shared, and read buffers stay within a few MiB whatever the count.
//
// A file that cannot be read is reported on standard output ("Error hashing file <name>:
// <reason>"), told to `control` and left out. When `control` says the scan is cancelled, the
// result is incomplete and meant to be dropped.
//
// `opened`, when given, holds files the caller has already opened through WalkedFile (and
// asked the kernel to read ahead), one place per entry of `files`; each is used for its
// file's first read and a null place is opened when it is needed.
using OpenedFiles = std::vector<std::unique_ptr<WalkedFile>>;

// How many bytes from the start of each file the grouping reads first, for a set of `count`
// files of `size` bytes: what a caller can ask the disk to read ahead.
qint64 firstReadLength(qsizetype count, qint64 size);

QList<Group> group(const FileScanner::Listing &listing, const QList<qsizetype> &files,
                   const ScanControl &control = {}, OpenedFiles *opened = nullptr);

} // namespace ContentGrouper
