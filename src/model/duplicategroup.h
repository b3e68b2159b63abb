#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QUuid>

// One group of files that are duplicates of each other. Groups are values: every change of
// the members makes a new group with a new id, so lists can tell the old value from the new.
struct DuplicateGroup
{
    QUuid id = QUuid::createUuid();
    QString hash;
    qint64 fileSize = 0;
    QList<QUrl> fileURLs;
    // Look-alike groups: each member's print distance from the picture the group formed around
    // (0 for that one), in member order. Empty for byte-identical groups, and for a group
    // rebuilt from its members alone (after a deletion or an undo).
    QList<float> distances;

    static DuplicateGroup make(const QString &hash, qint64 fileSize, const QList<QUrl> &fileURLs);

    friend bool operator==(const DuplicateGroup &, const DuplicateGroup &) = default;
};

size_t qHash(const DuplicateGroup &group, size_t seed = 0);

Q_DECLARE_METATYPE(DuplicateGroup)
