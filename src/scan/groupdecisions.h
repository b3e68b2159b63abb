#pragma once

#include "model/duplicategroup.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class PhotoLibrary;

// What tells a changed file from an unchanged one: its size, modification time and inode change
// time (which no program can set back). Times in nanoseconds since the epoch; 0 when unknown.
struct ContentKey
{
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    friend bool operator==(const ContentKey &, const ContentKey &) = default;
};

// A file's key, read without following a link; a library photo's, read from its file through
// `library`. Nothing when the item is gone or is not a regular file.
std::optional<ContentKey> readContentKey(const QUrl &url, PhotoLibrary *library);

// The user's decisions that the members of a group are not duplicates of each other.
//
// A decision covers a group when every member of the group is one of the decision's members.
// It hides the group while the members are unchanged: by content digest when the decision was
// made on byte-identical files and the group is an exact group of that digest (a copy touched
// without being changed stays hidden), otherwise by each member's content key. A group with a
// member the decision did not name, or with a member changed since, is shown again.
//
// An interface, so that a program can use the decisions without linking the store itself (the
// command line loads the store's SQLite only when there is a store to read).
class GroupDecisions
{
public:
    virtual ~GroupDecisions() = default;

    // Whether a decision hides `group` (see above). Reads the content keys of the members of
    // the groups that a decision covers, and of no others.
    virtual bool hides(const DuplicateGroup &group) = 0;
    // Records that the members of `group` are not duplicates: their content keys, and the
    // group's digest when it is an exact group (`hash` a 64-digit SHA-256). False, with the
    // reason in `error`, when it could not be stored or a member cannot be read.
    virtual bool record(const DuplicateGroup &group, QString *error) = 0;
    // Forgets every decision that covers `group`, so that it is shown again. False, with the
    // reason in `error`, when the store could not be changed.
    virtual bool forget(const DuplicateGroup &group, QString *error) = 0;
    // Why the decisions could not be read, once a question found it so; empty while they can.
    // Nothing is hidden then.
    virtual QString error() const = 0;
};

// Whether `hash` is an exact group's key: a SHA-256 digest in lowercase hexadecimal.
bool isContentDigest(const QString &hash);

// Where the decisions are kept: `$XDG_DATA_HOME/lumasift/decisions.sqlite`, where a relative
// `XDG_DATA_HOME` is ignored (as the XDG base directory rules say) for `~/.local/share`.
QString decisionStorePath();
