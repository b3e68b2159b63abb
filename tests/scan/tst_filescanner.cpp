/*
 * Tests FileScanner by building small trees in temporary folders, running scan, scanWithSizes or
 * walk over them, and comparing what is listed. The cases cover which names count as images,
 * listing order, links that are not followed, files and folders reachable by two paths that are
 * listed once, paths longer than PATH_MAX, non-UTF-8 names, problems reported through a Problems
 * control, cancellation, and listings that must not change with the number of workers. Tests that
 * need a bind mount skip when mount fails, and tests that need a non-root user skip as root. The
 * relative and described helpers turn results into lists that can be compared with expected
 * values.
 */
#include "scan/filescanner.h"
#include "scan/walkedfile.h"
#include "model/localpath.h"
#include "../support/fixtures.h"
#include "../support/problems.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Makes `depth` nested folders of 200-byte names below `root` with openat, so the path can
// outgrow PATH_MAX, and writes `contents` into `name` at the bottom. Returns the full path.
QByteArray makeDeepFile(const QString &root, int depth, const QByteArray &name, const QByteArray &contents)
{
    // path is kept only to be returned, because every system call below works on descriptors, so
    // no single call ever receives a path longer than PATH_MAX.
    QByteArray path = QFile::encodeName(root);
    int fd = open(path.constData(), O_RDONLY | O_DIRECTORY);
    const QByteArray component(200, 'd');
    // Each level opens the child before closing its parent. A failed mkdirat is not checked
    // because the following openat fails in its place, and a negative fd ends the loop. On Linux,
    // where PATH_MAX is 4096, 22 levels add 22 × 201 = 4422 bytes, which is already past the
    // limit.
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, component.constData(), 0700);
        const int child = openat(fd, component.constData(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = child;
        path += '/' + component;
    }
    // An empty result marks failure, and callers test for it with isEmpty or a size check.
    if (fd < 0)
        return {};
    const int file = openat(fd, name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    close(fd);
    // A short write counts as failure, the same as a failed open.
    if (file < 0 || write(file, contents.constData(), size_t(contents.size())) != contents.size())
        return {};
    close(file);
    return path + '/' + name;
}

} // namespace

// QTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name.
class FileScannerTest : public QObject
{
    Q_OBJECT

private:
    // Expected lists can then be written without the random name of the temporary folder.
    static QStringList relative(const QString &root, const QList<QUrl> &urls)
    {
        QStringList out;
        for (const QUrl &url : urls)
            out.append(QDir(root).relativeFilePath(url.toLocalFile()));
        return out;
    }

    // Every file of a listing with its folder and identity, then every folder, in order.
    static QList<QByteArray> described(const FileScanner::Listing &listing)
    {
        // Size, inode and error are included so that comparing two listings also checks which file
        // each path stands for, not just its name.
        QList<QByteArray> out;
        for (qsizetype i = 0; i < listing.size(); ++i) {
            const FileScanner::Listing::File &file = listing.file(i);
            out.append(listing.relativePath(i) + " in " + listing.folder(file).path + ' '
                       + QByteArray::number(file.size) + ' ' + QByteArray::number(file.inode) + ' '
                       + QByteArray::number(file.error));
        }
        return out;
    }

private Q_SLOTS:
    void filters_data()
    {
        // files are created under the root with content "x", and found is the expected listing in
        // order.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("found");
        QTest::addRow("every extension, any case")
                << QStringList{"a.jpg", "b.JPEG", "c.Png", "d.heic", "e.TIFF", "f.bmp", "g.gif", "h.webp"}
                << QStringList{"a.jpg", "b.JPEG", "c.Png", "d.heic", "e.TIFF", "f.bmp", "g.gif", "h.webp"};
        // Only the text after the last dot decides, so scan.jpg.txt is skipped.
        QTest::addRow("only the last extension counts")
                << QStringList{"scan.jpg.txt", "archive.txt.jpg"} << QStringList{"archive.txt.jpg"};
        // Every name here has a, b or c before its dot. Only c.jpg is listed: tif, a name with no
        // dot, and a trailing dot are all rejected.
        QTest::addRow("tif, no extension, trailing dot")
                << QStringList{"a.tif", "jpg", "b.", "c.jpg"} << QStringList{"c.jpg"};
        // A leading dot hides a file, and a folder such as .cache is not entered at all.
        QTest::addRow("hidden files and folders")
                << QStringList{".jpg", ".hidden.png", ".cache/a.jpg", "visible/.b.gif", "visible/c.gif"}
                << QStringList{"visible/c.gif"};
        QTest::addRow("nested at any depth")
                << QStringList{"1/2/3/4/5/deep.png", "top.png"} << QStringList{"1/2/3/4/5/deep.png", "top.png"};
        QTest::addRow("a folder named like an image is entered, not listed")
                << QStringList{"holiday.jpg/inside.jpg"} << QStringList{"holiday.jpg/inside.jpg"};
        // The root holds "a", "a.jpg", "b.jpg" and "c", sorted by name. The contents of "a" are
        // listed when "a" is reached, which gives a/z.jpg, a.jpg, b.jpg, then c/a.jpg.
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
        // Following real/loop would reach real again, so a.jpg would be listed repeatedly.
        QVERIFY(QFile::link(root + "/real", root + "/real/loop"));         // a folder link, and a loop
        QVERIFY(QFile::link(root + "/real/a.jpg", root + "/link.jpg"));    // a file link
        QVERIFY(QFile::link(root + "/nowhere", root + "/dangling.png"));   // a broken link
        // link.jpg and dangling.png are left out even though their extensions match.
        QCOMPARE(relative(root, FileScanner::scan(QUrl::fromLocalFile(root))), QStringList{"real/a.jpg"});
    }

    void aLinkGivenAsTheFolderIsScanned()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "real/a.jpg", "x"));
        QVERIFY(QFile::link(dir.path() + "/real", dir.path() + "/chosen"));
        // The chosen root itself may be a link, given with a trailing slash, and its target is
        // still walked.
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
        // The empty folder exists in every row. The missing and file rows point scan at something
        // that is not a folder, and all three must list nothing.
        QVERIFY(QDir(dir.path()).mkdir("empty"));
        QVERIFY(FileScanner::scan(QUrl::fromLocalFile(dir.path() + '/' + path)).isEmpty());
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
        // The mount is removed before the check, because a failing QCOMPARE returns at once and
        // would leave it mounted.
        QProcess::execute("umount", {mountPoint});
        QCOMPARE(relative(dir.path(), found), QStringList{"a.jpg"});
    }

    void nonUtf8NamesDoNotBreakTheWalk()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The name is built as raw bytes that are not valid UTF-8 and created with fopen, so no
        // QString conversion changes it.
        const QByteArray name = QFile::encodeName(dir.path()) + "/bad\xff\xfe.jpg";
        FILE *f = std::fopen(name.constData(), "w");
        QVERIFY(f);
        std::fclose(f);
        QVERIFY(fixtures::writeFile(dir.path(), "good.jpg", "x"));
        QCOMPARE(FileScanner::scan(QUrl::fromLocalFile(dir.path())).size(), 2);
    }

    void aFileWithSeveralPathsIsListedOnce_data()
    {
        // Files, then links made as "link=target"; the paths the walk lists.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("found");
        QTest::addRow("hard-linked pair") << QStringList{"a.jpg"} << QStringList{"b.jpg=a.jpg"} << QStringList{"a.jpg"};
        // The folder "0" sorts before m.jpg and z.jpg, so its hard link is reached first and
        // z.jpg, which is the same file, is dropped.
        QTest::addRow("the first path in walk order is kept")
                << QStringList{"z.jpg", "m.jpg"} << QStringList{"0/first.png=z.jpg"} << QStringList{"0/first.png", "m.jpg"};
        // copy.jpg has the same content but its own inode, so it stays. x/a.jpg and y/a.gif share
        // a.jpg's inode and come later in walk order.
        QTest::addRow("three paths, one file, beside a copy")
                << QStringList{"a.jpg", "copy.jpg"} << QStringList{"x/a.jpg=a.jpg", "y/a.gif=a.jpg"}
                << QStringList{"a.jpg", "copy.jpg"};
    }

    void aFileWithSeveralPathsIsListedOnce()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, links);
        QFETCH(QStringList, found);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &file : files)
            QVERIFY(fixtures::writeFile(dir.path(), file, "same"));
        for (const QString &link : links) {
            // The text before the "=" is the new link, and the text after it is the existing
            // target.
            const QString path = dir.path() + '/' + link.section('=', 0, 0);
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            // A hard link gives both paths one inode.
            QCOMPARE(::link(QFile::encodeName(dir.path() + '/' + link.section('=', 1)).constData(),
                            QFile::encodeName(path).constData()), 0);
        }
        QCOMPARE(relative(dir.path(), FileScanner::scan(QUrl::fromLocalFile(dir.path()))), found);
    }

    void aBindMountedFolderIsListedOnce()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "a/photo.jpg", "x"));
        QVERIFY(QDir(dir.path()).mkdir("b"));
        // b shows the same folder as a, and a is walked first, so only a/photo.jpg remains.
        if (QProcess::execute("mount", {"--bind", dir.path() + "/a", dir.path() + "/b"}) != 0)
            QSKIP("this machine does not allow a bind mount");
        const QList<QUrl> found = FileScanner::scan(QUrl::fromLocalFile(dir.path()));
        QProcess::execute("umount", {dir.path() + "/b"});
        QCOMPARE(relative(dir.path(), found), QStringList{"a/photo.jpg"});
    }

    void pathsLongerThanPathMaxAreListedAndOpened()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray deep = makeDeepFile(dir.path(), 22, "deep.jpg", "deep content");
        QVERIFY(deep.size() > PATH_MAX);
        // Each entry carries the raw path bytes, a URL and the size found during the walk.
        const QList<FileScanner::Entry> entries = FileScanner::scanWithSizes(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].path, deep);
        QCOMPARE(localPathBytes(entries[0].url), deep);
        // 12 is the length of "deep content".
        QCOMPARE(entries[0].size, 12);
        // Opening must work even though the path is too long to pass to open, and reason() says
        // why if it fails.
        WalkedFile file(entries[0]);
        QVERIFY2(file.isOpen(), qPrintable(file.reason()));
        char buffer[64];
        QCOMPARE(file.read(buffer, sizeof buffer), 12);
        QCOMPARE(QByteArray(buffer, 12), QByteArray("deep content"));
        QProcess::execute("rm", {"-rf", dir.path()}); // QDir cannot remove what it cannot name
    }

    void nonUtf8NamesKeepTheirBytes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray name = QFile::encodeName(dir.path()) + "/bad\xff\xfe.jpg";
        FILE *f = std::fopen(name.constData(), "w");
        QVERIFY(f);
        std::fputs("bytes", f);
        std::fclose(f);
        const QList<FileScanner::Entry> entries = FileScanner::scanWithSizes(QUrl::fromLocalFile(dir.path()));
        QCOMPARE(entries.size(), 1);
        // The URL must convert back to exactly the bytes on disk, or the file could not be found
        // again.
        QCOMPARE(localPathBytes(entries[0].url), name);
        WalkedFile file(entries[0]);
        QVERIFY2(file.isOpen(), qPrintable(file.reason()));
    }

    void foldersThatCannotBeOpenedAreToldAndSkipped()
    {
        // Root opens every folder; running out of descriptors stops anyone, so the deepest
        // folders of a tree cannot be opened under a low limit.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "top.jpg", "x"));
        QVERIFY(!makeDeepFile(dir.path(), 40, "deep.jpg", "x").isEmpty());
        // The count includes ".", ".." and the descriptor opendir itself holds, so it is a little
        // above what is really in use. The limit of open + 10 lets the walk open the top folders
        // but not all 40 levels.
        int open = 0;
        if (DIR *fds = opendir("/proc/self/fd")) {
            while (readdir(fds))
                ++open;
            closedir(fds);
        }
        QVERIFY(open > 0);
        rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = rlim_t(open + 10);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
        Problems problems;
        const FileScanner::Listing listing = FileScanner::walk(QUrl::fromLocalFile(dir.path()), problems.control());
        // The limit is restored before any check, so a failing check cannot leave the process
        // short of descriptors.
        setrlimit(RLIMIT_NOFILE, &saved);
        QCOMPARE(listing.size(), 1);
        QCOMPARE(listing.relativePath(0), QByteArray("top.jpg"));
        // Exactly one problem is reported: the first folder that could not be opened. Its path
        // starts with the 200-byte component and ends with the text for EMFILE, and nothing below
        // it is reported separately.
        QCOMPARE(problems.seen.size(), 1);
        QVERIFY2(problems.seen[0].startsWith(QString(200, 'd') + '/')
                         && problems.seen[0].endsWith(": Too many open files"),
                 qPrintable(problems.seen[0].right(80)));
    }

    void anUnreadableSubfolderIsSkipped()
    {
        // Root ignores permission bits, so the locked folder would be read.
        if (geteuid() == 0)
            QSKIP("root reads every folder");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "locked/a.jpg", "x"));
        QVERIFY(fixtures::writeFile(dir.path(), "open/b.jpg", "x"));
        // Clearing every permission makes opening the folder fail with EACCES.
        QVERIFY(QFile::setPermissions(dir.path() + "/locked", QFileDevice::Permissions()));
        Problems problems;
        const auto found = FileScanner::scanWithSizes(QUrl::fromLocalFile(dir.path()), problems.control());
        // Access is restored so QTemporaryDir can delete the folder.
        QFile::setPermissions(dir.path() + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(found.size(), 1);
        // A problem reads as the path relative to the root, a colon, then the system's error text.
        QCOMPARE(problems.seen, QStringList{"locked: Permission denied"});
    }

    void aCancelledWalkListsNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (int i = 0; i < 20; ++i)
            QVERIFY(fixtures::writeFile(dir.path(), QStringLiteral("d%1/f.jpg").arg(i), "x"));
        int polls = 0;
        ScanControl control;
        // The callback counts its calls and answers true from the sixth one on.
        control.isCancelled = [&] { return ++polls > 5; };
        QVERIFY(FileScanner::walk(QUrl::fromLocalFile(dir.path()), control).isEmpty());
        // With 20 folders, fewer than 20 polls shows the walk checks often and stops early.
        QVERIFY(polls < 20); // it stopped soon, not at the end
    }

    void theListingDoesNotDependOnTheNumberOfWorkers_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addRow("two") << 2;
        QTest::addRow("four") << 4;
        QTest::addRow("sixteen") << 16;
    }

    void theListingDoesNotDependOnTheNumberOfWorkers()
    {
        QFETCH(int, workers);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        // Many folders at several depths, with names that sort by their bytes.
        for (int i = 0; i < 60; ++i) {
            // i % 5 and i % 7 spread the 60 leaf folders over a0..a4 and b0..b6, each with its own
            // c folder. Four of the six names per folder are listed, which gives 240 files and
            // passes the check that more than 200 are listed.
            const QString folder = QStringLiteral("a%1/b%2/c%3").arg(i % 5).arg(i % 7).arg(i);
            for (const char *name : {"IMG_1.jpg", "Z.PNG", "a b.gif", "\xc3\xa9t\xc3\xa9.webp", ".hidden.jpg", "notes.txt"})
                QVERIFY(fixtures::writeFile(root, folder + '/' + QString::fromUtf8(name), QByteArray::number(i)));
            if (i % 9 == 0)
                QVERIFY(fixtures::writeFile(root, folder.section('/', 0, 1) + "/top.jpg", "top"));
        }
        QVERIFY(fixtures::writeFile(root, ".cache/x.jpg", "hidden"));
        QVERIFY(fixtures::writeFile(root, "a1/.thumbs/y.jpg", "hidden"));
        QVERIFY(QDir(root).mkpath("a3/empty/deeper"));
        // Links to folders and files are never followed; a file with two paths keeps the first.
        QVERIFY(QFile::link(root + "/a1", root + "/a0/link-to-a1"));
        QVERIFY(QFile::link(root + "/a2/b2/c2/IMG_1.jpg", root + "/a0/file-link.jpg"));
        // a0 sorts before a4, so a0/b0/hard.jpg is kept and a4/b4/c4/Z.PNG, the same file, is
        // dropped.
        QCOMPARE(::link(QFile::encodeName(root + "/a4/b4/c4/Z.PNG").constData(),
                        QFile::encodeName(root + "/a0/b0/hard.jpg").constData()), 0);
        // Here the original in a1 comes first, so the new a4/b6/hard.jpg is the one dropped.
        QCOMPARE(::link(QFile::encodeName(root + "/a1/b1/c1/Z.PNG").constData(),
                        QFile::encodeName(root + "/a4/b6/hard.jpg").constData()), 0);
        const QByteArray raw = QFile::encodeName(root) + "/a2/raw\xff\xfe.jpg";
        FILE *f = std::fopen(raw.constData(), "w");
        QVERIFY(f);
        std::fclose(f);
        // Folders that cannot be read (told as problems unless the tests run as root).
        for (const char *locked : {"a1/b3", "a4/b2/c9"})
            QVERIFY(QFile::setPermissions(root + '/' + locked, QFileDevice::Permissions()));
        // A folder reachable by two paths: the first in walk order is kept.
        QVERIFY(QDir(root).mkpath("a0/mounted"));
        // A failed mount is tolerated, and the checks that depend on it are then skipped.
        const bool mounted = QProcess::execute("mount", {"--bind", root + "/a3", root + "/a0/mounted"}) == 0;

        const QUrl url = QUrl::fromLocalFile(root);
        Problems oneProblems;
        // A single worker gives the reference listing. Five runs with more workers give races a
        // chance to change the order.
        const FileScanner::Listing one = FileScanner::walk(url, oneProblems.control(), 1);
        QList<QList<QByteArray>> many;
        QList<QStringList> manyProblems;
        for (int run = 0; run < 5; ++run) {
            Problems problems;
            many.append(described(FileScanner::walk(url, problems.control(), workers)));
            manyProblems.append(problems.seen);
        }
        // The mount and permissions are undone before any check, so a failure cannot leave them in
        // place.
        if (mounted)
            QProcess::execute("umount", {root + "/a0/mounted"});
        for (const char *locked : {"a1/b3", "a4/b2/c9"})
            QFile::setPermissions(root + '/' + locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        const QList<QByteArray> expected = described(one);
        QVERIFY(expected.size() > 200);
        const auto listed = [&](const QByteArray &path) {
            return std::any_of(expected.begin(), expected.end(), [&](const QByteArray &line) { return line.startsWith(path + " in "); });
        };
        QVERIFY(listed("a0/b0/hard.jpg") && !listed("a4/b4/c4/Z.PNG"));
        QVERIFY(listed("a1/b1/c1/Z.PNG") && !listed("a4/b6/hard.jpg"));
        if (mounted)
            QVERIFY(listed("a0/mounted/b3/c3/Z.PNG") && !listed("a3/b3/c3/Z.PNG"));
        // As root the locked folders can be read and no problems are reported, so the count is
        // checked only for other users.
        if (geteuid() != 0)
            QCOMPARE(oneProblems.seen.size(), 2);
        for (int run = 0; run < many.size(); ++run) {
            // Both the listing and the order of reported problems must match the single-worker run
            // exactly.
            QCOMPARE(many[run], expected);
            QCOMPARE(manyProblems[run], oneProblems.seen);
        }
    }

    void sameOrderOnEveryRun()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // 200 files are spread over seven folders, d0 to d6.
        for (int i = 0; i < 200; ++i)
            QVERIFY(fixtures::writeFile(dir.path(), QStringLiteral("d%1/f%2.png").arg(i % 7).arg(i), "x"));
        const QUrl root = QUrl::fromLocalFile(dir.path());
        const QList<QUrl> first = FileScanner::scan(root);
        QCOMPARE(first.size(), 200);
        // A second scan of the unchanged tree must give the same URLs in the same order.
        QCOMPARE(FileScanner::scan(root), first);
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(FileScannerTest)
#include "tst_filescanner.moc"
