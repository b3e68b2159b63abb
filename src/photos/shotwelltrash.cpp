// Moving photos to Shotwell's Trash, the way Shotwell does it itself.

#include "shotwelllibrary.h"
#include "shotwellsql.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

using ShotwellSql::Connection;
using ShotwellSql::Statement;

namespace {

// The flag bit that marks a photo as trashed; the SQL in otherPhoto tests the same bit as the
// literal 4.
constexpr qint64 trashedFlag = 0x4;

// Uses the class's translation context, so these strings translate together with the rest of
// ShotwellLibrary.
QString tr(const char *text)
{
    return QCoreApplication::translate("ShotwellLibrary", text);
}

// Codes used below: 1 access refused, 2 backup failed, 3 open or lock failed, 4 failure inside the
// transaction.
ServiceError trashError(int code, const QString &description)
{
    return ServiceError(QStringLiteral("ShotwellLibrary"), code, description);
}

// Shotwell remembers what a trashed photo left as lines "name=value|value|"; restoring it from
// Shotwell's Trash puts the photo back into those tags and that event.
class Backlinks
{
public:
    // Parses lines "name=value|value|". For example "tag=3|7|\nevent=12|\n" yields tag with 3 and
    // 7, and event with 12. Lines with no '=' or that start with '=' are dropped, and empty values
    // are skipped.
    explicit Backlinks(const QString &text)
    {
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            const QString name = line.left(eq);
            for (const QString &value : line.mid(eq + 1).split(QLatin1Char('|'), Qt::SkipEmptyParts))
                add(name, value);
        }
    }

    // Names keep their first-seen order and values stay unique: adding tag 7 to the example above
    // changes nothing, while adding tag 9 appends it.
    void add(const QString &name, const QString &value)
    {
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto &e) { return e.first == name; });
        if (it == m_entries.end()) {
            m_entries.append({name, {}});
            it = m_entries.end() - 1;
        }
        if (!it->second.contains(value))
            it->second.append(value);
    }

    // Every value is followed by '|' and every line by a newline, so the example plus tag 9
    // becomes "tag=3|7|9|\nevent=12|\n".
    QString text() const
    {
        QString out;
        for (const auto &[name, values] : m_entries) {
            out += name + QLatin1Char('=');
            for (const QString &value : values)
                out += value + QLatin1Char('|');
            out += QLatin1Char('\n');
        }
        return out;
    }

private:
    // A list rather than a hash, so the text keeps the order the names were first seen in.
    QList<std::pair<QString, QStringList>> m_entries;
};

// Writes a consistent copy of the database through SQLite's backup, to a temporary name first
// so that a failed copy never replaces a good one.
std::optional<QString> backUp(const QString &databasePath, const QString &backupPath, int busyTimeoutMs)
{
    // Read-only, with the busy timeout, so a lock held by another writer delays the copy instead
    // of failing it at once.
    Connection source;
    if (auto error = source.open(databasePath, Connection::Mode::ReadOnly, busyTimeoutMs))
        return error;
    // Any leftover partial file from an earlier failed attempt is removed first, so each copy
    // starts from no file.
    const QString temporary = backupPath + QStringLiteral(".part");
    QFile::remove(temporary);
    sqlite3 *target = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(temporary).constData(), &target,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        const QString reason = target ? QString::fromUtf8(sqlite3_errmsg(target)) : QStringLiteral("out of memory");
        sqlite3_close_v2(target);
        return reason;
    }
    // A step of -1 copies every page in one go; only SQLITE_DONE counts as a complete copy.
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", source.handle(), "main");
    int rc = SQLITE_ERROR;
    if (backup) {
        rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
    }
    // The message is read before the handle is closed, because it cannot be asked for afterwards.
    const QString reason = QString::fromUtf8(sqlite3_errmsg(target));
    sqlite3_close_v2(target);
    if (rc != SQLITE_DONE) {
        QFile::remove(temporary);
        return reason;
    }
    // QFile::rename does not overwrite an existing file, so the old backup is removed first.
    QFile::remove(backupPath);
    if (!QFile::rename(temporary, backupPath)) {
        QFile::remove(temporary);
        return tr("cannot write %1").arg(backupPath);
    }
    return std::nullopt;
}

} // namespace

std::optional<ServiceError> ShotwellLibrary::trashPhotos(const QList<qint64> &photoIds)
{
    // Order matters: access is checked first, then the backup is written before any change to the
    // database is made.
    const Access granted = access();
    if (granted.status != PhotoAuthorizationStatus::Authorized)
        return trashError(1, granted.reason);

    if (const auto error = backUp(m_databasePath, backupPath(), m_busyTimeoutMs))
        return trashError(2, tr("Could not back up the Shotwell photo library to %1: %2").arg(backupPath(), *error));

    Connection db;
    if (const auto error = db.open(m_databasePath, Connection::Mode::ReadWrite, m_busyTimeoutMs))
        return trashError(3, tr("Could not open the Shotwell photo library: %1").arg(*error));
    // IMMEDIATE takes the write lock at once, so every read and write below sees one state of the
    // database and no other writer interleaves.
    if (!db.exec("BEGIN IMMEDIATE"))
        return trashError(3, tr("The Shotwell photo library is busy: %1").arg(db.errorText()));

    // The error text is read before ROLLBACK would replace it. Every failure after BEGIN goes
    // through here, so no partial change is committed.
    const auto fail = [&db](const QString &what) {
        const QString reason = db.errorText();
        db.exec("ROLLBACK");
        return trashError(4, tr("Could not move photos to Shotwell's Trash (%1): %2").arg(what, reason));
    };

    // Each statement is prepared once and reset for every id. They are declared after db, so they
    // are finalized before the connection closes. A statement that fails to prepare means a table
    // or column is missing.
    Statement photo(db, "SELECT COALESCE(flags, 0), COALESCE(event_id, -1), COALESCE(backlinks, '') "
                        "FROM PhotoTable WHERE id = ?1");
    Statement tags(db, "SELECT id, COALESCE(photo_id_list, '') FROM TagTable");
    Statement setTag(db, "UPDATE TagTable SET photo_id_list = ?1 WHERE id = ?2");
    Statement eventPrimary(db, "SELECT primary_source_id FROM EventTable WHERE id = ?1");
    Statement otherPhoto(db, "SELECT id FROM PhotoTable WHERE event_id = ?1 AND id <> ?2 "
                             "AND (COALESCE(flags, 0) & 4) = 0 ORDER BY id LIMIT 1");
    Statement setPrimary(db, "UPDATE EventTable SET primary_source_id = ?1 WHERE id = ?2");
    Statement trash(db, "UPDATE PhotoTable SET flags = COALESCE(flags, 0) | ?1, event_id = -1, backlinks = ?2 "
                        "WHERE id = ?3");
    for (const Statement *s : {&photo, &tags, &setTag, &eventPrimary, &otherPhoto, &setPrimary, &trash}) {
        if (!s->isValid())
            return fail(tr("unexpected database layout"));
    }

    // Rows that are gone or already trashed are skipped. A duplicate id is therefore trashed once,
    // because the second pass sees the flag that the first pass set in this transaction.
    for (qint64 id : photoIds) {
        photo.reset();
        photo.bind(1, id);
        if (!photo.next()) {
            if (!photo.done())
                return fail(tr("reading photo %1").arg(id));
            continue; // no longer in the library
        }
        const qint64 flags = photo.integer(0);
        const qint64 eventId = photo.integer(1);
        Backlinks backlinks(photo.text(2));
        if (flags & trashedFlag)
            continue;
        const QString sourceId = identifierForPhotoId(id);

        // Take the photo out of every tag that lists it.
        QList<std::pair<qint64, QString>> changedTags;
        tags.reset();
        while (tags.next()) {
            // photo_id_list is comma-separated, so "a,b," without a becomes "b,". Updates wait
            // until the SELECT over TagTable has finished, so the table is not changed under a
            // running scan.
            const QStringList members = tags.text(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (!members.contains(sourceId))
                continue;
            QString list;
            for (const QString &member : members) {
                if (member != sourceId)
                    list += member + QLatin1Char(',');
            }
            changedTags.append({tags.integer(0), list});
        }
        // Ending the loop without done() means a step failed rather than the rows running out.
        if (!tags.done())
            return fail(tr("reading tags"));
        for (const auto &[tagId, list] : changedTags) {
            setTag.reset();
            setTag.bind(1, list);
            setTag.bind(2, tagId);
            // An UPDATE returns no row, so success shows as done() after a single step.
            if (setTag.next(), !setTag.done())
                return fail(tr("updating tag %1").arg(tagId));
            backlinks.add(QStringLiteral("tag"), QString::number(tagId));
        }

        // Leave the event, handing its cover to another photo of the event.
        if (eventId > 0) {
            eventPrimary.reset();
            eventPrimary.bind(1, eventId);
            // Only when this photo is the event's cover does the lowest-id untrashed other photo
            // take over. With no such photo, the cover is left as it is.
            if (eventPrimary.next() && eventPrimary.text(0) == sourceId) {
                otherPhoto.reset();
                otherPhoto.bind(1, eventId);
                otherPhoto.bind(2, id);
                if (otherPhoto.next()) {
                    setPrimary.reset();
                    setPrimary.bind(1, identifierForPhotoId(otherPhoto.integer(0)));
                    setPrimary.bind(2, eventId);
                    if (setPrimary.next(), !setPrimary.done())
                        return fail(tr("updating event %1").arg(eventId));
                }
            }
            // The event is remembered whether or not its cover changed; event_id -1 (from
            // COALESCE) means no event, and gets no backlink.
            backlinks.add(QStringLiteral("event"), QString::number(eventId));
        }

        trash.reset();
        trash.bind(1, trashedFlag);
        trash.bind(2, backlinks.text());
        trash.bind(3, id);
        if (trash.next(), !trash.done())
            return fail(tr("updating photo %1").arg(id));
    }

    // No statement is left part-way through its rows when COMMIT runs.
    for (Statement *s : {&photo, &tags, &setTag, &eventPrimary, &otherPhoto, &setPrimary, &trash})
        s->reset();
    if (!db.exec("COMMIT"))
        return fail(tr("saving the changes"));
    return std::nullopt;
}
