#pragma once

#include "keeprules.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

class PhotoLibrary;

// Which copy of a duplicate group to keep, and why. A copy whose decode reported damage is
// never kept while an undamaged one exists. Among the rest the default keep rules decide
// (keeprules.h): most pixels, a name without copy marks, the oldest, the largest file, the
// shortest path. The first rule that leaves a single candidate decides. Where every rule ties,
// the first member in the group's order is kept and the shortest path is named (it was the last
// rule tried).

enum class KeeperReason { HighestResolution, LargestFile, Oldest, ShortestPath, NoCopyName, OnlyUndamaged };

// What the rules compare about one member. Unknown values lose against any known one.
struct KeeperFacts
{
    QUrl url;
    qint64 pixels = 0;    // width × height from the header (or the library), 0 when unknown
    QSize dimensions;     // width and height as the picture is shown (EXIF orientation applied), invalid when unknown
    qint64 fileSize = -1; // bytes, -1 when unknown
    QDateTime modified;   // invalid when unknown
    qsizetype pathLength = 0;
    QDateTime taken;      // when the photo was taken (EXIF; a library's own date), invalid when unknown
    QByteArray path;      // the file's path, raw bytes (a library photo: its file's), empty when unknown
    // Why the copy's decode reported damage ("Corrupt JPEG data: ..."); empty when it did not,
    // or when the picture was not read (KeeperRead::Headers).
    QString damage;
    friend bool operator==(const KeeperFacts &, const KeeperFacts &) = default;
};

// How much of a member is read. Byte-identical copies share everything a decode could tell, so
// their headers are enough; look-alike copies are decoded through (ImageInspector), which tells
// a damaged copy from an intact one and gives a HEIC's pixel count from the picture itself.
enum class KeeperRead { Headers, Pictures };

struct DuplicateGroup;
// Headers for a group of byte-identical files (its key is their digest), Pictures otherwise.
KeeperRead keeperReadFor(const DuplicateGroup &group);

struct KeeperSuggestion
{
    QUrl keep; // empty for a group without members
    KeeperReason reason = KeeperReason::ShortestPath;
    friend bool operator==(const KeeperSuggestion &, const KeeperSuggestion &) = default;
};

// The English text of a reason, as the command line prints it and the screens translate it:
// "Highest resolution", "Largest file", "Oldest", "Shortest path", "Name without copy marks",
// "Only undamaged copy".
QString keeperReasonText(KeeperReason reason);

// The reason a keep rule gives when it decides: pixels, size, oldest and no-copy-name have
// their own; every other rule is told as the shortest path, the last rule of the default list.
KeeperReason keeperReasonFor(KeepRule::Kind kind);

// The rules over facts already read, in the group's member order.
KeeperSuggestion suggestKeeper(const QList<KeeperFacts> &members);

// Reads what the rules need about one member. A file: its size and modification time from the
// file system and its pixel count from the image header. A library asset (photo asset URL): the
// library's stored dimensions, file size and date. With KeeperRead::Pictures the picture is
// read through as well: its damage, and its pixel count from the picture's own size. Nothing
// here throws; what cannot be read stays unknown. Safe to call from any thread.
KeeperFacts readKeeperFacts(const QUrl &url, PhotoLibrary *library, KeeperRead read = KeeperRead::Headers);

// readKeeperFacts for every member, then suggestKeeper.
KeeperSuggestion suggestKeeper(const QList<QUrl> &members, PhotoLibrary *library,
                               KeeperRead read = KeeperRead::Headers);

