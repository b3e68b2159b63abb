/*
 * Builds a throwaway Shotwell-style library under a temporary directory: a data folder holding
 * photo.db, thumbnail folders for two sizes, and a Pictures folder for image files. The
 * constructor creates the folders, and create opens the database and writes the schema; exec,
 * addPhoto, lock and value all use that open connection. Tests then add rows with addPhoto, write
 * files with writeImage or writeBytes, and read rows back with value.
 */
#pragma once

// A Shotwell-shaped library made by the tests: a photo.db with the tables and columns Shotwell
// 0.30 writes, photo files, and the thumbnail cache folders.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <sqlite3.h>

#include <optional>

class ShotwellFixture
{
public:
    struct Photo
    {
        QString filename;      // absolute
        QByteArray filenameBytes; // stored instead of `filename` when set: a name that is not UTF-8
        int width = 40;
        int height = 30;
        int orientation = 1;
        qint64 filesize = 0;
        // These time fields are QVariants so that an invalid QVariant can be passed to store SQL
        // NULL; any other value is stored as an integer.
        QVariant timestamp = 0;
        QVariant exposureTime = 0;
        QVariant timeCreated = 0;
        qint64 flags = 0;
        int rating = 0;
        // A default of -1 means the row is stored with event_id -1 unless a test sets an event.
        qint64 eventId = -1;
    };

    // These paths are built from m_root, which must be declared before m_data and m_thumbs so that
    // it is built first.
    ShotwellFixture() : m_data(m_root.path() + "/data/shotwell/data"), m_thumbs(m_root.path() + "/cache/shotwell/thumbs")
    {
        QDir().mkpath(m_data);
        QDir().mkpath(m_thumbs + "/thumbs128");
        QDir().mkpath(m_thumbs + "/thumbs360");
        QDir().mkpath(photosDir());
    }
    // If create was never called, m_db is still null, and sqlite3_close_v2 does nothing with a
    // null handle.
    ~ShotwellFixture() { sqlite3_close_v2(m_db); }

    QString root() const { return m_root.path(); }
    QString databasePath() const { return m_data + "/photo.db"; }
    QString thumbnailDirectory() const { return m_thumbs; }
    QString photosDir() const { return m_root.path() + "/Pictures"; }

    // Returns false at the first statement that fails, since && skips the rest. The version
    // argument lets tests present other schema versions.
    bool create(int schemaVersion = 20)
    {
        if (sqlite3_open(QFile::encodeName(databasePath()).constData(), &m_db) != SQLITE_OK)
            return false;
        // The fixture's own writes need no durability; skipping the syncs keeps tests fast.
        return exec("PRAGMA synchronous = OFF") && exec("PRAGMA journal_mode = MEMORY")
                && exec("CREATE TABLE VersionTable (id INTEGER PRIMARY KEY, schema_version INTEGER, "
                    "app_version TEXT, user_data TEXT NULL)")
                && exec(QStringLiteral("INSERT INTO VersionTable (schema_version, app_version) VALUES (%1, '0.30.17')")
                                .arg(schemaVersion))
                && exec("CREATE TABLE PhotoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL, "
                        "width INTEGER, height INTEGER, filesize INTEGER, timestamp INTEGER, exposure_time INTEGER, "
                        "orientation INTEGER, original_orientation INTEGER, import_id INTEGER, event_id INTEGER, "
                        "transformations TEXT, md5 TEXT, thumbnail_md5 TEXT, exif_md5 TEXT, time_created INTEGER, "
                        "flags INTEGER DEFAULT 0, rating INTEGER DEFAULT 0, file_format INTEGER DEFAULT 0, "
                        "title TEXT, backlinks TEXT, time_reimported INTEGER, editable_id INTEGER DEFAULT -1, "
                        "metadata_dirty INTEGER DEFAULT 0, developer TEXT, comment TEXT)")
                && exec("CREATE TABLE EventTable (id INTEGER PRIMARY KEY, name TEXT, primary_photo_id INTEGER, "
                        "time_created INTEGER, primary_source_id TEXT, comment TEXT)")
                && exec("CREATE TABLE TagTable (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, "
                        "photo_id_list TEXT, time_created INTEGER)");
    }

    bool exec(const QString &sql)
    {
        // Any SQLite error message is thrown away; the caller only learns whether the statement
        // succeeded.
        return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // Writes an image file under Pictures/ and returns its path.
    QString writeImage(const QString &name, QSize size, QColor colour, const char *format = "PNG")
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = photosDir() + "/" + name;
        // Returns an empty string when the image cannot be saved in the given format.
        return image.save(path, format) ? path : QString();
    }

    QString writeBytes(const QString &name, const QByteArray &bytes)
    {
        const QString path = photosDir() + "/" + name;
        QFile file(path);
        // An empty string means the file could not be opened or fewer bytes were written than
        // given.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
    }

    qint64 addPhoto(const Photo &p)
    {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO PhotoTable (filename, width, height, orientation, filesize, timestamp, "
                           "exposure_time, time_created, flags, rating, event_id) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                           -1, &s, nullptr);
        // Raw bytes, when present, are stored as they are, so a test can store a name that is not
        // valid UTF-8.
        const QByteArray name = p.filenameBytes.isEmpty() ? p.filename.toUtf8() : p.filenameBytes;
        // SQLITE_TRANSIENT makes SQLite copy the text, since name is a local buffer that is gone
        // after this call.
        sqlite3_bind_text(s, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 2, p.width);
        sqlite3_bind_int(s, 3, p.height);
        sqlite3_bind_int(s, 4, p.orientation);
        sqlite3_bind_int64(s, 5, p.filesize);
        bindVariant(s, 6, p.timestamp);
        bindVariant(s, 7, p.exposureTime);
        bindVariant(s, 8, p.timeCreated);
        sqlite3_bind_int64(s, 9, p.flags);
        sqlite3_bind_int(s, 10, p.rating);
        sqlite3_bind_int64(s, 11, p.eventId);
        const bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
        // filename is UNIQUE, so adding the same name twice fails the step and returns -1 instead
        // of a row id.
        return ok ? sqlite3_last_insert_rowid(m_db) : -1;
    }

    // Holds the database's write lock until unlock(), as Shotwell does while it imports:
    // readers are turned away meanwhile.
    bool lock() { return exec("BEGIN EXCLUSIVE"); }
    // Rolling back also discards any rows written while the lock was held.
    bool unlock() { return exec("ROLLBACK"); }

    // The first column of the first row, or nothing.
    std::optional<QVariant> value(const QString &sql) const
    {
        sqlite3_stmt *s = nullptr;
        // A statement that cannot be prepared gives nullopt, just like a query that returns no
        // row.
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK)
            return std::nullopt;
        std::optional<QVariant> result;
        if (sqlite3_step(s) == SQLITE_ROW) {
            switch (sqlite3_column_type(s, 0)) {
            case SQLITE_NULL:
                // SQL NULL gives an invalid QVariant inside the optional, unlike nullopt, which
                // means no row came back.
                result = QVariant();
                break;
            case SQLITE_INTEGER:
                result = QVariant(qint64(sqlite3_column_int64(s, 0)));
                break;
            default:
                // Any type other than NULL and INTEGER, including REAL and BLOB, is read as UTF-8
                // text.
                result = QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))));
            }
        }
        sqlite3_finalize(s);
        return result;
    }

private:
    // An invalid QVariant is bound as NULL; anything else is bound through toLongLong.
    static void bindVariant(sqlite3_stmt *s, int index, const QVariant &v)
    {
        if (v.isNull())
            sqlite3_bind_null(s, index);
        else
            sqlite3_bind_int64(s, index, v.toLongLong());
    }

    // Removing the temporary directory deletes the whole library, and it is destroyed only after
    // the destructor body has closed m_db.
    QTemporaryDir m_root;
    QString m_data;
    QString m_thumbs;
    sqlite3 *m_db = nullptr;
};
