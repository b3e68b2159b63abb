#include "printcache.h"

#include "sqlitestatement.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr quint32 encodingMagic = 0x4c535036; // "LSP6"

qint64 today()
{
    return QDateTime::currentSecsSinceEpoch() / 86400;
}

using Statement = SqliteStatement;

bool damaged(int code)
{
    code &= 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Both kinds of key bind six values, ?1 to ?6, the print version last; the statements give
// the day of use as ?7 and the print as ?8.
void bindKey(Statement &s, const PrintCache::FileKey &key)
{
    s.bind(1, qint64(key.device));
    s.bind(2, qint64(key.inode));
    s.bind(3, key.size);
    s.bind(4, key.modifiedNs);
    s.bind(5, key.changedNs);
    s.bind(6, qint64(FeaturePrint::version));
}

void bindKey(Statement &s, const PrintCache::PhotoKey &key)
{
    s.bind(1, key.identifier);
    s.bind(2, key.path);
    s.bind(3, key.size);
    s.bind(4, key.modifiedNs);
    s.bind(5, key.changedNs);
    s.bind(6, qint64(FeaturePrint::version));
}

} // namespace

QString PrintCache::defaultPath()
{
    // A relative $XDG_CACHE_HOME is invalid and ignored, as the base directory rules say;
    // followed, it would put the cache below whatever folder the program runs in.
    const QString xdg = QFile::decodeName(qgetenv("XDG_CACHE_HOME"));
    const QString base = !xdg.isEmpty() && QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/lumasift/prints.sqlite");
}

PrintCache::PrintCache(QString path) : m_path(std::move(path))
{
    QMutexLocker lock(&m_mutex);
    QString refusal;
    if (open(&refusal))
        return;
    if (!refusal.isEmpty()) {
        disable(refusal);
        return;
    }
    // A damaged file is a cache that lost its contents: start a new one in its place.
    const int code = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_CANTOPEN;
    if (damaged(code)) {
        replaceDamaged();
        return;
    }
    disable(m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("cannot create its folder"));
}

void PrintCache::replaceDamaged()
{
    sqlite3_close(m_db);
    m_db = nullptr;
    // The file is the one that was opened (a link is never opened), so these remove the cache's
    // own files; a program that still has them open keeps its copy until it closes it.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(m_path + QLatin1String(suffix));
    QString refusal;
    if (open(&refusal)) {
        std::fprintf(stderr, "lumasift: the print cache %s was damaged and has been replaced\n",
                     qPrintable(QDir::toNativeSeparators(m_path)));
        m_warned = true;
        return;
    }
    disable(!refusal.isEmpty() ? refusal : m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("cannot create it"));
}

PrintCache::~PrintCache()
{
    flush();
    QMutexLocker lock(&m_mutex);
    sqlite3_close(m_db);
}

bool PrintCache::isUsable() const
{
    QMutexLocker lock(&m_mutex);
    return m_db != nullptr;
}

bool PrintCache::open(QString *refusal)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray name = QFile::encodeName(m_path);
    struct stat info {};
    if (::lstat(name.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
        *refusal = QStringLiteral("it is a symbolic link");
        return false;
    }
    if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK)
        return false;
    // SQLite follows links on its way to the file (the folders on the way may well be links).
    // The file it opened must be the one named here, in the folder as resolved: a link put in
    // its place after the check above is refused before anything is written through it.
    const QString opened = QFile::decodeName(sqlite3_db_filename(m_db, "main"));
    const QString expected = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/') + QFileInfo(m_path).fileName();
    if (opened != expected) {
        sqlite3_close(m_db);
        m_db = nullptr;
        *refusal = QStringLiteral("it is a symbolic link");
        return false;
    }
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    if (!prepareSchema())
        return false;
    return pruneIfDue();
}

bool PrintCache::prepareSchema()
{
    // WAL lets one program read while another writes; the schema statements also make SQLite
    // read the file's header, which is where a damaged file shows.
    const char *statements[] = {
            "PRAGMA journal_mode=WAL",
            "PRAGMA synchronous=NORMAL",
            "CREATE TABLE IF NOT EXISTS file_prints (device INTEGER NOT NULL, inode INTEGER NOT NULL,"
            " size INTEGER NOT NULL, modified INTEGER NOT NULL, changed INTEGER NOT NULL, version INTEGER NOT NULL,"
            " used INTEGER NOT NULL, print BLOB NOT NULL,"
            " PRIMARY KEY (device, inode, size, modified, changed, version)) WITHOUT ROWID",
            "CREATE TABLE IF NOT EXISTS photo_prints (identifier TEXT NOT NULL, path BLOB NOT NULL, size INTEGER NOT NULL,"
            " modified INTEGER NOT NULL, changed INTEGER NOT NULL, version INTEGER NOT NULL, used INTEGER NOT NULL,"
            " print BLOB NOT NULL, PRIMARY KEY (identifier, path, size, modified, changed, version)) WITHOUT ROWID",
            "CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
    };
    for (const char *sql : statements) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
    }
    return true;
}

bool PrintCache::pruneIfDue()
{
    const qint64 day = today();
    {
        Statement last(m_db, "SELECT value FROM meta WHERE name = 'pruned'");
        const int code = last.isValid() ? last.step() : SQLITE_ERROR;
        if (code == SQLITE_ROW && sqlite3_column_int64(last.handle(), 0) >= day)
            return true;
        if (damaged(code))
            return false;
    }
    // Prints of an older version can never be used again; prints of this version unused for
    // long are mostly of files that were deleted or changed. A newer version's prints are its
    // own business. The tables of the layout without change times are of no use to anyone
    // reading this one.
    Statement files(m_db, "DELETE FROM file_prints WHERE version < ?2 OR (version = ?2 AND used < ?1)");
    Statement photos(m_db, "DELETE FROM photo_prints WHERE version < ?2 OR (version = ?2 AND used < ?1)");
    Statement mark(m_db, "INSERT OR REPLACE INTO meta (name, value) VALUES ('pruned', ?1)");
    for (Statement *s : {&files, &photos}) {
        s->bind(1, day - expiryDays);
        s->bind(2, qint64(FeaturePrint::version));
        if (damaged(s->step()))
            return false;
    }
    for (const char *sql : {"DROP TABLE IF EXISTS files", "DROP TABLE IF EXISTS photos"}) {
        if (damaged(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr)))
            return false;
    }
    mark.bind(1, day);
    return !damaged(mark.step());
}

void PrintCache::disable(const QString &why)
{
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    m_pendingFiles.clear();
    m_pendingPhotos.clear();
    if (!m_warned) {
        std::fprintf(stderr, "lumasift: not using the print cache %s: %s\n", qPrintable(QDir::toNativeSeparators(m_path)),
                     qPrintable(why));
        m_warned = true;
    }
}

template<typename Key>
std::optional<FeaturePrint> PrintCache::lookup(const char *sql, const Key &key, QList<Key> &touched)
{
    QMutexLocker lock(&m_mutex);
    if (!m_db)
        return std::nullopt;
    int code = SQLITE_DONE;
    {
        Statement s(m_db, sql);
        bindKey(s, key);
        code = s.step();
        if (code == SQLITE_ROW) {
            const QByteArray bytes(static_cast<const char *>(sqlite3_column_blob(s.handle(), 0)),
                                   sqlite3_column_bytes(s.handle(), 0));
            // The day of last use is only brought up to date now and then, so that a rescan
            // writes little.
            if (sqlite3_column_int64(s.handle(), 1) < today() - 7)
                touched.append(key);
            return decode(bytes);
        }
    }
    // A page the lookup reached is damaged; the statement is finalized, so the file can go.
    if (damaged(code))
        replaceDamaged();
    return std::nullopt;
}

std::optional<FeaturePrint> PrintCache::find(const FileKey &key)
{
    return lookup("SELECT print, used FROM file_prints WHERE device = ?1 AND inode = ?2 AND size = ?3 AND modified = ?4"
                  " AND changed = ?5 AND version = ?6",
                  key, m_touchedFiles);
}

std::optional<FeaturePrint> PrintCache::find(const PhotoKey &key)
{
    return lookup("SELECT print, used FROM photo_prints WHERE identifier = ?1 AND path = ?2 AND size = ?3"
                  " AND modified = ?4 AND changed = ?5 AND version = ?6",
                  key, m_touchedPhotos);
}

void PrintCache::store(const FileKey &key, const FeaturePrint &print)
{
    QMutexLocker lock(&m_mutex);
    if (m_db)
        m_pendingFiles.append({key, encode(print)});
}

void PrintCache::store(const PhotoKey &key, const FeaturePrint &print)
{
    QMutexLocker lock(&m_mutex);
    if (m_db)
        m_pendingPhotos.append({key, encode(print)});
}

void PrintCache::flush()
{
    QMutexLocker lock(&m_mutex);
    if (!m_db || (m_pendingFiles.isEmpty() && m_pendingPhotos.isEmpty() && m_touchedFiles.isEmpty()
                  && m_touchedPhotos.isEmpty()))
        return;
    const qint64 day = today();
    int code = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    bool ok = code == SQLITE_OK;
    if (ok) {
        Statement files(m_db, "INSERT OR REPLACE INTO file_prints (device, inode, size, modified, changed, version,"
                              " used, print) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        Statement photos(m_db, "INSERT OR REPLACE INTO photo_prints (identifier, path, size, modified, changed, version,"
                               " used, print) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        Statement touchFile(m_db, "UPDATE file_prints SET used = ?7 WHERE device = ?1 AND inode = ?2 AND size = ?3"
                                  " AND modified = ?4 AND changed = ?5 AND version = ?6");
        Statement touchPhoto(m_db, "UPDATE photo_prints SET used = ?7 WHERE identifier = ?1 AND path = ?2 AND size = ?3"
                                   " AND modified = ?4 AND changed = ?5 AND version = ?6");
        ok = files.isValid() && photos.isValid() && touchFile.isValid() && touchPhoto.isValid();
        // One row per item: the key's columns, then the day of use, then the print when there is one.
        const auto write = [&ok, &code, day](Statement &s, const auto &items) {
            for (const auto &item : items) {
                if (!ok)
                    return;
                if constexpr (requires { item.print; }) {
                    bindKey(s, item.key);
                    s.bind(8, item.print);
                } else {
                    bindKey(s, item);
                }
                s.bind(7, day);
                code = s.step();
                ok = code == SQLITE_DONE;
                s.reset();
            }
        };
        write(files, std::as_const(m_pendingFiles));
        write(photos, std::as_const(m_pendingPhotos));
        write(touchFile, std::as_const(m_touchedFiles));
        write(touchPhoto, std::as_const(m_touchedPhotos));
    }
    if (ok) {
        code = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        ok = code == SQLITE_OK;
    }
    m_pendingFiles.clear();
    m_pendingPhotos.clear();
    m_touchedFiles.clear();
    m_touchedPhotos.clear();
    if (!ok) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (damaged(code) || damaged(sqlite3_extended_errcode(m_db)))
            replaceDamaged();
        else
            disable(why);
    }
}

QByteArray PrintCache::encode(const FeaturePrint &print)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << encodingMagic << quint32(FeaturePrint::length) << quint32(print.viewCount())
        << quint32(print.mirroredCount());
    for (float aspect : print.aspects())
        out << aspect;
    for (qint16 standing : print.standings())
        out << standing;
    for (qint8 exponent : print.storedExponents())
        out << exponent;
    for (qsizetype v = 0; v < print.viewCount(); ++v) {
        const qint16 *values = print.storedView(v);
        for (int c = 0; c < FeaturePrint::length; ++c)
            out << values[c];
    }
    out << print.flatness() << print.chroma()[0] << print.chroma()[1];
    for (qint16 value : print.colours().stored())
        out << value;
    return bytes;
}

std::optional<FeaturePrint> PrintCache::decode(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    quint32 magic = 0, length = 0, views = 0, mirrored = 0;
    in >> magic >> length >> views >> mirrored;
    // Never more than a print can hold: a damaged count must not allocate without bound.
    if (in.status() != QDataStream::Ok || magic != encodingMagic || length != quint32(FeaturePrint::length) || views == 0
        || views > 64 || mirrored > views)
        return std::nullopt;
    const qint64 expected = 16 + qint64(views) * 7 + qint64(views) * FeaturePrint::length * 2 + 12
            + ColourLayout::storedLength * 2;
    if (bytes.size() != expected)
        return std::nullopt;
    QList<float> aspects(views);
    for (float &aspect : aspects)
        in >> aspect;
    QList<qint16> standings(views);
    for (qint16 &standing : standings)
        in >> standing;
    QList<qint8> exponents(views);
    for (qint8 &exponent : exponents)
        in >> exponent;
    QList<qint16> values(qsizetype(views) * FeaturePrint::length);
    for (qint16 &value : values)
        in >> value;
    float flatness = 0;
    std::array<float, 2> chroma{};
    in >> flatness >> chroma[0] >> chroma[1];
    std::array<qint16, ColourLayout::storedLength> colourValues{};
    for (qint16 &value : colourValues)
        in >> value;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    const std::optional<ColourLayout> colours = ColourLayout::fromStored(colourValues);
    if (!colours)
        return std::nullopt;
    return FeaturePrint::fromStored(std::move(values), std::move(exponents), mirrored, std::move(aspects),
                                    std::move(standings), flatness, chroma, *colours);
}
