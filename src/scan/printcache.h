#pragma once

#include "image/featureprint.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

struct sqlite3;

// Prints computed by earlier scans, kept in SQLite so that a rescan of unchanged files decodes
// nothing. A file's print is found by the file's device, inode, size and modification time in
// nanoseconds; a library photo's by its identifier with its file's size and modification
// time; both only for the print version they were made with.
//
// It is only a cache: when the file cannot be opened or created, is damaged, locked for too
// long or read-only, the scan goes on without it (a damaged file is replaced by a new one),
// and one line on standard error says so. Several programs may use it at once (WAL journal,
// busy timeout). Entries not used for `expiryDays` are dropped, at most once a day, so the
// entries of files that are gone do not pile up.
//
// Thread-safe: lookups may come from several print workers at once. New prints are kept in
// memory until flush() (or the destructor) writes them in one transaction.
class PrintCache
{
public:
    static constexpr int expiryDays = 60;
    static constexpr int busyTimeoutMs = 3000;

    // `$XDG_CACHE_HOME/lumasift/prints.sqlite`.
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
    };
    struct PhotoKey
    {
        QString identifier;
        qint64 size = 0;
        qint64 modifiedNs = 0;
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
    bool open();
    bool prepareSchema();
    void disable(const QString &why);
    void pruneIfDue();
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
