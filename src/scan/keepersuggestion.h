#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

class PhotoLibrary;

// Which copy of a duplicate group to keep, and why, by the default keep rules (keeprules.h):
// most pixels, a name without copy marks, the oldest, the largest file, the shortest path. The
// first rule that leaves a single candidate decides. Where every rule ties, the first member in
// the group's order is kept and the shortest path is named (it was the last rule tried).

enum class KeeperReason { HighestResolution, LargestFile, Oldest, ShortestPath, NoCopyName };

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
    friend bool operator==(const KeeperFacts &, const KeeperFacts &) = default;
};

struct KeeperSuggestion
{
    QUrl keep; // empty for a group without members
    KeeperReason reason = KeeperReason::ShortestPath;
    friend bool operator==(const KeeperSuggestion &, const KeeperSuggestion &) = default;
};

// The English text of a reason, as the command line prints it and the screens translate it:
// "Highest resolution", "Largest file", "Oldest", "Shortest path", "Name without copy marks".
QString keeperReasonText(KeeperReason reason);

// The rules over facts already read, in the group's member order.
KeeperSuggestion suggestKeeper(const QList<KeeperFacts> &members);

// Reads what the rules need about one member. A file: its size and modification time from the
// file system and its pixel count from the image header alone (no decode). A library asset
// (photo asset URL): the library's stored dimensions, file size and date. Nothing here throws;
// what cannot be read stays unknown. Safe to call from any thread.
KeeperFacts readKeeperFacts(const QUrl &url, PhotoLibrary *library);

// readKeeperFacts for every member, then suggestKeeper.
KeeperSuggestion suggestKeeper(const QList<QUrl> &members, PhotoLibrary *library);

