#pragma once

#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// A thin RAII layer over SQLite for the Shotwell backend. Values only ever reach SQL through
// bound parameters; statement texts are fixed strings.
namespace ShotwellSql {

class Connection
{
public:
    enum class Mode { ReadOnly, ReadWrite };

    Connection() = default;
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;

    // Opens an existing database (never creates one). On failure returns the reason.
    std::optional<QString> open(const QString &path, Mode mode, int busyTimeoutMs);
    bool isOpen() const { return m_db != nullptr; }
    sqlite3 *handle() const { return m_db; }
    QString errorText() const;
    // Whether the last failure was another program's lock on the database (SQLITE_BUSY).
    bool isBusy() const;
    void setBusyTimeout(int milliseconds);

    // Runs a statement without parameters or results (BEGIN, COMMIT, ...).
    bool exec(const char *sql);

private:
    sqlite3 *m_db = nullptr;
};

class Statement
{
public:
    Statement(const Connection &connection, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }

    void bind(int index, qint64 value);
    void bind(int index, const QString &value);
    void bindNull(int index);

    // Steps once: true when a row is ready. done() tells a finished statement from an error,
    // busy() an error that is another program's lock on the database.
    bool next();
    bool done() const { return m_done; }
    bool busy() const { return m_busy; }
    void reset();

    qint64 integer(int column) const;
    QString text(int column) const;
    // A text column's bytes as stored, whether or not they are UTF-8 (file names).
    QByteArray bytes(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
    bool m_done = false;
    bool m_busy = false;
};

} // namespace ShotwellSql
