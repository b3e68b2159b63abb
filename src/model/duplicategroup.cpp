/*
 * Builds groups from a hash, a size and URLs, each getting a fresh id, and hashes every compared
 * field, so equal groups hash alike.
 */
#include "duplicategroup.h"

#include <QHashFunctions>

DuplicateGroup DuplicateGroup::make(const QString &hash, qint64 fileSize, const QList<QUrl> &fileURLs)
{
    DuplicateGroup group;
    group.hash = hash;
    group.fileSize = fileSize;
    group.fileURLs = fileURLs;
    return group;
}

size_t qHash(const DuplicateGroup &group, size_t seed)
{
    return qHashMulti(seed, group.id, group.hash, group.fileSize, group.fileURLs, group.distances);
}
