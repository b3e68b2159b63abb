#include "scan/printcache.h"
#include "../image/imagefixtures.h"
#include "../support/fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include <sqlite3.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(FeaturePrint)

namespace {

FeaturePrint realPrint(int scene)
{
    return *FeaturePrint::compute(imagefixtures::scene(scene, QSize(160, 120)));
}

// Captures what is written to standard error while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        m_file = std::tmpfile();
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    QStringList lines()
    {
        restore();
        std::rewind(m_file);
        QByteArray all;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            all.append(buffer, qsizetype(n));
        return QString::fromUtf8(all).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    int m_saved = -1;
    FILE *m_file = nullptr;
};

const PrintCache::FileKey fileKey{2049, 1234567, 4096, 1'700'000'000'123'456'789, 1'700'000'100'000'000'001};
const PrintCache::PhotoKey photoKey{QStringLiteral("thumb0000000000000007"), "/photos/2019/IMG_0007.JPG", 100, 5, 9};

} // namespace

Q_DECLARE_METATYPE(PrintCache::FileKey)
Q_DECLARE_METATYPE(PrintCache::PhotoKey)

class PrintCacheTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodingRoundTrips_data()
    {
        QTest::addColumn<FeaturePrint>("print");
        QTest::addRow("a photograph's print") << realPrint(3);
        QTest::addRow("a print of one view") << FeaturePrint::fromValues({0.5f, -0.25f});
        // A picture too faint to compare keeps its unusable views through the cache: made back
        // without them it would match its own copies.
        QImage faint(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < faint.height(); ++y)
            for (int x = 0; x < faint.width(); ++x)
                faint.setPixel(x, y, qRgb(128 + (x * 7 + y * 13) % 3, 128, 128));
        const std::optional<FeaturePrint> faintPrint = FeaturePrint::compute(faint);
        QVERIFY(faintPrint && faintPrint->standings().contains(0));
        QTest::addRow("a faint picture's print") << *faintPrint;
        // A page of text is compared more strictly, and must stay so when it comes from the cache.
        const std::optional<FeaturePrint> page = FeaturePrint::compute(imagefixtures::textPage(1));
        QVERIFY(page && page->scrutiny(0) > 1.0f);
        QTest::addRow("a page of text's print") << *page;
        // A flat graphic keeps its colour: without it, it would match designs of other colours.
        const std::optional<FeaturePrint> graphic = FeaturePrint::compute(imagefixtures::flatGraphic(
                QSize(160, 120), QColor(200, 170, 220), QColor(60, 140, 60), QRectF(20, 20, 60, 50), QPointF(110, 80), 15));
        QVERIFY(graphic && graphic->flatness() >= FeaturePrint::flatFrom && (graphic->chroma() != std::array<float, 2>{}));
        QTest::addRow("a flat graphic's print") << *graphic;
    }

    void encodingRoundTrips()
    {
        QFETCH(FeaturePrint, print);
        const std::optional<FeaturePrint> back = PrintCache::decode(PrintCache::encode(print));
        QVERIFY(back);
        QVERIFY(*back == print);
        const float self = print.distance(print);
        if (std::isinf(self))
            QVERIFY(std::isinf(back->distance(print)));
        else
            QCOMPARE(back->distance(print), 0.0f);
    }

    void damagedBytesAreNoPrint_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = PrintCache::encode(realPrint(4));
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("cut short") << good.left(good.size() - 4);
        QTest::addRow("one byte too many") << good + 'x';
        QByteArray huge = good;
        huge[11] = char(0x7f); // a view count of millions
        QTest::addRow("absurd count") << huge;
        QByteArray foreign = good;
        foreign[0] = 'X';
        QTest::addRow("another format") << foreign;
        // After the header (four 32-bit numbers) and the views' shapes (a float each), each
        // view's standing: 0 for a refused view, at least FeaturePrint::standingUnit otherwise.
        // A view compared more leniently than by its plain distance would slip past the index.
        const int views = int(realPrint(4).viewCount());
        QByteArray lenient = good;
        lenient[16 + 4 * views] = 0;
        lenient[16 + 4 * views + 1] = 1;
        QTest::addRow("a view more lenient than plain") << lenient;
    }

    void damagedBytesAreNoPrint()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!PrintCache::decode(bytes));
    }

    void printsSurviveTheProgram()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/prints.sqlite"));
        const FeaturePrint print = realPrint(5);
        {
            PrintCache cache(path);
            QVERIFY(cache.isUsable());
            QVERIFY(!cache.find(fileKey));
            cache.store(fileKey, print);
            cache.store(photoKey, print);
        } // written when the cache goes away
        PrintCache cache(path);
        const std::optional<FeaturePrint> found = cache.find(fileKey);
        QVERIFY(found);
        QCOMPARE(found->distance(print), 0.0f);
        QVERIFY(cache.find(photoKey));
    }

    // Any part of the key that changed means another file, or the same file changed.
    void aChangedKeyFindsNothing_data()
    {
        QTest::addColumn<PrintCache::FileKey>("file");
        QTest::addColumn<PrintCache::PhotoKey>("photo");
        PrintCache::FileKey f = fileKey;
        PrintCache::PhotoKey p = photoKey;
        f.modifiedNs += 1;
        QTest::addRow("file: modified") << f << photoKey;
        f = fileKey;
        f.inode += 1;
        QTest::addRow("file: another inode") << f << photoKey;
        // Rewritten in place with the same size and its modification time set back, or a new
        // file made on a freed inode with the old one's size and time: only the change time,
        // which the kernel sets, tells it.
        f = fileKey;
        f.changedNs += 1'000'000'000;
        QTest::addRow("file: rewritten in place, time set back") << f << photoKey;
        f = fileKey;
        f.changedNs += 3'600'000'000'000;
        QTest::addRow("file: a new file on the freed inode, same size and time") << f << photoKey;
        p.size += 1;
        QTest::addRow("photo: size") << fileKey << p;
        // A rebuilt library numbers its photos from 1 again: the same identifier names another file.
        p = photoKey;
        p.path = "/photos/2023/IMG_4711.JPG";
        QTest::addRow("photo: the identifier names another file") << fileKey << p;
        p = photoKey;
        p.changedNs += 1;
        QTest::addRow("photo: rewritten in place, time set back") << fileKey << p;
    }
    void aChangedKeyFindsNothing()
    {
        QFETCH(PrintCache::FileKey, file);
        QFETCH(PrintCache::PhotoKey, photo);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prints.sqlite"));
        {
            PrintCache cache(path);
            cache.store(fileKey, realPrint(5));
            cache.store(photoKey, realPrint(6));
        }
        PrintCache cache(path);
        QVERIFY(cache.find(fileKey));
        QVERIFY(cache.find(photoKey));
        QCOMPARE(bool(cache.find(file)), file.changedNs == fileKey.changedNs && file.inode == fileKey.inode
                                                 && file.modifiedNs == fileKey.modifiedNs);
        QCOMPARE(bool(cache.find(photo)), photo.path == photoKey.path && photo.size == photoKey.size
                                                  && photo.changedNs == photoKey.changedNs);
    }

    void aDamagedFileIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prints.sqlite"));
        QVERIFY(fixtures::writeFile(dir.path(), "prints.sqlite", QByteArray(8192, 'G')));
        StderrCapture err;
        {
            PrintCache cache(path);
            QVERIFY(cache.isUsable());
            cache.store(fileKey, realPrint(6));
        }
        QVERIFY(PrintCache(path).find(fileKey));
        const QStringList lines = err.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QLatin1String("damaged")), qPrintable(lines[0]));
    }

    void anUnwritableCacheIsBypassed()
    {
        // Where the cache's folder should be there is a file: nothing can be created there,
        // whoever runs the test.
        QTemporaryDir dir;
        QVERIFY(fixtures::writeFile(dir.path(), "lumasift", "a file, not a folder"));
        StderrCapture err;
        {
            PrintCache cache(dir.filePath(QStringLiteral("lumasift/prints.sqlite")));
            QVERIFY(!cache.isUsable());
            QVERIFY(!cache.find(fileKey));
            cache.store(fileKey, realPrint(7)); // quietly dropped
        }
        QCOMPARE(err.lines().size(), 1);
    }

    void aLockedCacheDoesNotStopTheScan()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prints.sqlite"));
        { PrintCache create(path); }
        // Another program holds the write lock for longer than the busy timeout.
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        StderrCapture err;
        {
            PrintCache cache(path);
            cache.store(fileKey, realPrint(8));
            cache.flush();
            cache.store(fileKey, realPrint(8));
        }
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QCOMPARE(err.lines().size(), 1);
    }

    void twoProgramsShareTheCache()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prints.sqlite"));
        PrintCache first(path);
        PrintCache second(path);
        PrintCache::FileKey otherKey = fileKey;
        otherKey.inode = 99;
        first.store(fileKey, realPrint(9));
        second.store(otherKey, realPrint(10));
        first.flush();
        second.flush();
        QVERIFY(first.find(otherKey));
        QVERIFY(second.find(fileKey));
    }

    void longUnusedEntriesAreDropped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prints.sqlite"));
        PrintCache::FileKey fresh = fileKey;
        fresh.inode = 7;
        {
            PrintCache cache(path);
            cache.store(fileKey, realPrint(11));
            cache.store(fresh, realPrint(12));
        }
        // Age one entry past the expiry, and make the last clean-up a day old.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        const QByteArray age = QByteArray("UPDATE file_prints SET used = used - ") + QByteArray::number(PrintCache::expiryDays + 1)
                + " WHERE inode = " + QByteArray::number(fileKey.inode);
        QCOMPARE(sqlite3_exec(db, age.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "UPDATE meta SET value = value - 1 WHERE name = 'pruned'", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        PrintCache cache(path);
        QVERIFY(!cache.find(fileKey));
        QVERIFY(cache.find(fresh));
    }

    // Damage that the opening does not see (a page in the middle of the file) shows at the
    // first lookup that reaches it: the file is replaced there and then, so the next run has a
    // working cache again instead of a disabled one.
    void damageFoundInUseReplacesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prints.sqlite"));
        {
            PrintCache cache(path);
            for (quint64 inode = 1; inode <= 300; ++inode) {
                PrintCache::FileKey key = fileKey;
                key.inode = inode;
                cache.store(key, realPrint(int(inode % 7)));
            }
        }
        // The pages the opening reads (the header with the schema, and the small table that
        // says when the cache was last pruned) stay whole; every other page is overwritten.
        QSet<int> kept{1};
        int pageSize = 0;
        {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            sqlite3_stmt *s = nullptr;
            QCOMPARE(sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE tbl_name = 'meta'", -1, &s, nullptr),
                     SQLITE_OK);
            while (sqlite3_step(s) == SQLITE_ROW)
                kept.insert(sqlite3_column_int(s, 0));
            sqlite3_finalize(s);
            QCOMPARE(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_step(s), SQLITE_ROW);
            pageSize = sqlite3_column_int(s, 0);
            sqlite3_finalize(s);
            sqlite3_close(db);
        }
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const int pages = int(file.size() / pageSize);
            QVERIFY(pages > kept.size() + 2);
            for (int page = 1; page <= pages; ++page) {
                if (kept.contains(page))
                    continue;
                QVERIFY(file.seek(qint64(page - 1) * pageSize));
                QCOMPARE(file.write(QByteArray(pageSize, char(0x5a))), qint64(pageSize));
            }
        }
        StderrCapture err;
        {
            PrintCache cache(path);
            QVERIFY(cache.isUsable());
            PrintCache::FileKey key = fileKey;
            key.inode = 150;
            QVERIFY(!cache.find(key));
            QVERIFY(cache.isUsable());
            cache.store(fileKey, realPrint(2));
        }
        PrintCache cache(path);
        QVERIFY(cache.isUsable());
        QVERIFY(cache.find(fileKey));
        const QStringList lines = err.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QLatin1String("damaged and has been replaced")), qPrintable(lines[0]));
    }

    // prints.sqlite as a link to another database (or to anything): the cache is not used and
    // says why; the other database gets no tables, no WAL journal, nothing.
    void aLinkIsNeverFollowed()
    {
        QTemporaryDir dir;
        const QByteArray other = QFile::encodeName(dir.filePath(QStringLiteral("other.sqlite")));
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(other.constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE mine (x INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("lumasift"))));
        const QString path = dir.filePath(QStringLiteral("lumasift/prints.sqlite"));
        QCOMPARE(::symlink(other.constData(), QFile::encodeName(path).constData()), 0);
        const QByteArray before = [&] { QFile f(QString::fromUtf8(other)); f.open(QIODevice::ReadOnly); return f.readAll(); }();

        StderrCapture err;
        {
            PrintCache cache(path);
            QVERIFY(!cache.isUsable());
            cache.store(fileKey, realPrint(3));
        }
        const QStringList lines = err.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QLatin1String("symbolic link")), qPrintable(lines[0]));
        QFile after(QString::fromUtf8(other));
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
        QVERIFY(!QFile::exists(QString::fromUtf8(other) + QStringLiteral("-wal")));
        QVERIFY(QFileInfo(path).isSymLink());
    }

    // The folders on the way may be links (a cache folder kept on another disk); only the file
    // itself must not be.
    void aLinkedFolderOnTheWayIsFine()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
        QCOMPARE(::symlink(QFile::encodeName(dir.filePath(QStringLiteral("elsewhere"))).constData(),
                           QFile::encodeName(dir.filePath(QStringLiteral("cache"))).constData()),
                 0);
        const QString path = dir.filePath(QStringLiteral("cache/lumasift/prints.sqlite"));
        {
            PrintCache cache(path);
            QVERIFY(cache.isUsable());
            cache.store(fileKey, realPrint(4));
        }
        QVERIFY(PrintCache(path).find(fileKey));
    }

    void whereTheCacheLives_data()
    {
        QTest::addColumn<QByteArray>("xdgCacheHome");
        QTest::addColumn<QString>("path");
        const QString home = QDir::homePath() + QStringLiteral("/.cache/lumasift/prints.sqlite");
        QTest::addRow("absolute") << QByteArray("/var/tmp/c") << QStringLiteral("/var/tmp/c/lumasift/prints.sqlite");
        QTest::addRow("unset") << QByteArray() << home;
        QTest::addRow("relative is ignored") << QByteArray("cache") << home;
        QTest::addRow("dot-relative is ignored") << QByteArray("./.cache") << home;
    }
    void whereTheCacheLives()
    {
        QFETCH(QByteArray, xdgCacheHome);
        QFETCH(QString, path);
        const QByteArray saved = qgetenv("XDG_CACHE_HOME");
        const bool wasSet = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
        if (xdgCacheHome.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", xdgCacheHome);
        const QString found = PrintCache::defaultPath();
        if (wasSet)
            qputenv("XDG_CACHE_HOME", saved);
        else
            qunsetenv("XDG_CACHE_HOME");
        QCOMPARE(found, path);
    }

    // A program prunes its own print version's unused prints and every older version's, never
    // a newer version's; the tables of the layout without change times go.
    void pruningLeavesNewerVersionsAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prints.sqlite"));
        { PrintCache create(path); }
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        const qint64 today = QDateTime::currentSecsSinceEpoch() / 86400;
        const qint64 old = today - PrintCache::expiryDays - 1;
        const int version = FeaturePrint::version;
        const QList<std::tuple<int, int, qint64>> rows{// inode, version, day of last use
                                                       {1, version - 1, today},
                                                       {2, version, old},
                                                       {3, version, today},
                                                       {4, version + 1, old},
                                                       {5, version + 1, today}};
        for (const auto &[inode, v, used] : rows) {
            const QByteArray sql = QByteArray("INSERT INTO file_prints VALUES (1, ") + QByteArray::number(inode)
                    + ", 1, 1, 1, " + QByteArray::number(v) + ", " + QByteArray::number(used) + ", x'00')";
            QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE files (x INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "UPDATE meta SET value = value - 1 WHERE name = 'pruned'", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);

        { PrintCache prune(path); QVERIFY(prune.isUsable()); }

        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        QList<int> left;
        sqlite3_stmt *s = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT inode FROM file_prints ORDER BY inode", -1, &s, nullptr), SQLITE_OK);
        while (sqlite3_step(s) == SQLITE_ROW)
            left.append(sqlite3_column_int(s, 0));
        sqlite3_finalize(s);
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = 'files'", -1, &s, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(s), SQLITE_ROW);
        const int legacyTables = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
        QCOMPARE(left, (QList<int>{3, 4, 5}));
        QCOMPARE(legacyTables, 0);
    }
};

QTEST_GUILESS_MAIN(PrintCacheTest)
#include "tst_printcache.moc"
