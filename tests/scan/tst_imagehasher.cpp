/*
 * Tests ImageHasher. computeHash reads a local file URL and returns its SHA-256 digest as hex
 * text. For a file that is missing, a folder or not a regular file, it returns nothing and prints
 * one error line to standard output. ImageHasher::Sha256 accumulates data piece by piece and
 * yields the same digest as a single pass over the whole content.
 */
#include "scan/imagehasher.h"
#include "../support/fixtures.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class ImageHasherTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void digests_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("digest");
        // An empty file still yields a digest, not a failure.
        QTest::addRow("empty file")
                << QByteArray() << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::addRow("abc") << QByteArray("abc")
                             << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        // Larger than one read block, and not a multiple of it.
        QByteArray big(3 * 1024 * 1024 + 17, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 7919) >> 3);
        // The expected digest is computed by QCryptographicHash over the same bytes. The row
        // therefore checks that reading in blocks agrees with a one-shot hash, not with a fixed
        // string.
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
        // The expected value is wrapped in std::optional, so a failed read (nullopt) also fails
        // the comparison.
        QCOMPARE(ImageHasher::computeHash(QUrl::fromLocalFile(dir.path() + "/f.jpg")), std::optional(digest));
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        // The "missing" row has an empty kind, so nothing is created at the path. Each expected
        // line names only the file, not the temporary folder, so it is the same on every run.
        QTest::addRow("missing") << "" << "Error hashing file gone.jpg: No such file or directory";
        QTest::addRow("a folder") << "folder" << "Error hashing file gone.jpg: Is a directory";
        // Neither may block the open or make the read endless.
        QTest::addRow("a FIFO") << "fifo" << "Error hashing file gone.jpg: not a regular file";
        QTest::addRow("a link to /dev/zero") << "zero" << "Error hashing file gone.jpg: not a regular file";
    }

    void unreadableFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.path() + "/gone.jpg";
        // Puts a folder, a FIFO or a link to /dev/zero at the path the hasher will open.
        if (kind == "folder")
            QVERIFY(QDir(dir.path()).mkdir("gone.jpg"));
        else if (kind == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "zero")
            QVERIFY(QFile::link("/dev/zero", path));
        fixtures::StdoutCapture out;
        // Every kind must fail with nullopt, and exactly one error line must have been printed.
        QCOMPARE(ImageHasher::computeHash(QUrl::fromLocalFile(dir.path() + "/gone.jpg")), std::nullopt);
        QCOMPARE(out.lines(), QStringList{line});
    }

    void incrementalDigestMatchesWholeContent()
    {
        // Feeding "a" and then "bc" must give the same digest as the "abc" row of digests_data.
        ImageHasher::Sha256 sha;
        sha.addData(QByteArray("a"));
        sha.addData(QByteArray("bc"));
        QCOMPARE(sha.finalHex(), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }
};

QTEST_GUILESS_MAIN(ImageHasherTest)
#include "tst_imagehasher.moc"
