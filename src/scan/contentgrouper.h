#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// Splits files of one byte size into groups of identical content.
namespace ContentGrouper {

struct Group
{
    QString digest;      // SHA-256 of the shared content, lowercase hexadecimal
    QList<QUrl> members; // in the order of the input
};

// The groups of two or more files with identical content, in the order of their first
// member. The files are read side by side, block by block: a file whose content parts from
// every other file's is dropped at that block, and the digest is computed once per shared
// content rather than once per file, so distinct photos of one size cost little more than
// their first blocks. A file that cannot be read is reported on standard output
// ("Error hashing file <name>: <reason>") and left out.
QList<Group> group(const QList<QUrl> &files);

} // namespace ContentGrouper
