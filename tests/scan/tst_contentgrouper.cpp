#include "scan/contentgrouper.h"
#include "../support/fixtures.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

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
        // More files of one size than are held open at once: digested one by one.
        Variants many;
        for (int i = 0; i < 300; ++i)
            many.append({i == 299 ? 0 : i, -1});
        QTest::addRow("hundreds of one size") << qsizetype(64) << many << QList<QList<int>>{{0, 299}};
    }

    void groups()
    {
        QFETCH(qsizetype, size);
        QFETCH(Variants, variants);
        QFETCH(QList<QList<int>>, groups);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QList<QUrl> files;
        QList<QByteArray> contents;
        for (qsizetype i = 0; i < variants.size(); ++i) {
            contents.append(content(size, variants[i].first, variants[i].second));
            const QString name = QStringLiteral("f%1.jpg").arg(i);
            QVERIFY(fixtures::writeFile(dir.path(), name, contents.last()));
            files.append(QUrl::fromLocalFile(dir.path() + '/' + name));
        }
        const QList<ContentGrouper::Group> found = ContentGrouper::group(files);
        QCOMPARE(found.size(), groups.size());
        for (qsizetype g = 0; g < groups.size(); ++g) {
            QList<QUrl> members;
            for (int i : groups[g])
                members.append(files[i]);
            QCOMPARE(found[g].members, members);
            const QByteArray whole = contents[groups[g].first()];
            QCOMPARE(found[g].digest,
                     QString::fromLatin1(QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex()));
        }
    }

    void unreadableFilesAreReportedAndLeftOut()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray same = content(5000, 9);
        QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", same));
        QVERIFY(fixtures::writeFile(dir.path(), "b.jpg", same));
        QVERIFY(fixtures::writeFile(dir.path(), "c.jpg", same));
        QVERIFY(QDir(dir.path()).mkdir("folder.jpg")); // opens, but cannot be read
        const auto url = [&](const char *name) { return QUrl::fromLocalFile(dir.path() + '/' + name); };
        fixtures::StdoutCapture out;
        const auto found = ContentGrouper::group({url("a.jpg"), url("gone.jpg"), url("folder.jpg"), url("b.jpg"), url("c.jpg")});
        QCOMPARE(out.lines(), (QStringList{"Error hashing file gone.jpg: No such file or directory",
                                           "Error hashing file folder.jpg: Is a directory"}));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].members, (QList<QUrl>{url("a.jpg"), url("b.jpg"), url("c.jpg")}));
    }
};

QTEST_GUILESS_MAIN(ContentGrouperTest)
#include "tst_contentgrouper.moc"
