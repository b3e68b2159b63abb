/*
 * Tests DuplicateDetector, which walks a folder for image files, keeps the files whose size is
 * shared, and groups them by content digest. It reports progress, and uses ScanControl for the
 * files it leaves out and for the compared count. The run() helper drives one scan and collects
 * groups, reports, problem lines and that count. Tests build temporary trees and check group
 * contents and order, the fractions of the size pass (first tenth) and hash pass (the rest),
 * dropping files changed between walk and read, hard links, odd or over-long paths, I/O depth,
 * per-group delivery and cancellation.
 */
#include "scan/duplicatedetector.h"
#include "../support/fixtures.h"
#include "../support/problems.h"

#include "model/localpath.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

using Report = std::pair<double, QString>;

class DuplicateDetectorTest : public QObject
{
    Q_OBJECT

private:
    struct Run
    {
        QList<DuplicateGroup> groups;
        QList<Report> reports;
        QStringList problems; // "path: reason", as the scan told them
        // Starts at -1 so a scan that never calls onCompared is told apart from one that compared
        // nothing.
        qsizetype compared = -1;
    };

    // The hook runs inside every progress report, letting a test change files mid-scan at a chosen
    // fraction.
    static Run run(const QString &root, const std::function<void(double, const QString &)> &hook = {})
    {
        Run r;
        Problems problems;
        ScanControl control = problems.control();
        // In the vanishing-file test this receives 2: both walked candidates count, even the one
        // later dropped.
        control.onCompared = [&](qsizetype images) { r.compared = images; };
        r.groups = DuplicateDetector().run(QUrl::fromLocalFile(root), [&](double f, const QString &s) {
            r.reports.append({f, s});
            if (hook)
                hook(f, s);
        }, control);
        r.problems = problems.seen;
        return r;
    }

    // Paths relative to root, in the group's own member order.
    static QStringList relative(const QString &root, const QList<QUrl> &urls)
    {
        QStringList out;
        for (const QUrl &url : urls)
            out.append(QDir(root).relativeFilePath(url.toLocalFile()));
        return out;
    }

    static QString sha256(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

private Q_SLOTS:
    void groups_data()
    {
        // Each file is "path=contents"; each group is its members, space separated.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("groups");
        QTest::addRow("no duplicates") << QStringList{"a.jpg=a", "b.jpg=bb"} << QStringList{};
        QTest::addRow("identical pair across folders")
                << QStringList{"x/a.jpg=same", "y/b.png=same", "c.jpg=diff"} << QStringList{"x/a.jpg y/b.png"};
        // Equal, even identical, empty files are never grouped.
        QTest::addRow("empty files never group") << QStringList{"a.jpg=", "b.jpg=", "c.jpg="} << QStringList{};
        QTest::addRow("equal size, different content") << QStringList{"a.jpg=abc", "b.jpg=abd"} << QStringList{};
        QTest::addRow("two of three of one size")
                << QStringList{"a.jpg=abc", "b.jpg=xyz", "c.jpg=abc"} << QStringList{"a.jpg c.jpg"};
        QTest::addRow("three of a kind") << QStringList{"1.gif=qq", "2.gif=qq", "3.gif=qq"}
                                         << QStringList{"1.gif 2.gif 3.gif"};
        QTest::addRow("upper-case extensions") << QStringList{"A.JPG=k", "B.PNG=k"} << QStringList{"A.JPG B.PNG"};
        // .tif is not a scanned extension, and hidden files and files inside hidden folders are
        // skipped; the only visible .jpg is then alone.
        QTest::addRow("tif and hidden files are not scanned")
                << QStringList{"a.tif=k", "b.jpg=k", ".c.jpg=k", ".h/d.jpg=k"} << QStringList{};
        QTest::addRow("two groups of one size")
                << QStringList{"a.jpg=11", "b.jpg=22", "c.jpg=11", "d.jpg=22"} << QStringList{"a.jpg c.jpg", "b.jpg d.jpg"};
    }

    void groups()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, groups);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QHash<QString, QByteArray> contents;
        for (const QString &entry : files) {
            const QString path = entry.section('=', 0, 0);
            // section(1) keeps everything after the first '=', so contents may contain further '='
            // signs.
            contents[path] = entry.section('=', 1).toUtf8();
            QVERIFY(fixtures::writeFile(dir.path(), path, contents[path]));
        }
        const Run r = run(dir.path());
        QStringList found;
        for (const DuplicateGroup &g : r.groups) {
            const QStringList members = relative(dir.path(), g.fileURLs);
            found.append(members.join(' '));
            // A group's hash is the SHA-256 hex of the shared bytes, and fileSize their byte
            // count.
            QCOMPARE(g.hash, sha256(contents[members.first()]));
            QCOMPARE(g.fileSize, qint64(contents[members.first()].size()));
        }
        // Sorted so this test ignores group order; group order is checked in
        // manySizesKeepTheirOrderAndReports.
        found.sort();
        QCOMPARE(found, groups);
        QCOMPARE(r.reports.last(), Report(1.0, "Complete"));
    }

    void noImagesReportsOnlyTheStart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "notes.txt", "x"));
        const Run r = run(dir.path());
        QVERIFY(r.groups.isEmpty());
        // With no image at all, only the start report comes, not even "Complete".
        QCOMPARE(r.reports, QList<Report>{Report(0.0, QStringLiteral("Scanning folder\u2026"))});
    }

    void sizePassReportsEveryFiftiethFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList names;
        for (int i = 0; i < 120; ++i) {
            names.append(QStringLiteral("f%1.png").arg(i, 3, 10, QLatin1Char('0')));
            // Sizes 1 to 120 bytes, all different, so no file reaches the hash pass.
            QVERIFY(fixtures::writeFile(dir.path(), names.last(), QByteArray(i + 1, 'x'))); // all sizes differ
        }
        const Run r = run(dir.path());
        // The size pass reports file i when i is a multiple of 50, at i/120 × 0.1: 0, about 0.0417
        // and about 0.0833.
        const QList<Report> expected{
                {0.0, QStringLiteral("Scanning folder\u2026")},
                {0.0 / 120.0 * 0.1, names[0]},
                {50.0 / 120.0 * 0.1, names[50]},
                {100.0 / 120.0 * 0.1, names[100]},
                {1.0, QStringLiteral("Complete")},
        };
        QCOMPARE(r.reports, expected);
        QVERIFY(r.groups.isEmpty());
    }

    void hashPassReportsEveryCandidate()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Four candidates of one size, so the pass order is the listing order.
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
            QVERIFY(fixtures::writeFile(dir.path(), name, QByteArray(name).left(1) == "d" ? "zz" : "aa"));
        QVERIFY(fixtures::writeFile(dir.path(), "e.jpg", "single"));
        const Run r = run(dir.path());
        // Candidate k of 4 reports 0.1 + k/4 × 0.9 (0.325, 0.55, 0.775, 1.0), each after a read,
        // with that file's name; the second 0.0 line is the size pass's report of file 0.
        const QList<Report> expected{
                {0.0, QStringLiteral("Scanning folder\u2026")},
                {0.0, "a.jpg"},
                {0.325, "a.jpg"},
                {0.55, "b.jpg"},
                {0.775, "c.jpg"},
                {1.0, "d.jpg"},
                {1.0, QStringLiteral("Complete")},
        };
        QCOMPARE(r.reports.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // Adding 1.0 first, because qFuzzyCompare never calls a value equal to exactly 0.0.
            QVERIFY2(qFuzzyCompare(1.0 + r.reports[i].first, 1.0 + expected[i].first), qPrintable(QString::number(i)));
            QCOMPARE(r.reports[i].second, expected[i].second);
        }
        QCOMPARE(r.groups.size(), 1);
        QCOMPARE(relative(dir.path(), r.groups[0].fileURLs), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    }

    void aFileThatVanishesBeforeHashingIsLeftOut()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", "same"));
        QVERIFY(fixtures::writeFile(dir.path(), "b.jpg", "same"));
        fixtures::StdoutCapture out;
        // When the hash pass starts, b.jpg is replaced by a folder: it can no longer be read.
        const Run r = run(dir.path(), [&](double f, const QString &) {
            // Fires at the first report above 0.1, which only the hash pass gives; the isFile
            // check makes the swap happen once.
            if (f > 0.1 && QFile::exists(dir.path() + "/b.jpg") && QFileInfo(dir.path() + "/b.jpg").isFile()) {
                QFile::remove(dir.path() + "/b.jpg");
                QDir(dir.path()).mkdir("b.jpg");
            }
        });
        // Told on the scan's one channel for what it left out, and never on standard output.
        QCOMPARE(r.problems, QStringList{"b.jpg: not the file that was listed"});
        QCOMPARE(out.lines(), QStringList());
        QCOMPARE(r.compared, 2);
        QVERIFY(r.groups.isEmpty());
        QCOMPARE(r.reports.last(), Report(1.0, "Complete"));
        // Start, the size pass's file-0 report, one report per candidate, and Complete.
        QCOMPARE(r.reports.size(), 5); // start, one size-pass report, two candidates, complete
    }

    void aFileRemovedBeforeHashingIsLeftOut()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            QVERIFY(fixtures::writeFile(dir.path(), name, "same"));
        fixtures::StdoutCapture out;
        const Run r = run(dir.path(), [&](double f, const QString &) {
            // Called on every hash-pass report; only the first removal finds a file.
            if (f > 0.1)
                QFile::remove(dir.path() + "/a.jpg");
        });
        QCOMPARE(r.problems, QStringList{"a.jpg: No such file or directory"});
        QCOMPARE(out.lines(), QStringList());
        QCOMPARE(r.groups.size(), 1);
        // The two files left still form a group.
        QCOMPARE(relative(dir.path(), r.groups[0].fileURLs), (QStringList{"b.jpg", "c.jpg"}));
    }

    void whatIsReadIsWhatWasWalked_data()
    {
        // What takes b.jpg's place between the walk and the read, and the line that says so.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("line");
        QTest::addRow("a FIFO") << "fifo" << "b.jpg: not the file that was listed";
        QTest::addRow("a link to /dev/zero") << "zero" << "b.jpg: Too many levels of symbolic links";
    }

    void whatIsReadIsWhatWasWalked()
    {
        QFETCH(QString, change);
        QFETCH(QString, line);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            QVERIFY(fixtures::writeFile(dir.path(), name, "same"));
        const QString b = dir.path() + "/b.jpg";
        DuplicateDetector detector;
        bool swapped = false;
        // The hook runs between the walk and the reading, replacing b.jpg by a FIFO or by a
        // symlink to /dev/zero.
        detector.setAfterWalk([&] {
            swapped = QFile::remove(b)
                    && (change == "fifo" ? mkfifo(QFile::encodeName(b).constData(), 0600) == 0 : QFile::link("/dev/zero", b));
        });
        QStringList problems;
        std::mutex mutex;
        ScanControl control;
        // Guarded by a mutex because problems may be reported from more than one reading thread.
        control.onProblem = [&](const ScanProblem &p) {
            std::lock_guard lock(mutex);
            problems.append(p.path + ": " + p.reason);
        };
        fixtures::StdoutCapture out;
        const QList<DuplicateGroup> groups = detector.run(QUrl::fromLocalFile(dir.path()), [](double, const QString &) {}, control);
        QVERIFY(swapped);
        QCOMPARE(out.lines(), QStringList());
        // Exactly one line: the FIFO and the symlink each cost b.jpg its place, and neither read
        // stalls or reads endless zeros.
        QCOMPARE(problems, QStringList{line});
        QCOMPARE(groups.size(), 1);
        QCOMPARE(relative(dir.path(), groups[0].fileURLs), (QStringList{"a.jpg", "c.jpg"}));
    }

    void aFileIsNeverItsOwnDuplicate()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", "same"));
        QVERIFY(fixtures::writeFile(dir.path(), "x/copy.jpg", "same"));
        // b.jpg becomes a hard link to a.jpg, so the two names share one file.
        QCOMPARE(::link(QFile::encodeName(dir.path() + "/a.jpg").constData(),
                        QFile::encodeName(dir.path() + "/b.jpg").constData()), 0);
        const Run r = run(dir.path());
        QCOMPARE(r.groups.size(), 1);
        // b.jpg is absent: a second name for a file already in the group adds nothing.
        QCOMPARE(relative(dir.path(), r.groups[0].fileURLs), (QStringList{"a.jpg", "x/copy.jpg"}));

        QVERIFY(QFile::remove(dir.path() + "/x/copy.jpg"));
        QVERIFY(run(dir.path()).groups.isEmpty()); // the linked pair alone is no group
    }

    void awkwardPathsAreFoundAndGrouped()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "plain.jpg", "shared bytes"));
        // A name holding byte 0xff, not valid UTF-8; it is made by renaming a normally named file
        // to the raw byte path.
        const QByteArray bad = QFile::encodeName(dir.path()) + "/bad\xff.jpg";
        QVERIFY(fixtures::writeFile(dir.path(), "tmp", "shared bytes"));
        QCOMPARE(::rename(QFile::encodeName(dir.path() + "/tmp").constData(), bad.constData()), 0);
        // A file more than PATH_MAX bytes deep, made folder by folder.
        QByteArray deep = QFile::encodeName(dir.path());
        // Each step works relative to an open folder descriptor, because path-based calls fail
        // once the full path exceeds PATH_MAX; 22 levels of 201 bytes add about 4422 bytes.
        int fd = open(deep.constData(), O_RDONLY | O_DIRECTORY);
        const QByteArray component(200, 'd');
        for (int i = 0; i < 22; ++i) {
            QCOMPARE(mkdirat(fd, component.constData(), 0700), 0);
            const int child = openat(fd, component.constData(), O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = child;
            QVERIFY(fd >= 0);
            deep += '/' + component;
        }
        const int file = openat(fd, "deep.jpg", O_WRONLY | O_CREAT, 0600);
        close(fd);
        QVERIFY(file >= 0);
        QCOMPARE(write(file, "shared bytes", 12), 12);
        close(file);
        deep += "/deep.jpg";
        QVERIFY(deep.size() > PATH_MAX);

        const Run r = run(dir.path());
        // Removed at once, before any QCOMPARE can return early and leave the tree behind.
        QProcess::execute("rm", {"-rf", dir.path()}); // QDir cannot remove what it cannot name
        QCOMPARE(r.groups.size(), 1);
        QList<QByteArray> paths;
        for (const QUrl &url : r.groups[0].fileURLs)
            paths.append(localPathBytes(url));
        // Members come back in byte order of their full paths, and each URL maps back to the exact
        // bytes.
        QCOMPARE(paths, (QList<QByteArray>{bad, deep, QFile::encodeName(dir.path() + "/plain.jpg")}));
        QCOMPARE(r.groups[0].hash, sha256("shared bytes"));
    }

    void manySizesKeepTheirOrderAndReports()
    {
        // Groups come out in the order of their first file, and the hash pass reports every
        // candidate once, in order, with rising fractions, whatever worker reads it.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList expected;
        for (int i = 0; i < 60; ++i) {
            // Sizes differ for every i (1 to 10 bytes, then 22 to 120), so each a/b pair is a size
            // set of its own.
            const QByteArray contents = QByteArray::number(i).repeated(i + 1);
            const QString a = QStringLiteral("a/%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            const QString b = QStringLiteral("b/%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(fixtures::writeFile(dir.path(), a, contents));
            QVERIFY(fixtures::writeFile(dir.path(), b, contents));
            expected.append(a + ' ' + b);
        }
        // Three rounds, because an order that held once by chance under concurrent reads could
        // break on another run.
        for (int round = 0; round < 3; ++round) {
            const Run r = run(dir.path());
            QStringList found;
            for (const DuplicateGroup &g : r.groups)
                found.append(relative(dir.path(), g.fileURLs).join(' '));
            QCOMPARE(found, expected);
            // Skipping the start report and the size pass's three reports (files 0, 50, 100)
            // leaves the 120 hash-pass reports.
            const QList<Report> hashing = r.reports.mid(1 + 3, 120);
            QCOMPARE(hashing.size(), 120);
            for (qsizetype k = 0; k < hashing.size(); ++k)
                QVERIFY(qFuzzyCompare(hashing[k].first, double(k + 1) / 120.0 * 0.9 + 0.1));
            QCOMPARE(r.reports.size(), 1 + 3 + 120 + 1);
        }
    }

    // Groups handed on one at a time are run()'s groups, in its order, each after the last
    // report (a caller writes them out as they come).
    void groupsHandedOnOneAtATimeAreTheSame()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (int i = 0; i < 40; ++i) {
            // i % 13 gives 13 distinct contents of distinct sizes, spread over three folders, so
            // most contents repeat across folders.
            const QByteArray contents = QByteArray::number(i % 13).repeated(i % 13 + 1);
            QVERIFY(fixtures::writeFile(dir.path(), QStringLiteral("%1/%2.jpg").arg(i % 3).arg(i), contents));
        }
        const QList<DuplicateGroup> collected = run(dir.path()).groups;
        QVERIFY(collected.size() >= 10);
        QList<DuplicateGroup> handed;
        bool complete = false;
        bool handedBeforeComplete = false;
        DuplicateDetector().runEach(
                QUrl::fromLocalFile(dir.path()),
                [&](double f, const QString &) { complete = f == 1.0; }, ScanControl{},
                [&](const DuplicateGroup &group, const QList<KeeperFacts> &facts) {
                    // Becomes true if any group arrives while the latest report is below 1.0.
                    handedBeforeComplete = handedBeforeComplete || !complete;
                    handed.append(group);
                    // What the walk saw is what the files say (they are not images: no pixel count either way).
                    QCOMPARE(facts.size(), group.fileURLs.size());
                    for (qsizetype m = 0; m < facts.size(); ++m)
                        QCOMPARE(facts[m], readKeeperFacts(group.fileURLs[m], nullptr));
                });
        QVERIFY(!handedBeforeComplete);
        QCOMPARE(handed.size(), collected.size());
        for (qsizetype g = 0; g < handed.size(); ++g) {
            QCOMPARE(handed[g].hash, collected[g].hash);
            QCOMPARE(handed[g].fileSize, collected[g].fileSize);
            QCOMPARE(handed[g].fileURLs, collected[g].fileURLs);
        }

        // A cancelled scan hands on nothing.
        ScanControl control;
        // Cancelled before the scan begins.
        control.isCancelled = [] { return true; };
        bool any = false;
        DuplicateDetector().runEach(QUrl::fromLocalFile(dir.path()), [](double, const QString &) {}, control,
                                    [&](const DuplicateGroup &, const QList<KeeperFacts> &) { any = true; });
        QVERIFY(!any);
    }

    void theResultDoesNotDependOnTheDepth_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addRow("one read at a time") << 1;
        QTest::addRow("two") << 2;
        QTest::addRow("fewer than a set") << 5;
        QTest::addRow("many") << 200;
    }

    // Every depth gives the default's groups, reports and problems: sets of two, sets read side
    // by side, a set too large for that, a file changed since the walk and one that cannot
    // be opened.
    void theResultDoesNotDependOnTheDepth()
    {
        QFETCH(int, depth);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (int i = 0; i < 120; ++i) {
            // Sizes 3 to 9 bytes; every third file a copy of an earlier one.
            const QByteArray contents = i % 3 == 0 ? QByteArray::number(1000000 + i % 7 * 1111111 % 9000000)
                                                   : QByteArray::number(100 + i * 37 % 9000000);
            QVERIFY(fixtures::writeFile(dir.path(), QStringLiteral("f%1/%2.jpg").arg(i % 4).arg(i), contents));
        }
        // Forty files of one size and content, too many to read side by side.
        for (int i = 0; i < 40; ++i)
            QVERIFY(fixtures::writeFile(dir.path(), QStringLiteral("many/%1.png").arg(i), QByteArray(70000, char('a' + i % 2))));
        // Removed by the after-walk hook, so it is listed but gone when read.
        const QString gone = dir.path() + "/f2/2.jpg";
        struct Result
        {
            QList<QStringList> groups;
            QList<Report> reports;
            QStringList problems;
            QStringList lines;
        };
        const auto scan = [&](int ioDepth) {
            Result r;
            DuplicateDetector detector;
            detector.setIoDepth(ioDepth);
            detector.setAfterWalk([&] {
                QFile::remove(gone);
                // Rewritten to 2 bytes after the walk, so the scan meets a file shorter than
                // listed.
                fixtures::writeFile(dir.path(), "f1/1.jpg", "13"); // the same file, shorter
            });
            std::mutex mutex;
            ScanControl control;
            control.onProblem = [&](const ScanProblem &p) {
                std::lock_guard lock(mutex);
                r.problems.append(p.path + ": " + p.reason);
            };
            fixtures::StdoutCapture out;
            const QList<DuplicateGroup> groups = detector.run(QUrl::fromLocalFile(dir.path()), [&](double f, const QString &s) {
                r.reports.append({f, s});
            }, control);
            r.lines = out.lines();
            for (const DuplicateGroup &g : groups)
                r.groups.append(relative(dir.path(), g.fileURLs) << g.hash << QString::number(g.fileSize));
            r.problems.sort();
            r.lines.sort();
            // Restore the files for the next scan.
            fixtures::writeFile(dir.path(), "f2/2.jpg", QByteArray::number(100 + 2 * 37));
            fixtures::writeFile(dir.path(), "f1/1.jpg", QByteArray::number(100 + 37));
            return r;
        };
        // The default depth's result is the baseline every other depth must match exactly,
        // problems and captured lines sorted.
        const Result expected = scan(DuplicateDetector::defaultIoDepth);
        QVERIFY(expected.groups.size() > 5);
        QVERIFY(std::any_of(expected.groups.begin(), expected.groups.end(), [](const QStringList &g) { return g.size() == 20 + 2; }));
        QCOMPARE(expected.problems, (QStringList{"f1/1.jpg: the file changed while it was read", "f2/2.jpg: No such file or directory"}));
        const Result got = scan(depth);
        QCOMPARE(got.groups, expected.groups);
        QCOMPARE(got.reports, expected.reports);
        QCOMPARE(got.problems, expected.problems);
        QCOMPARE(got.lines, expected.lines);
    }

    void aCancelledScanReturnsNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (int i = 0; i < 30; ++i)
            QVERIFY(fixtures::writeFile(dir.path(), QStringLiteral("%1.jpg").arg(i), QByteArray::number(i % 3)));
        std::atomic<bool> cancelled = false;
        ScanControl control;
        control.isCancelled = [&] { return cancelled.load(); };
        QList<Report> reports;
        const QList<DuplicateGroup> groups = DuplicateDetector().run(QUrl::fromLocalFile(dir.path()), [&](double f, const QString &s) {
            reports.append({f, s});
            // Cancels at the first hash-pass report; by then the size pass is done, so only the
            // hash pass is cut short.
            if (f > 0.1)
                cancelled = true; // during the hash pass
        }, control);
        QVERIFY(groups.isEmpty());
        // A cancelled scan ends without the final "Complete" report and yields no groups.
        QVERIFY(reports.last() != Report(1.0, "Complete"));
    }
};

QTEST_GUILESS_MAIN(DuplicateDetectorTest)
#include "tst_duplicatedetector.moc"
