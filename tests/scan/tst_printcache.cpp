#include "scan/printcache.h"
#include "../image/imagefixtures.h"
#include "../support/fixtures.h"

#include <QFile>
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

const PrintCache::FileKey fileKey{2049, 1234567, 4096, 1'700'000'000'123'456'789};

} // namespace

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
            cache.store(PrintCache::PhotoKey{QStringLiteral("thumb0000000000000007"), 100, 5}, print);
        } // written when the cache goes away
        PrintCache cache(path);
        const std::optional<FeaturePrint> found = cache.find(fileKey);
        QVERIFY(found);
        QCOMPARE(found->distance(print), 0.0f);
        QVERIFY(cache.find(PrintCache::PhotoKey{QStringLiteral("thumb0000000000000007"), 100, 5}));

        // Any part of the key that changed means another file, or the same file changed.
        PrintCache::FileKey touched = fileKey;
        touched.modifiedNs += 1;
        QVERIFY(!cache.find(touched));
        PrintCache::FileKey otherInode = fileKey;
        otherInode.inode += 1;
        QVERIFY(!cache.find(otherInode));
        QVERIFY(!cache.find(PrintCache::PhotoKey{QStringLiteral("thumb0000000000000007"), 101, 5}));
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
        const QByteArray age = QByteArray("UPDATE files SET used = used - ") + QByteArray::number(PrintCache::expiryDays + 1)
                + " WHERE inode = " + QByteArray::number(fileKey.inode);
        QCOMPARE(sqlite3_exec(db, age.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "UPDATE meta SET value = value - 1 WHERE name = 'pruned'", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        PrintCache cache(path);
        QVERIFY(!cache.find(fileKey));
        QVERIFY(cache.find(fresh));
    }
};

QTEST_GUILESS_MAIN(PrintCacheTest)
#include "tst_printcache.moc"
