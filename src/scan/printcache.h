#pragma once

#include "image/featureprint.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

struct sqlite3;

// Prints computed by earlier scans, kept in SQLite so that a rescan of unchanged files decodes
// nothing. A print is only ever found for the very file it was made from:
//   a file's print by the file's device, inode, size, modification time and change time
//   (ctime), in nanoseconds. The modification time alone can be set back (tools that date a
//   file by its EXIF date, archive extractors, sync tools) and a freed inode is reused with new
//   contents; the change time is set by the kernel on every write and no program can set it;
//   a library photo's print by its identifier, its file's path, and that file's size,
//   modification time and change time: identifiers start again from 1 when a library is rebuilt;
// both only for the print version they were made with.
//
// It is only a cache: when the file cannot be opened or created, is damaged, locked for too
// long or read-only, the scan goes on without it, and one line on standard error says so. A
// damaged file is replaced by a new one, whether the damage shows on opening or only later, in
// a page a lookup or a write reaches. The file is never reached through a symbolic link (a link
// there could lead the cache's writes into another database): a link is refused, and said so.
// Several programs may use it at once (WAL journal, busy timeout).
//
// Pruning: a program deletes the prints of its own print version that were not used for
// `expiryDays` (most are of files deleted or changed), and every print of an older version,
// which it can never use; prints of a newer version are left to the programs that make them, so
// an older program run now and then does not throw away a newer one's work. This runs at most
// once a day. Tables of the layout before change times were keyed (`files`, `photos`) cannot
// tell a rewritten file from the one printed and are dropped.
//
// Thread-safe: lookups may come from several print workers at once. New prints are kept in
// memory until flush() (or the destructor) writes them in one transaction.
class PrintCache
{
public:
    static constexpr int expiryDays = 60;
    static constexpr int busyTimeoutMs = 3000;

    // `$XDG_CACHE_HOME/lumasift/prints.sqlite`; `~/.cache` when XDG_CACHE_HOME is unset, empty
    // or relative (a relative value is invalid and ignored).
    static QString defaultPath();

    explicit PrintCache(QString path = defaultPath());
    ~PrintCache();
    PrintCache(const PrintCache &) = delete;
    PrintCache &operator=(const PrintCache &) = delete;

    bool isUsable() const;
    const QString &path() const { return m_path; }

    struct FileKey
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
    };
    struct PhotoKey
    {
        QString identifier;
        QByteArray path; // the raw bytes of the photo's file path
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
    };

    std::optional<FeaturePrint> find(const FileKey &key);
    std::optional<FeaturePrint> find(const PhotoKey &key);
    void store(const FileKey &key, const FeaturePrint &print);
    void store(const PhotoKey &key, const FeaturePrint &print);
    // Writes the prints stored since the last flush.
    void flush();

    // The stored form of a print; nothing when `bytes` is not one (damaged or foreign).
    static QByteArray encode(const FeaturePrint &print);
    static std::optional<FeaturePrint> decode(const QByteArray &bytes);

private:
    // Opens the file and readies it; false with `refusal` set when it must not be used (a
    // link), false alone when SQLite failed (its error says why).
    bool open(QString *refusal);
    bool prepareSchema();
    // After a damage found in use: the file is replaced by a new, empty one, or the cache is
    // disabled when that fails.
    void replaceDamaged();
    void disable(const QString &why);
    // False when the pruning met a damaged page.
    bool pruneIfDue();
    // The print stored under `key` by the query `sql`; notes the key in `touched` when its day
    // of last use is old.
    template<typename Key>
    std::optional<FeaturePrint> lookup(const char *sql, const Key &key, QList<Key> &touched);

    QString m_path;
    mutable QMutex m_mutex;
    sqlite3 *m_db = nullptr;
    bool m_warned = false;
    struct PendingFile
    {
        FileKey key;
        QByteArray print;
    };
    struct PendingPhoto
    {
        PhotoKey key;
        QByteArray print;
    };
    QList<PendingFile> m_pendingFiles;
    QList<PendingPhoto> m_pendingPhotos;
    QList<FileKey> m_touchedFiles;
    QList<PhotoKey> m_touchedPhotos;
};
