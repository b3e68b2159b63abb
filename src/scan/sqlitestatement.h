/*
 * Prepares a SQLite statement when constructed and finalizes it on destruction, with typed helpers
 * for binding and reading columns in between. A caller binds parameters, calls step() until it
 * stops returning rows, reads columns while a row is current, then calls reset() before reusing
 * it.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

// One prepared statement, finalized when it goes out of scope. Values only reach SQL through
// bound parameters; statement texts are fixed strings.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3 *db, const char *sql)
    {
        // A null database or a failed prepare leaves m_stmt null, so isValid() is false and step()
        // returns SQLITE_MISUSE without calling SQLite.
        if (db && sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~SqliteStatement() { sqlite3_finalize(m_stmt); }
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isValid() const { return m_stmt; }
    sqlite3_stmt *handle() const { return m_stmt; }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bind(int index, const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed
        // when this method returns.
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, const QByteArray &value)
    {
        sqlite3_bind_blob(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }
    qint64 int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QString text(int column) const
    {
        // The byte count is taken after the text is fetched, so it measures the UTF-8 form that
        // was returned.
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column)),
                                 sqlite3_column_bytes(m_stmt, column));
    }
    QByteArray blob(int column) const
    {
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, column)),
                          sqlite3_column_bytes(m_stmt, column));
    }
    void reset()
    {
        sqlite3_reset(m_stmt);
        // sqlite3_reset() alone keeps the old bindings; clearing them sets every parameter to
        // NULL, so no value from the previous run reaches the next.
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};
