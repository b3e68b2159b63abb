#include "scan/imagehasher.h"
#include "../support/fixtures.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

class ImageHasherTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void digests_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("digest");
        QTest::addRow("empty file")
                << QByteArray() << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::addRow("abc") << QByteArray("abc")
                             << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        // Larger than one read block, and not a multiple of it.
        QByteArray big(3 * 1024 * 1024 + 17, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 7919) >> 3);
        QTest::addRow("several blocks")
                << big << QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex());
    }

    void digests()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, digest);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "f.jpg", contents));
        QCOMPARE(ImageHasher::computeHash(QUrl::fromLocalFile(dir.path() + "/f.jpg")), std::optional(digest));
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<bool>("makeFolder");
        QTest::addColumn<QString>("line");
        QTest::addRow("missing") << false << "Error hashing file gone.jpg: No such file or directory";
        QTest::addRow("a folder") << true << "Error hashing file gone.jpg: Is a directory";
    }

    void unreadableFiles()
    {
        QFETCH(bool, makeFolder);
        QFETCH(QString, line);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (makeFolder)
            QVERIFY(QDir(dir.path()).mkdir("gone.jpg"));
        fixtures::StdoutCapture out;
        QCOMPARE(ImageHasher::computeHash(QUrl::fromLocalFile(dir.path() + "/gone.jpg")), std::nullopt);
        QCOMPARE(out.lines(), QStringList{line});
    }

    void incrementalDigestMatchesWholeContent()
    {
        ImageHasher::Sha256 sha;
        sha.addData(QByteArray("a"));
        sha.addData(QByteArray("bc"));
        QCOMPARE(sha.finalHex(), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }
};

QTEST_GUILESS_MAIN(ImageHasherTest)
#include "tst_imagehasher.moc"
