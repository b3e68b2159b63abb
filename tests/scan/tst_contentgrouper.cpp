#include "scan/contentgrouper.h"
#include "../support/fixtures.h"
#include "../support/problems.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Content of `size` bytes that depends on `seed`, with `flip` (if not negative) inverted.
QByteArray content(qsizetype size, int seed, qsizetype flip = -1)
{
    QByteArray bytes(size, '\0');
    quint32 x = 2463534242u + quint32(seed);
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    if (flip >= 0)
        bytes[flip] = char(~bytes[flip]);
    return bytes;
}

using Variants = QList<QPair<int, qsizetype>>;

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Every file of a listing, in walk order.
QList<qsizetype> everything(const FileScanner::Listing &listing)
{
    QList<qsizetype> all;
    for (qsizetype i = 0; i < listing.size(); ++i)
        all.append(i);
    return all;
}

} // namespace

class ContentGrouperTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groups_data()
    {
        // Every file has the same size; `variants[i]` says what file i holds: a seed, and the
        // byte inverted in it (or -1). Expected groups list file indices.
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<Variants>("variants");
        QTest::addColumn<QList<QList<int>>>("groups");
        const qsizetype mib = 1 << 20;
        QTest::addRow("identical pair over several blocks")
                << 3 * mib + 5 << Variants{{1, -1}, {1, -1}} << QList<QList<int>>{{0, 1}};
        QTest::addRow("differ in the last byte")
                << 2 * mib + 1 << Variants{{1, -1}, {1, 2 * mib}} << QList<QList<int>>{};
        QTest::addRow("differ in the first byte")
                << qsizetype(4096) << Variants{{1, 0}, {1, -1}} << QList<QList<int>>{};
        QTest::addRow("two contents split late, in input order")
                << 2 * mib + 3
                << Variants{{1, mib + 7}, {1, -1}, {1, mib + 7}, {2, -1}, {1, -1}}
                << QList<QList<int>>{{0, 2}, {1, 4}};
        QTest::addRow("three of a kind beside a loner")
                << qsizetype(10) << Variants{{3, -1}, {4, -1}, {3, -1}, {3, -1}}
                << QList<QList<int>>{{0, 2, 3}};

        // More files of one size than are read side by side: split by their first bytes.
        Variants distinct;
        for (int i = 0; i < 300; ++i)
            distinct.append({i == 299 ? 0 : i, -1});
        QTest::addRow("hundreds of one size") << qsizetype(64) << distinct << QList<QList<int>>{{0, 299}};

        // Forty files that agree in their first 100 KiB and part in pairs later: the split
        // goes on past the first stretch.
        Variants late;
        QList<QList<int>> pairs;
        for (int i = 0; i < 40; ++i)
            late.append({7, i < 20 ? 100'000 + i * 997 : 100'000 + (i - 20) * 997});
        for (int i = 0; i < 20; ++i)
            pairs.append({i, i + 20});
        QTest::addRow("many sharing a long prefix") << qsizetype(300'000) << late << pairs;

        // Forty copies and a stranger: every stretch agrees, so each copy is digested whole.
        Variants copies;
        QList<int> all;
        for (int i = 0; i < 41; ++i) {
            copies.append({5, i == 17 ? 70'000 : -1});
            if (i != 17)
                all.append(i);
        }
        QTest::addRow("many copies") << qsizetype(80'000) << copies << QList<QList<int>>{all};
    }

    void groups()
    {
        QFETCH(qsizetype, size);
        QFETCH(Variants, variants);
        QFETCH(QList<QList<int>>, groups);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QList<QByteArray> contents;
        for (qsizetype i = 0; i < variants.size(); ++i) {
            contents.append(content(size, variants[i].first, variants[i].second));
            QVERIFY(fixtures::writeFile(dir.path(), QStringLiteral("f%1.jpg").arg(i, 4, 10, QLatin1Char('0')), contents.last()));
        }
        const FileScanner::Listing listing = FileScanner::walk(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(listing.size(), variants.size());
        const QList<ContentGrouper::Group> found = ContentGrouper::group(listing, everything(listing));
        QCOMPARE(found.size(), groups.size());
        for (qsizetype g = 0; g < groups.size(); ++g) {
            QCOMPARE(found[g].members, QList<qsizetype>(groups[g].begin(), groups[g].end()));
            QCOMPARE(found[g].digest, sha256(contents[groups[g].first()]));
        }
    }

    void filesChangedAfterTheWalkAreLeftOut_data()
    {
        // How b.jpg is changed between the walk and the read; the line it gives.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::addRow("removed") << "remove" << "No such file or directory";
        QTest::addRow("a folder in its place") << "folder" << "not the file that was listed";
        QTest::addRow("a FIFO in its place") << "fifo" << "not the file that was listed";
        QTest::addRow("a link to /dev/zero") << "zero" << "Too many levels of symbolic links";
        QTest::addRow("another file in its place") << "replace" << "not the file that was listed";
        QTest::addRow("cut short") << "truncate" << "the file changed while it was read";
    }

    void filesChangedAfterTheWalkAreLeftOut()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        // Both ways of reading: a few files side by side, and many split one at a time.
        for (const int count : {3, 40}) {
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            const QByteArray same = content(70'000, 9);
            QStringList names;
            for (int i = 0; i < count; ++i) {
                names.append(i == 1 ? QStringLiteral("b.jpg") : QStringLiteral("f%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
                QVERIFY(fixtures::writeFile(dir.path(), names.last(), same));
            }
            const FileScanner::Listing listing = FileScanner::walk(QUrl::fromLocalFile(dir.path()));
            QCOMPARE(listing.size(), count);
            const QString b = dir.path() + "/b.jpg";
            const QByteArray bPath = QFile::encodeName(b);
            if (change == "replace") // a new file written beside it, then renamed over it
                QVERIFY(fixtures::writeFile(dir.path(), "new.tmp", same));
            if (change != "truncate")
                QVERIFY(QFile::remove(b));
            if (change == "folder")
                QVERIFY(QDir(dir.path()).mkdir("b.jpg"));
            else if (change == "fifo")
                QCOMPARE(mkfifo(bPath.constData(), 0600), 0);
            else if (change == "zero")
                QVERIFY(QFile::link("/dev/zero", b));
            else if (change == "replace")
                QVERIFY(QFile::rename(dir.path() + "/new.tmp", b));
            else if (change == "truncate")
                QCOMPARE(truncate(bPath.constData(), 1000), 0);

            Problems problems;
            fixtures::StdoutCapture out;
            const QList<qsizetype> order = everything(listing);
            const auto found = ContentGrouper::group(listing, order, problems.control());
            QCOMPARE(out.lines(), QStringList());
            QCOMPARE(problems.seen, QStringList{"b.jpg: " + reason});
            QCOMPARE(found.size(), 1);
            QList<qsizetype> rest = order;
            rest.removeAt(0); // b.jpg comes first in name order
            QCOMPARE(found[0].members, rest);
            QCOMPARE(found[0].digest, sha256(same));
        }
    }
};

QTEST_GUILESS_MAIN(ContentGrouperTest)
#include "tst_contentgrouper.moc"
