/*
 * Keeps the user's "not duplicates" decisions in an SQLite file: a decision row holds an optional
 * content digest, and its member rows hold each item's size, modified and changed times as they
 * were when it was recorded. load reads every row once into m_decisions and an index m_byMember
 * from item to decision ids. covering, hides, record and forget all work on that cache and update
 * it only after a committed write. Reading never creates the file; only record does. fail stores
 * the error and closes the handle, so a failed load also makes covering return nothing.
 */
#include "decisionstore.h"

#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "sqlitestatement.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A member's name in the store: a file by its path's raw bytes, a library photo by its URL.
QByteArray memberId(const QUrl &url)
{
    // A file is named by its path's raw bytes, so a name in no valid encoding still matches its
    // stored row.
    if (isPhotoAssetURL(url))
        return url.toEncoded();
    return QByteArrayLiteral("file:") + localPathBytes(url);
}

// Makes `path` and its missing ancestors, owner only, as the XDG rules ask of the data home.
bool makeFolder(const QByteArray &path)
{
    struct stat st {};
    // An existing path succeeds only as a folder; otherwise errno is set to ENOTDIR, so the
    // caller's strerror explains why.
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    const qsizetype slash = path.lastIndexOf('/');
    // Parents are made first, top down; slash > 0 stops at the root, so for "/a" nothing above
    // "/a" is attempted.
    if (slash > 0 && !makeFolder(path.left(slash)))
        return false;
    // EEXIST counts as success when another process makes the folder between the stat and the
    // mkdir.
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace

QString DecisionStore::defaultPath()
{
    return decisionStorePath();
}

DecisionStore::DecisionStore(QString path, std::shared_ptr<PhotoLibrary> library)
    : m_path(std::move(path)), m_library(std::move(library))
{
}

DecisionStore::~DecisionStore()
{
    sqlite3_close(m_db);
}

void DecisionStore::fail(const QString &why)
{
    m_error = QStringLiteral("cannot use the decisions in %1: %2").arg(m_path, why);
    // Closing the handle lets a later open start again from nothing.
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

bool DecisionStore::open(bool create)
{
    if (m_db)
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    struct stat st {};
    // lstat, not stat, so a link at the path is seen instead of followed.
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT) {
            fail(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // m_db stays null, which load takes as an empty store.
        if (!create)
            return true; // no store yet: no decisions
        const qsizetype slash = path.lastIndexOf('/');
        // Only the folder is made here; SQLITE_OPEN_CREATE makes the file itself.
        if (slash > 0 && !makeFolder(path.left(slash))) {
            fail(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    } else if (S_ISLNK(st.st_mode)) {
        // Writing through a link would put these tables into whatever database it names.
        fail(QStringLiteral("it is a symbolic link"));
        return false;
    }
    // SQLITE_OPEN_NOFOLLOW also refuses a link that appears after the lstat.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        // A handle can exist even when the open fails, and fail closes it; a null handle means
        // SQLite could not allocate one.
        fail(m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory"));
        return false;
    }
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    // members is keyed by (decision, item), and members_item serves lookups by item alone.
    const char *statements[] = {
            "PRAGMA journal_mode=WAL",
            "CREATE TABLE IF NOT EXISTS decisions (id INTEGER PRIMARY KEY, digest TEXT NOT NULL, made INTEGER NOT NULL)",
            "CREATE TABLE IF NOT EXISTS members (decision INTEGER NOT NULL, item BLOB NOT NULL, size INTEGER NOT NULL,"
            " modified INTEGER NOT NULL, changed INTEGER NOT NULL, PRIMARY KEY (decision, item)) WITHOUT ROWID",
            "CREATE INDEX IF NOT EXISTS members_item ON members (item)",
    };
    for (const char *sql : statements) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail(QString::fromUtf8(sqlite3_errmsg(m_db)));
            return false;
        }
    }
    return true;
}

bool DecisionStore::load()
{
    // Rows are read at most once per object; later calls report whether that read, or anything
    // since, failed.
    if (m_loaded)
        return m_error.isEmpty();
    m_loaded = true;
    if (!open(false))
        return false;
    if (!m_db)
        return true;
    SqliteStatement decisions(m_db, "SELECT id, digest FROM decisions");
    SqliteStatement members(m_db, "SELECT decision, item, size, modified, changed FROM members");
    if (!decisions.isValid() || !members.isValid()) {
        fail(QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    int rc;
    while ((rc = decisions.step()) == SQLITE_ROW)
        m_decisions[decisions.int64(0)].digest = decisions.text(1);
    // rc enters as SQLITE_DONE only if every decision row was read. It is reset after each member
    // row, so it leaves holding SQLITE_DONE at the end or the error code.
    while (rc == SQLITE_DONE) {
        if ((rc = members.step()) != SQLITE_ROW)
            break;
        rc = SQLITE_DONE;
        const qint64 id = members.int64(0);
        const auto found = m_decisions.find(id);
        // Member rows of an unknown decision are skipped.
        if (found == m_decisions.end())
            continue;
        const QByteArray item = members.blob(1);
        found->members.insert(item, ContentKey{members.int64(2), members.int64(3), members.int64(4)});
        m_byMember[item].append(id);
    }
    if (rc != SQLITE_DONE) {
        fail(QString::fromUtf8(sqlite3_errmsg(m_db)));
        // The partial maps are dropped, so no half-read decision hides a group.
        m_decisions.clear();
        m_byMember.clear();
        return false;
    }
    return true;
}

qsizetype DecisionStore::count()
{
    load();
    return m_decisions.size();
}

std::optional<ContentKey> DecisionStore::keyOf(const QUrl &url) const
{
    return readContentKey(url, m_library.get());
}

QList<qint64> DecisionStore::covering(const DuplicateGroup &group)
{
    if (group.fileURLs.isEmpty() || !load())
        return {};
    QList<QByteArray> ids;
    ids.reserve(group.fileURLs.size());
    for (const QUrl &url : group.fileURLs)
        ids.append(memberId(url));
    QList<qint64> found;
    // Only decisions holding the first member are candidates, and each must also hold every other
    // member. A decision over A, B and C covers the group A, B.
    for (const qint64 id : m_byMember.value(ids.first())) {
        const Decision &decision = m_decisions[id];
        const bool all = std::all_of(ids.begin(), ids.end(),
                                     [&](const QByteArray &item) { return decision.members.contains(item); });
        if (all)
            found.append(id);
    }
    return found;
}

bool DecisionStore::hides(const DuplicateGroup &group)
{
    const QList<qint64> decisions = covering(group);
    if (decisions.isEmpty())
        return false;
    // Keys are cached per URL, so each file's facts are read once across several decisions.
    QHash<QUrl, std::optional<ContentKey>> keys;
    for (const qint64 id : decisions) {
        const Decision &decision = m_decisions[id];
        // An equal content digest hides the group whatever the times say; an empty digest never
        // matches.
        if (!decision.digest.isEmpty() && decision.digest == group.hash)
            return true;
        bool unchanged = true;
        for (const QUrl &url : group.fileURLs) {
            auto key = keys.find(url);
            if (key == keys.end())
                key = keys.insert(url, keyOf(url));
            // The decision stops applying if an item cannot be read now or its size or either time
            // differs from the recorded ones.
            if (!*key || **key != decision.members.value(memberId(url))) {
                unchanged = false;
                break;
            }
        }
        if (unchanged)
            return true;
    }
    return false;
}

bool DecisionStore::record(const DuplicateGroup &group, QString *error)
{
    const auto failWith = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (group.fileURLs.size() < 2)
        return failWith(QStringLiteral("a decision needs two items or more"));
    QList<std::pair<QByteArray, ContentKey>> members;
    for (const QUrl &url : group.fileURLs) {
        // Every key is read before the store is touched, so one unreadable item writes nothing.
        const std::optional<ContentKey> key = keyOf(url);
        if (!key) {
            const QString name = isPhotoAssetURL(url) ? url.toString() : escapedPath(localPathBytes(url));
            return failWith(QStringLiteral("%1: not a file that can be read").arg(name));
        }
        members.append({memberId(url), *key});
    }
    // load comes first so the cache holds the existing rows; open(true) then creates the file if
    // there was none.
    if (!load() || !open(true))
        return failWith(m_error);

    // Only a content digest is stored; any other hash is kept empty, so hides never matches on it.
    const QString digest = isContentDigest(group.hash) ? group.hash : QString();
    // IMMEDIATE takes the write lock before the first insert, so the busy timeout applies there.
    sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    SqliteStatement decision(m_db, "INSERT INTO decisions (digest, made) VALUES (?1, ?2)");
    decision.bind(1, digest);
    decision.bind(2, QDateTime::currentSecsSinceEpoch());
    bool ok = decision.step() == SQLITE_DONE;
    // The id is used only when the insert succeeded; otherwise ok is false and no member is
    // written.
    const qint64 id = sqlite3_last_insert_rowid(m_db);
    // OR REPLACE collapses a URL listed twice into one row instead of failing the primary key.
    SqliteStatement member(m_db, "INSERT OR REPLACE INTO members (decision, item, size, modified, changed)"
                                 " VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const auto &[item, key] : std::as_const(members)) {
        if (!ok)
            break;
        member.reset();
        member.bind(1, id);
        member.bind(2, item);
        member.bind(3, key.size);
        member.bind(4, key.modifiedNs);
        member.bind(5, key.changedNs);
        ok = member.step() == SQLITE_DONE;
    }
    if (!ok || sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failWith(QStringLiteral("cannot write the decisions in %1: %2").arg(m_path, why));
    }
    // The cache changes only after COMMIT, so a rolled-back write leaves it matching the file.
    Decision &added = m_decisions[id];
    added.digest = digest;
    for (const auto &[item, key] : std::as_const(members)) {
        added.members.insert(item, key);
        m_byMember[item].append(id);
    }
    return true;
}

bool DecisionStore::forget(const DuplicateGroup &group, QString *error)
{
    const QList<qint64> decisions = covering(group);
    // covering also returns nothing when load fails, so the error tells failure apart from no
    // decision.
    if (!m_error.isEmpty()) {
        if (error)
            *error = m_error;
        return false;
    }
    // Returns before the handle is used, since it stays null when no store file exists.
    if (decisions.isEmpty())
        return true;
    sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    SqliteStatement members(m_db, "DELETE FROM members WHERE decision = ?1");
    SqliteStatement rows(m_db, "DELETE FROM decisions WHERE id = ?1");
    bool ok = true;
    for (const qint64 id : decisions) {
        // Member rows go before their decision row; once a step fails, ok short-circuits the
        // remaining steps.
        for (SqliteStatement *s : {&members, &rows}) {
            s->reset();
            s->bind(1, id);
            ok = ok && s->step() == SQLITE_DONE;
        }
    }
    if (!ok || sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (error)
            *error = QStringLiteral("cannot write the decisions in %1: %2").arg(m_path, why);
        return false;
    }
    for (const qint64 id : decisions) {
        // Each member's index entry loses this id before the decision leaves the cache.
        for (auto it = m_decisions[id].members.keyBegin(); it != m_decisions[id].members.keyEnd(); ++it)
            m_byMember[*it].removeOne(id);
        m_decisions.remove(id);
    }
    return true;
}
