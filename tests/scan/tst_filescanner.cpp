#include "scan/filescanner.h"
#include "../support/fixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class FileScannerTest : public QObject
{
    Q_OBJECT

private:
    static QStringList relative(const QString &root, const QList<QUrl> &urls)
    {
        QStringList out;
        for (const QUrl &url : urls)
            out.append(QDir(root).relativeFilePath(url.toLocalFile()));
        return out;
    }

private Q_SLOTS:
    void filters_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("found");
        QTest::addRow("every extension, any case")
                << QStringList{"a.jpg", "b.JPEG", "c.Png", "d.heic", "e.TIFF", "f.bmp", "g.gif", "h.webp"}
                << QStringList{"a.jpg", "b.JPEG", "c.Png", "d.heic", "e.TIFF", "f.bmp", "g.gif", "h.webp"};
        QTest::addRow("only the last extension counts")
                << QStringList{"scan.jpg.txt", "archive.txt.jpg"} << QStringList{"archive.txt.jpg"};
        QTest::addRow("tif, no extension, trailing dot")
                << QStringList{"a.tif", "jpg", "b.", "c.jpg"} << QStringList{"c.jpg"};
        QTest::addRow("hidden files and folders")
                << QStringList{".jpg", ".hidden.png", ".cache/a.jpg", "visible/.b.gif", "visible/c.gif"}
                << QStringList{"visible/c.gif"};
        QTest::addRow("nested at any depth")
                << QStringList{"1/2/3/4/5/deep.png", "top.png"} << QStringList{"1/2/3/4/5/deep.png", "top.png"};
        QTest::addRow("a folder named like an image is entered, not listed")
                << QStringList{"holiday.jpg/inside.jpg"} << QStringList{"holiday.jpg/inside.jpg"};
        QTest::addRow("name order within each folder, depth first")
                << QStringList{"b.jpg", "a/z.jpg", "a.jpg", "c/a.jpg"}
                << QStringList{"a/z.jpg", "a.jpg", "b.jpg", "c/a.jpg"};
    }

    void filters()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, found);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &file : files)
            QVERIFY(fixtures::writeFile(dir.path(), file, "x"));
        QCOMPARE(relative(dir.path(), FileScanner::scan(QUrl::fromLocalFile(dir.path()))), found);
    }

    void symbolicLinksAreNeverFollowed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        QVERIFY(fixtures::writeFile(root, "real/a.jpg", "x"));
        QVERIFY(QFile::link(root + "/real", root + "/real/loop"));         // a folder link, and a loop
        QVERIFY(QFile::link(root + "/real/a.jpg", root + "/link.jpg"));    // a file link
        QVERIFY(QFile::link(root + "/nowhere", root + "/dangling.png"));   // a broken link
        QCOMPARE(relative(root, FileScanner::scan(QUrl::fromLocalFile(root))), QStringList{"real/a.jpg"});
    }

    void aLinkGivenAsTheFolderIsScanned()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "real/a.jpg", "x"));
        QVERIFY(QFile::link(dir.path() + "/real", dir.path() + "/chosen"));
        QCOMPARE(FileScanner::scan(QUrl::fromLocalFile(dir.path() + "/chosen/")).size(), 1);
    }

    void nothingToScan_data()
    {
        QTest::addColumn<QString>("path"); // relative to a temporary folder holding one image
        QTest::addRow("missing folder") << "missing";
        QTest::addRow("a file") << "a.jpg";
        QTest::addRow("empty folder") << "empty";
    }

    void nothingToScan()
    {
        QFETCH(QString, path);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", "x"));
        QVERIFY(QDir(dir.path()).mkdir("empty"));
        QVERIFY(FileScanner::scan(QUrl::fromLocalFile(dir.path() + '/' + path)).isEmpty());
    }

    void anUnreadableSubfolderIsSkipped()
    {
        if (geteuid() == 0)
            QSKIP("root reads every folder");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "locked/a.jpg", "x"));
        QVERIFY(fixtures::writeFile(dir.path(), "open/b.jpg", "x"));
        QVERIFY(QFile::setPermissions(dir.path() + "/locked", QFileDevice::Permissions()));
        const auto found = relative(dir.path(), FileScanner::scan(QUrl::fromLocalFile(dir.path())));
        QFile::setPermissions(dir.path() + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(found, QStringList{"open/b.jpg"});
    }

    void aBindMountLoopEnds()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", "x"));
        QVERIFY(QDir(dir.path()).mkpath("sub/mnt"));
        const QString mountPoint = dir.path() + "/sub/mnt";
        // The folder mounted inside itself: a walk that trusts the tree never ends.
        if (QProcess::execute("mount", {"--bind", dir.path(), mountPoint}) != 0)
            QSKIP("this machine does not allow a bind mount");
        const QList<QUrl> found = FileScanner::scan(QUrl::fromLocalFile(dir.path()));
        QProcess::execute("umount", {mountPoint});
        QCOMPARE(relative(dir.path(), found), QStringList{"a.jpg"});
    }

    void nonUtf8NamesDoNotBreakTheWalk()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray name = QFile::encodeName(dir.path()) + "/bad\xff\xfe.jpg";
        FILE *f = std::fopen(name.constData(), "w");
        QVERIFY(f);
        std::fclose(f);
        QVERIFY(fixtures::writeFile(dir.path(), "good.jpg", "x"));
        QCOMPARE(FileScanner::scan(QUrl::fromLocalFile(dir.path())).size(), 2);
    }

    void sameOrderOnEveryRun()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (int i = 0; i < 200; ++i)
            QVERIFY(fixtures::writeFile(dir.path(), QStringLiteral("d%1/f%2.png").arg(i % 7).arg(i), "x"));
        const QUrl root = QUrl::fromLocalFile(dir.path());
        const QList<QUrl> first = FileScanner::scan(root);
        QCOMPARE(first.size(), 200);
        QCOMPARE(FileScanner::scan(root), first);
    }
};

QTEST_GUILESS_MAIN(FileScannerTest)
#include "tst_filescanner.moc"
