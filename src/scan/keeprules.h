#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One rule of the ordered list that decides which copy of a group is kept. The rules are
// tried in order; the first one that leaves a single candidate decides. The same names serve
// the application's settings and `lumasift-scan --keep`.
struct KeepRule
{
    enum class Kind {
        Pixels,       // "pixels": most pixels
        Size,         // "size": the largest file
        Oldest,       // "oldest": date taken (EXIF), else modification time
        Newest,       // "newest": the same, the other way
        InFolder,     // "in:DIR": a copy in DIR
        NotInFolder,  // "not-in:DIR": a copy outside DIR
        ShortestPath, // "shortest-path"
        NoCopyName,   // "no-copy-name": a name without copy marks (" (1)", " copy", "-1", ...)
        Format,       // "format:EXT": a copy of this format (jpg and jpeg, tif and tiff are one)
    };

    Kind kind = Kind::Pixels;
    // The folder of in:/not-in: (a path, without a trailing slash); the lower-case extension of
    // format:. Empty for the others.
    QString argument;

    // The rule's name as written: "pixels", "in:/photos/originals", "format:heic".
    QString name() const;
    // The rule named `text`; nothing when it names none, or a folder or format is missing.
    static std::optional<KeepRule> parse(const QString &text);

    friend bool operator==(const KeepRule &, const KeepRule &) = default;
};

using KeepRules = QList<KeepRule>;

// Most pixels, a name without copy marks, oldest, largest file, shortest path. The original
// of a lossless re-export is older, so it wins over the larger re-export.
KeepRules defaultKeepRules();

// Rules from their names, each item a name or a comma-separated list of names. Nothing, with
// the name that is not a rule in `error`, when one is not; an empty list is no list either.
std::optional<KeepRules> parseKeepRules(const QStringList &names, QString *error = nullptr);
QStringList keepRuleNames(const KeepRules &rules);

// Whether a file name (with or without its extension) carries a mark that copying adds:
// "IMG_1 (1).jpg", "IMG_1 copy.jpg", "IMG_1 - Copy (2).jpg", "IMG_1-1.jpg", "IMG_1_edited.jpg",
// "Copy of IMG_1.jpg".
bool hasCopyMark(const QString &fileName);

// Whether two extensions name one format (case-insensitive; jpg/jpeg, tif/tiff, heic/heif).
bool sameFormat(const QString &a, const QString &b);

// What the keep rules compare about one copy. Unknown values lose against any known one.
struct KeepCandidate
{
    qint64 pixels = 0;      // 0 when unknown
    qint64 fileSize = -1;   // -1 when unknown
    QDateTime taken;        // when the photo was taken (EXIF), invalid when unknown
    QDateTime modified;     // the file's modification time, invalid when unknown
    QByteArray path;        // the file's path, raw bytes (a library photo: its file's), or empty
    QString name;           // the file's name as shown (for copy marks and the format)
};

// Which copy the rules keep: the index of the copy and of the rule that decided. Where every
// rule ties, the first candidate is kept and `rule` is the last rule tried.
struct KeepChoice
{
    qsizetype keep = -1; // -1 for no candidates
    qsizetype rule = -1; // -1 when there were no rules
};

KeepChoice chooseKeeper(const QList<KeepCandidate> &candidates, const KeepRules &rules);
