// Scans of several folders at once, in both modes: one scan over all of them, where a file
// reached through two of them is one file.

#include "scan/duplicatedetector.h"
#include "scan/similaritydetector.h"
#include "../support/fixtures.h"

#include <QDir>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Each test builds its own folder tree and compares results as paths relative to that tree, so
// that expected groups can be written out in the data rows.
class SeveralFoldersTest : public QObject
{
    Q_OBJECT

private:
    // Keeps the order of urls, so joining the result shows both which files a group holds and in
    // what order.
    static QStringList relative(const QString &root, const QList<QUrl> &urls)
    {
        QStringList out;
        for (const QUrl &url : urls)
            out.append(QDir(root).relativeFilePath(url.toLocalFile()));
        return out;
    }

    // Lives as long as the test object, so the cache directory it holds is removed when the tests
    // end.
    QTemporaryDir m_cacheHome;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_cacheHome.isValid());
        // Set in initTestCase, before any detector is built, so whatever the scans cache goes into
        // the temporary directory and not the user's cache.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome.path()));
    }

    // Files are "path=contents" or "path->target" (a hard link); groups are their members,
    // space separated, as relative paths.
    void exactGroups_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("groups");
        QTest::addRow("copies in two folders") << QStringList{"A/x.jpg=abc", "B/y.jpg=abc", "B/z.jpg=zz"}
                                               << QStringList{"A", "B"} << QStringList{"A/x.jpg B/y.jpg"};
        QTest::addRow("neither folder alone has a pair") << QStringList{"A/x.jpg=abc", "B/y.jpg=abd"}
                                                         << QStringList{"A", "B"} << QStringList{};
        QTest::addRow("a folder given twice") << QStringList{"A/x.jpg=abc", "A/y.jpg=abc"} << QStringList{"A", "A"}
                                              << QStringList{"A/x.jpg A/y.jpg"};
        // Both nested rows expect the same members in the same order, whichever folder is named
        // first: a file reached through both the inner folder and its parent is one member.
        QTest::addRow("a folder inside another: its path as first given")
                << QStringList{"A/sub/x.jpg=abc", "A/y.jpg=abc"} << QStringList{"A/sub", "A"}
                << QStringList{"A/sub/x.jpg A/y.jpg"};
        QTest::addRow("a folder inside another, given second") << QStringList{"A/sub/x.jpg=abc", "A/y.jpg=abc"}
                                                               << QStringList{"A", "A/sub"}
                                                               << QStringList{"A/sub/x.jpg A/y.jpg"};
        // Both names share one inode, so there is one file and nothing to pair it with: no group.
        QTest::addRow("a hard link across folders is one file")
                << QStringList{"A/x.jpg=abc", "B/x.jpg->A/x.jpg"} << QStringList{"A", "B"} << QStringList{};
        // Folders are given as C, A, B, and the expected members follow that order rather than the
        // alphabet.
        QTest::addRow("three folders") << QStringList{"A/a.jpg=1", "B/b.jpg=1", "C/c.jpg=1", "C/d.jpg=22", "A/e.jpg=22"}
                                       << QStringList{"C", "A", "B"} << QStringList{"C/c.jpg A/a.jpg B/b.jpg", "C/d.jpg A/e.jpg"};
    }

    void exactGroups()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, groups);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &file : files) {
            // parts[0] is the new name and parts[1] the existing file; link does not create
            // directories, so the link's parent folder is made first.
            if (file.contains("->")) {
                const QStringList parts = file.split("->");
                QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(parts[0])).absolutePath()));
                QCOMPARE(::link(QFile::encodeName(dir.filePath(parts[1])).constData(),
                                QFile::encodeName(dir.filePath(parts[0])).constData()),
                         0);
            } else {
                // Split at the first '=': the path is what comes before it, the contents all that
                // follows.
                const qsizetype eq = file.indexOf('=');
                QVERIFY(fixtures::writeFile(dir.path(), file.left(eq), file.mid(eq + 1).toUtf8()));
            }
        }
        QList<QUrl> urls;
        for (const QString &folder : folders)
            urls.append(QUrl::fromLocalFile(dir.filePath(folder)));

        // Progress is ignored and the default ScanControl is used.
        const QList<DuplicateGroup> found = DuplicateDetector().runFolders(urls, [](double, const QString &) {}, {});
        QStringList got;
        for (const DuplicateGroup &group : found)
            got.append(relative(dir.path(), group.fileURLs).join(' '));
        QCOMPARE(got, groups);
    }

    // The limit of the similar mode counts the images of every folder together, in the order
    // of the folders.
    void similarLimitCountsAllFolders()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Each file holds its own name, so no two are byte-identical; only the stub prints make
        // them alike.
        for (const char *name : {"A/a1.jpg", "A/a2.jpg", "A/a3.jpg", "B/b1.jpg", "B/b2.jpg", "B/b3.jpg"})
            QVERIFY(fixtures::writeFile(dir.path(), name, name));
        SimilarityDetector detector(0.5f);
        detector.setUseCache(false);
        detector.setLimit(4);
        QStringList printed;
        QMutex mutex;
        // The source may be called from several threads, so appends to printed are locked.
        detector.setPrintSource([&](const QUrl &url) -> SimilarityDetector::PrintResult {
            QMutexLocker lock(&mutex);
            printed.append(url.fileName());
            // Every image alike: one group of the images compared.
            return {FeaturePrint::fromValues({1.0f}), {}};
        });
        QList<std::pair<qsizetype, qsizetype>> limited;
        ScanControl control;
        control.onLimited = [&](qsizetype compared, qsizetype total) { limited.append({compared, total}); };
        // B is named before A, so with a limit of 4 the three images of B are taken, then the
        // first of A; printed is sorted because the order of the calls across threads is not
        // fixed.
        const QList<DuplicateGroup> groups = detector.runFolders(
                {QUrl::fromLocalFile(dir.filePath("B")), QUrl::fromLocalFile(dir.filePath("A"))},
                [](double, const QString &) {}, control);
        // onLimited is called once, with 4 images compared out of the 6 found across both folders.
        QCOMPARE(limited, (QList<std::pair<qsizetype, qsizetype>>{{4, 6}}));
        printed.sort();
        QCOMPARE(printed, (QStringList{"a1.jpg", "b1.jpg", "b2.jpg", "b3.jpg"}));
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().fileURLs.size(), 4);
    }

    // A problem in one of several folders is told by its whole path: a path below "the"
    // folder would not say which folder it is in.
    void problemsNameTheirFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "A/x.jpg", "abc"));
        QVERIFY(fixtures::writeFile(dir.path(), "B/x.jpg", "abc"));
        QList<ScanProblem> problems;
        ScanControl control;
        control.onProblem = [&](const ScanProblem &problem) { problems.append(problem); };
        DuplicateDetector detector;
        // Runs after the folders are walked and before the files are read: B/x.jpg is listed but
        // gone when read, so it becomes the one problem and A/x.jpg has nothing left to pair with.
        detector.setAfterWalk([&] { QVERIFY(QFile::remove(dir.filePath("B/x.jpg"))); });
        const QList<DuplicateGroup> groups = detector.runFolders(
                {QUrl::fromLocalFile(dir.filePath("A")), QUrl::fromLocalFile(dir.filePath("B"))},
                [](double, const QString &) {}, control);
        QVERIFY(groups.isEmpty());
        QCOMPARE(problems.size(), 1);
        // The problem names the absolute path under the temporary directory, not a path below B.
        QCOMPARE(problems.first().path, dir.filePath("B/x.jpg"));
    }
};

QTEST_GUILESS_MAIN(SeveralFoldersTest)
#include "tst_severalfolders.moc"
