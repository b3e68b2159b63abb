/*
 * Wraps SQLite so that a Connection owns one database handle and a Statement owns one prepared
 * statement, each released in its destructor. A Statement is prepared on an open Connection, then
 * bound, stepped with next() and reset() for reuse. Each step leaves done and busy flags, so
 * callers can tell the end of the rows from a failure, and a failure from another program's lock.
 * Text columns are read either as UTF-8 or as the raw bytes stored, which file paths need.
 */
#include "shotwellsql.h"

#include <QFile>

#include <sqlite3.h>

#include <utility>

namespace ShotwellSql {

Connection::~Connection()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

Connection::Connection(Connection &&other) noexcept : m_db(std::exchange(other.m_db, nullptr)) { }

Connection &Connection::operator=(Connection &&other) noexcept
{
    // Swapping hands our previous handle to `other`, whose destructor then closes it.
    std::swap(m_db, other.m_db);
    return *this;
}

std::optional<QString> Connection::open(const QString &path, Mode mode, int busyTimeoutMs)
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    // Without SQLITE_OPEN_CREATE a missing file fails instead of becoming an empty database.
    // NOMUTEX leaves any serialising of calls to the caller.
    const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still return a handle that carries the message; without one, only the
        // generic text for the code is available.
        const QString reason = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        if (db)
            sqlite3_close_v2(db);
        return reason;
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    return std::nullopt;
}

QString Connection::errorText() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

bool Connection::isBusy() const
{
    if (!m_db)
        return false;
    // Masking keeps the primary code of an extended one: SQLITE_BUSY_RECOVERY is 261, and 261 &
    // 0xff = 5, which is SQLITE_BUSY.
    const int code = sqlite3_errcode(m_db) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

void Connection::setBusyTimeout(int milliseconds)
{
    if (m_db)
        sqlite3_busy_timeout(m_db, milliseconds);
}

bool Connection::exec(const char *sql)
{
    return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Statement::Statement(const Connection &connection, const char *sql)
{
    if (connection.handle())
        sqlite3_prepare_v2(connection.handle(), sql, -1, &m_stmt, nullptr);
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void Statement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

bool Statement::next()
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    // done is set only on SQLITE_DONE, so a false return with done() still false means the step
    // failed.
    m_done = rc == SQLITE_DONE;
    m_busy = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
    return rc == SQLITE_ROW;
}

void Statement::reset()
{
    if (!m_stmt)
        return;
    sqlite3_reset(m_stmt);
    // Clearing the bindings means a reused statement never carries over a parameter from its
    // previous run.
    sqlite3_clear_bindings(m_stmt);
    m_done = false;
    m_busy = false;
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString Statement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    // The length comes from sqlite3_column_bytes, asked after the text, so embedded bytes are not
    // cut at the first NUL.
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
}

QByteArray Statement::bytes(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return data ? QByteArray(data, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

} // namespace ShotwellSql
