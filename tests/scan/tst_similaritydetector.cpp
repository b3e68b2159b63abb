/*
 * Tests the similar-image scan in two ways: with a stub print source that gives each file name a
 * one-number print, so that the distance between two files is the difference of their numbers and
 * the grouping rules can be set by hand, and with real decoded images, where the prints themselves
 * matter. The run helper puts progress reports and yield calls into one ordered list of events,
 * with the print cache off unless a test asks for it. The tests cover the order of groups and
 * their keys, mean group sizes, the default 500-image cut and explicit limits, where yields fall,
 * progress fractions (0.8 for printing, 0.2 for grouping), cancellation, problem reporting and the
 * print cache's key. initTestCase points XDG_CACHE_HOME at a temporary directory before any scan
 * runs.
 */
#include "scan/similaritydetector.h"
#include "../image/imagefixtures.h"
#include "../support/fixtures.h"
#include "../support/problems.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

using Report = std::pair<double, QString>;

namespace {

// Prints at chosen places on a line: the distance between two files is the difference of
// their numbers. "nan" gives a print whose every distance is not a number; "-" gives none.
SimilarityDetector::PrintSource stubPrints(const QHash<QString, QString> &values, QStringList *asked = nullptr)
{
    // The mutex is held in a shared_ptr so that every copy of the returned function shares one
    // lock; the detector may call the source from several threads, and they all append to the same
    // asked list.
    auto mutex = std::make_shared<QMutex>();
    return [values, asked, mutex](const QUrl &url) -> SimilarityDetector::PrintResult {
        if (asked) {
            QMutexLocker lock(mutex.get());
            asked->append(url.fileName());
        }
        // A name missing from values counts as "-", so files a test does not mention get no print.
        const QString value = values.value(url.fileName(), QStringLiteral("-"));
        if (value == QLatin1String("-"))
            return {};
        if (value.startsWith(QLatin1String("error:")))
            return {std::nullopt, value.mid(6)};
        // A NaN print makes every distance to it NaN, and the grouping treats that as not similar.
        const float number = value == QLatin1String("nan") ? NAN : value.toFloat();
        return {FeaturePrint::fromValues({number}), {}};
    };
}

} // namespace

class SimilarityDetectorTest : public QObject
{
    Q_OBJECT

private:
    // The result of one scan, with everything the callbacks saw kept in the order they saw it.
    struct Run
    {
        QList<DuplicateGroup> groups;
        QList<Report> reports;
        QStringList events; // reports' texts and "yield", in order
    };

    // Runs without the print cache unless a test turns it on: stub prints must not be kept.
    static Run run(const QString &root, SimilarityDetector detector, const ScanControl &control = {}, bool cache = false)
    {
        // The detector is taken by value, so the cache setting and the yield hook change only this
        // copy and not the caller's detector.
        Run r;
        detector.setUseCache(cache);
        // Yields go into the same list as the report texts, so a test can see exactly which report
        // each yield follows.
        detector.setYield([&r] { r.events.append(QStringLiteral("yield")); });
        r.groups = detector.run(
                QUrl::fromLocalFile(root),
                [&r](double f, const QString &s) {
                    r.reports.append({f, s});
                    r.events.append(s);
                },
                control);
        return r;
    }

    QTemporaryDir m_cacheHome;

    // Keeps only the file names, in group order, so rows can name members without their temporary
    // folder.
    static QStringList names(const QList<QUrl> &urls)
    {
        QStringList out;
        for (const QUrl &url : urls)
            out.append(url.fileName());
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_cacheHome.isValid());
        // Set before any detector runs, so prints cached by the tests that turn the cache on stay
        // out of the user's cache.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome.path()));
    }

    void groupsAroundSeeds_data()
    {
        // Each file is "name=print"; each group lists its members, space separated.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<float>("threshold");
        QTest::addColumn<QStringList>("groups");
        // a–b is 1, which is within 1, so b joins seed a; c is 2 from a, and although c–b is 1, b
        // is already grouped and is never a seed, so c is left alone and a group of one is not
        // returned.
        QTest::addRow("not transitive: C joins neither A nor B")
                << QStringList{"a.jpg=0", "b.jpg=1", "c.jpg=2"} << 1.0f << QStringList{"a.jpg b.jpg"};
        QTest::addRow("distance equal to the threshold is similar")
                << QStringList{"a.jpg=0", "b.jpg=0.5"} << 0.5f << QStringList{"a.jpg b.jpg"};
        QTest::addRow("just above the threshold is not")
                << QStringList{"a.jpg=0", "b.jpg=0.5001"} << 0.5f << QStringList{};
        // b's NaN distance is never within the threshold, so only a and c (distance 0) pair.
        QTest::addRow("a distance that is not a number is not similar")
                << QStringList{"a.jpg=0", "b.jpg=nan", "c.jpg=0"} << 1.0f << QStringList{"a.jpg c.jpg"};
        QTest::addRow("identical prints") << QStringList{"a.jpg=3", "b.png=3"} << 0.0f << QStringList{"a.jpg b.png"};
        // Seed 1.jpg (0) gathers 3.jpg (0.2) and 5.jpg (0.1); the next ungrouped file, 2.jpg (5),
        // becomes the next seed and gathers 4.jpg (0.1 away).
        QTest::addRow("groups in the order of their seeds, members in scan order")
                << QStringList{"1.jpg=0", "2.jpg=5", "3.jpg=0.2", "4.jpg=5.1", "5.jpg=0.1"} << 0.5f
                << QStringList{"1.jpg 3.jpg 5.jpg", "2.jpg 4.jpg"};
        // b is 0.9 from a and 0.8 from c, but once b is in a's group it seeds nothing, and c is
        // 1.7 from a.
        QTest::addRow("grouped members are never seeds again")
                << QStringList{"a.jpg=0", "b.jpg=0.9", "c.jpg=1.7"} << 1.0f << QStringList{"a.jpg b.jpg"};
        QTest::addRow("files without a print are skipped")
                << QStringList{"a.jpg=0", "b.jpg=-", "c.jpg=0"} << 1.0f << QStringList{"a.jpg c.jpg"};
    }

    void groupsAroundSeeds()
    {
        QFETCH(QStringList, files);
        QFETCH(float, threshold);
        QFETCH(QStringList, groups);
        QTemporaryDir dir;
        QHash<QString, QString> values;
        for (const QString &file : files) {
            // The text before the first '=' is the name and the rest is the print; every file is
            // written with the same content, so only the stub prints tell files apart.
            const QString name = file.section(QLatin1Char('='), 0, 0);
            values.insert(name, file.section(QLatin1Char('='), 1));
            QVERIFY(fixtures::writeFile(dir.path(), name, "x"));
        }
        SimilarityDetector detector(threshold);
        detector.setPrintSource(stubPrints(values));
        const Run r = run(dir.path(), detector);

        QStringList found;
        for (const DuplicateGroup &group : r.groups)
            found.append(names(group.fileURLs).join(QLatin1Char(' ')));
        QCOMPARE(found, groups);

        // A group's hash must be "SIMILAR-" followed by an upper-case UUID, and no two groups may
        // share one.
        static const QRegularExpression key(QStringLiteral("^SIMILAR-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QSet<QString> keys;
        for (const DuplicateGroup &group : r.groups) {
            QVERIFY2(key.match(group.hash).hasMatch(), qPrintable(group.hash));
            keys.insert(group.hash);
        }
        QCOMPARE(keys.size(), r.groups.size());
    }

    void meanSizeOfMembers()
    {
        QTemporaryDir dir;
        QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", QByteArray(1000, 'a')));
        QVERIFY(fixtures::writeFile(dir.path(), "b.jpg", QByteArray(1001, 'b')));
        QVERIFY(fixtures::writeFile(dir.path(), "c.jpg", QByteArray(301, 'c')));
        QVERIFY(fixtures::writeFile(dir.path(), "d.jpg", QByteArray(7, 'd')));
        SimilarityDetector detector(0.5f);
        // d.jpg disappears after its print is made: its size cannot be read when the group is built.
        const auto prints = stubPrints({{"a.jpg", "0"}, {"b.jpg", "0"}, {"c.jpg", "9"}, {"d.jpg", "9"}});
        detector.setPrintSource([&](const QUrl &url) {
            auto result = prints(url);
            if (url.fileName() == QLatin1String("d.jpg"))
                QFile::remove(url.toLocalFile());
            return result;
        });
        fixtures::StdoutCapture capture;
        const Run r = run(dir.path(), detector);
        const QStringList lines = capture.lines();

        QCOMPARE(r.groups.size(), 2);
        // (1000 + 1001) / 2 is 1000.5; integer division keeps 1000.
        QCOMPARE(r.groups[0].fileSize, 1000); // (1000 + 1001) / 2, truncated
        QCOMPARE(names(r.groups[1].fileURLs), (QStringList{"c.jpg", "d.jpg"}));
        // The size that cannot be read counts as 0: (301 + 0) / 2 = 150.5, truncated to 150.
        QCOMPARE(r.groups[1].fileSize, 150); // (301 + 0) / 2
        // The failed size read is the only line written to standard output.
        QCOMPARE(lines, QStringList{"Error getting file size for d.jpg: No such file or directory"});
    }

    void cutsTheFolderAt500()
    {
        QTemporaryDir dir;
        QHash<QString, QString> values;
        for (int i = 0; i < 501; ++i) {
            const QString name = QStringLiteral("img%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(fixtures::writeFile(dir.path(), name, "x"));
            values.insert(name, QStringLiteral("0"));
        }
        QStringList asked;
        SimilarityDetector detector(0.0f);
        detector.setPrintSource(stubPrints(values, &asked));
        QList<std::pair<qsizetype, qsizetype>> limited;
        ScanControl control;
        control.onLimited = [&](qsizetype compared, qsizetype total) { limited.append({compared, total}); };
        const Run r = run(dir.path(), detector, control);

        // No limit is set, so the default of 500 applies: onLimited reports 500 compared out of
        // 501 found, and the 501st file is neither printed nor reported.
        QCOMPARE(limited, (QList<std::pair<qsizetype, qsizetype>>{{500, 501}}));
        QCOMPARE(asked.size(), 500);
        QVERIFY(!asked.contains("img500.jpg"));
        QVERIFY(!r.events.contains("img500.jpg"));
        QCOMPARE(r.groups.size(), 1);
        QCOMPARE(r.groups[0].fileURLs.size(), 500);
        QCOMPARE(r.groups[0].fileURLs.last().fileName(), QStringLiteral("img499.jpg"));
        // reports[0] is "Scanning folder…", so reports[500] is the 500th print; its fraction is
        // 500 / 500 * 0.8, counted against the images compared, not the 501 found.
        QCOMPARE(r.reports[500], Report(1.0 * 0.8, "img499.jpg"));
    }

    void yieldsAfterEachBatch()
    {
        QTemporaryDir dir;
        QHash<QString, QString> values;
        for (int i = 1; i <= 120; ++i) {
            const QString name = QStringLiteral("%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(fixtures::writeFile(dir.path(), name, "x"));
            // Prints are 10 apart and the threshold is 1, so no image is near another and the
            // grouping pass runs over all of them.
            values.insert(name, QString::number(i * 10)); // all unrelated
        }
        SimilarityDetector detector(1.0f);
        detector.setPrintSource(stubPrints(values));
        const Run r = run(dir.path(), detector);

        const qsizetype comparing = r.events.indexOf(QStringLiteral("Comparing images\u2026"));
        QVERIFY(comparing > 0);
        const QStringList printPass = r.events.mid(0, comparing);
        QStringList yieldsAfter;
        for (qsizetype i = 1; i < printPass.size(); ++i) {
            if (printPass[i] == QLatin1String("yield"))
                yieldsAfter.append(printPass[i - 1]);
        }
        // In the print pass a yield follows every fiftieth image and the last one: after 050, 100
        // and 120.
        QCOMPARE(yieldsAfter, (QStringList{"050.jpg", "100.jpg", "120.jpg"}));

        // In the grouping pass, one yield right after each "Clustering" report.
        const QStringList grouping = r.events.mid(comparing + 1);
        // Twelve yields in the grouping pass for 120 images, each right after a "Clustering"
        // report.
        QCOMPARE(grouping.count(QStringLiteral("yield")), 12);
        for (qsizetype i = 0; i < grouping.size(); ++i) {
            if (grouping[i].startsWith(QLatin1String("Clustering")))
                QCOMPARE(grouping.value(i + 1), QStringLiteral("yield"));
        }
    }

    void progressOfUnrelatedImages()
    {
        QTemporaryDir dir;
        QHash<QString, QString> values;
        const int n = 12;
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("f%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(fixtures::writeFile(dir.path(), name, "x"));
            values.insert(name, QString::number(i * 10));
        }
        // f05 has no print: it still advances the print progress, but it is not compared, so m = n
        // − 1 = 11.
        values.insert(QStringLiteral("f05.jpg"), QStringLiteral("-")); // undecodable: counted, no print
        SimilarityDetector detector(1.0f);
        detector.setPrintSource(stubPrints(values));
        const Run r = run(dir.path(), detector);

        QList<Report> expected{{0.0, QStringLiteral("Scanning folder\u2026")}};
        for (int k = 1; k <= n; ++k)
            expected.append({double(k) / double(n) * 0.8, QStringLiteral("f%1.jpg").arg(k - 1, 2, 10, QLatin1Char('0'))});
        const int m = n - 1;
        expected.append({0.8, QStringLiteral("Comparing images\u2026")});
        // Seed i of m is reported at i / m * 0.2 + 0.8; only the first and the last seed are
        // reported here, and 11/11 lands on 1.0.
        expected.append({1.0 / double(m) * 0.2 + 0.8, QStringLiteral("Clustering 1/11\u2026")});
        expected.append({11.0 / double(m) * 0.2 + 0.8, QStringLiteral("Clustering 11/11\u2026")});
        expected.append({1.0, QStringLiteral("Complete")});
        QCOMPARE(r.reports, expected);
        QVERIFY(r.groups.isEmpty());
    }

    void progressWhenNothingDecodes()
    {
        QTemporaryDir dir;
        QVERIFY(fixtures::writeFile(dir.path(), "empty.jpg", ""));
        QVERIFY(fixtures::writeFile(dir.path(), "text.heic", "hello"));
        QVERIFY(fixtures::writeFile(dir.path(), "cut.png", imagefixtures::encode(imagefixtures::scene(1), "png").left(100)));
        fixtures::StdoutCapture capture;
        // Real prints: none of the three files decodes, so every file reports its print progress
        // and nothing follows, with no "Comparing" or "Complete" report.
        const Run r = run(dir.path(), SimilarityDetector(FeaturePrint::similarityThreshold));
        QCOMPARE(r.reports,
                 (QList<Report>{{0.0, "Scanning folder\u2026"}, {1.0 / 3.0 * 0.8, "cut.png"}, {2.0 / 3.0 * 0.8, "empty.jpg"},
                                {3.0 / 3.0 * 0.8, "text.heic"}}));
        QVERIFY(r.groups.isEmpty());
        // Undecodable files are reported to no one here, since no problem callback is set.
        QCOMPARE(capture.lines(), QStringList{}); // undecodable files are left out silently
    }

    void emptyFolderOnlyStarts()
    {
        QTemporaryDir dir;
        QVERIFY(fixtures::writeFile(dir.path(), "notes.txt", "not an image"));
        const Run r = run(dir.path(), SimilarityDetector(1.0f));
        // A folder with no image file reports only its start.
        QCOMPARE(r.reports, (QList<Report>{{0.0, "Scanning folder\u2026"}}));
    }

    // What the scan leaves out is told on its one channel, with the reason, and never on
    // standard output; the count of images compared leaves those out.
    void whatIsLeftOutIsTold_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("problem");
        QTest::addRow("no print") << QByteArray("stub") << "a.jpg: the image has too few pixels (1 × 1)";
        QTest::addRow("not an image") << QByteArray("not a picture") << "a.jpg: not an image, or damaged";
        // Each row's exact problem text, starting with the file's path below the folder.
        QTest::addRow("declares too many pixels") << QByteArray("huge") << "a.jpg: larger than 150 megapixels, the most an image may be";
    }
    void whatIsLeftOutIsTold()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        // A picture with structure of its own beside it, so that one image is compared.
        QImage picture(128, 96, QImage::Format_RGB32);
        // Gradients and a checkerboard give b.png structure enough for a real print, so exactly
        // one image is compared whatever happens to a.jpg.
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 11 + x * 3) % 256, ((x / 16 + y / 16) % 2) * 200));
        }
        QVERIFY(picture.save(dir.filePath("b.png")));
        if (contents == "huge") {
            // A PNG that declares 20,000 × 20,000 pixels in its header and carries a few bytes of
            // them: its header (with the chunk's CRC) and a short first data chunk.
            const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200004e2000004e20"
                                                       "08020000006c12d16e0000000b49444154789c6360800100000a00017f80745e");
            QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", png));
        } else {
            QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", contents));
        }
        SimilarityDetector detector(1.0f);
        if (contents == "stub")
            detector.setPrintSource(stubPrints({{"a.jpg", "error:the image has too few pixels (1 × 1)"}, {"b.png", "0"}}));
        Problems problems;
        ScanControl control = problems.control();
        qsizetype compared = -1;
        // The count reported leaves out a.jpg, which yields a problem, not a print.
        control.onCompared = [&](qsizetype images) { compared = images; };
        fixtures::StdoutCapture capture;
        const Run r = run(dir.path(), detector, control);
        QCOMPARE(capture.lines(), QStringList());
        QCOMPARE(problems.seen, QStringList{problem});
        // Only b.png is counted as compared.
        QCOMPARE(compared, 1);
        QCOMPARE(r.reports.last(), Report(1.0, "Complete"));
    }

    void anEmptyFolderComparesNothing()
    {
        QTemporaryDir dir;
        qsizetype compared = -1;
        ScanControl control;
        control.onCompared = [&](qsizetype images) { compared = images; };
        run(dir.path(), SimilarityDetector(1.0f), control);
        // An empty folder still reports its count of compared images: 0, not the initial -1.
        QCOMPARE(compared, 0);
    }

    void everyImageWithoutALimit_data()
    {
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("examined");
        QTest::addColumn<bool>("saysSo");
        // With noLimit all 503 files are printed, past the default of 500; a limit of 3 on 5 files
        // prints 3 and says so; exactly 5 of 5 is not a cut and is not reported.
        QTest::addRow("no limit") << SimilarityDetector::noLimit << 503 << 503 << false;
        QTest::addRow("limit of 3") << qsizetype(3) << 5 << 3 << true;
        QTest::addRow("exactly at the limit") << qsizetype(5) << 5 << 5 << false;
    }

    void everyImageWithoutALimit()
    {
        QFETCH(qsizetype, limit);
        QFETCH(int, files);
        QFETCH(int, examined);
        QFETCH(bool, saysSo);
        QTemporaryDir dir;
        QHash<QString, QString> values;
        for (int i = 0; i < files; ++i) {
            const QString name = QStringLiteral("img%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(fixtures::writeFile(dir.path(), name, "x"));
            values.insert(name, QString::number(i * 10));
        }
        QStringList asked;
        SimilarityDetector detector(1.0f);
        detector.setLimit(limit);
        detector.setPrintSource(stubPrints(values, &asked));
        bool limited = false;
        ScanControl control;
        control.onLimited = [&](qsizetype, qsizetype) { limited = true; };
        const Run r = run(dir.path(), detector, control);
        QCOMPARE(asked.size(), examined);
        QCOMPARE(limited, saysSo);
        QCOMPARE(r.reports.last(), Report(1.0, "Complete"));
    }

    void cancellingStops_data()
    {
        QTest::addColumn<QString>("cancelAt");
        QTest::addColumn<int>("mostPrinted");
        // Two workers, each with up to four finished prints waiting for their turn.
        QTest::addRow("in the print pass") << "f040.jpg" << 41 + 2 * 4;
        // Cancelled once every print is made and before any seed is grouped.
        QTest::addRow("before the grouping") << "Comparing images\u2026" << 300;
        // Cancelled after the first seed is grouped.
        QTest::addRow("between seeds") << "Clustering 1/300\u2026" << 300;
    }

    void cancellingStops()
    {
        QFETCH(QString, cancelAt);
        QFETCH(int, mostPrinted);
        QTemporaryDir dir;
        QHash<QString, QString> values;
        for (int i = 0; i < 300; ++i) {
            const QString name = QStringLiteral("f%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(fixtures::writeFile(dir.path(), name, "x"));
            values.insert(name, QString::number(i * 10));
        }
        QStringList asked;
        SimilarityDetector detector(1.0f);
        // Two workers make the bound on finished prints in mostPrinted fixed.
        detector.setWorkers(2);
        detector.setPrintSource(stubPrints(values, &asked));
        std::atomic<bool> cancelled{false};
        ScanControl control;
        control.isCancelled = [&] { return cancelled.load(); };
        Run r;
        detector.setUseCache(false);
        r.groups = detector.run(
                QUrl::fromLocalFile(dir.path()),
                [&](double f, const QString &s) {
                    // The flag is set inside this same callback, so any report reaching it after
                    // cancellation shows the scan went on reporting.
                    QVERIFY2(!cancelled, "reported after the cancellation");
                    r.reports.append({f, s});
                    if (s == cancelAt)
                        cancelled = true;
                },
                control);
        QVERIFY(cancelled);
        // A cancelled scan returns no groups, even when it was cut off during the grouping.
        QVERIFY(r.groups.isEmpty());
        // The report that triggered the cancellation is the last one.
        QCOMPARE(r.reports.last().second, cancelAt);
        // No image was started past the finished prints that may wait for their turn.
        QVERIFY2(asked.size() <= mostPrinted, qPrintable(QString::number(asked.size())));
    }

    void leftOutFilesAreReported()
    {
        QTemporaryDir dir;
        // The broken file lies in a subfolder, so the reported path shows whether it is given
        // relative to the scanned folder.
        QVERIFY(fixtures::writeFile(dir.path(), "sub/broken.png", "not a picture"));
        QVERIFY(fixtures::writeFile(dir.path(), "good.png", imagefixtures::encode(imagefixtures::scene(2), "png")));
        QList<ScanProblem> problems;
        QMutex mutex;
        ScanControl control;
        control.onProblem = [&](const ScanProblem &problem) {
            QMutexLocker lock(&mutex);
            problems.append(problem);
        };
        run(dir.path(), SimilarityDetector(FeaturePrint::similarityThreshold), control);
        QCOMPARE(problems.size(), 1);
        // With one scanned folder, a problem's path is relative to that folder.
        QCOMPARE(problems[0].path, QStringLiteral("sub/broken.png"));
    }

    void identicalFilesAlwaysGroupTogether()
    {
        // Identical files have identical prints: with every image compared, each copy joins
        // its original, whatever lies between them.
        using namespace imagefixtures;
        QTemporaryDir dir;
        QMap<QString, QString> originalOf;
        for (int i = 0; i < 24; ++i) {
            // Each scene is unique; every third one gets a byte-identical copy under z/, so the
            // copies come after all the originals in scan order.
            const QByteArray bytes = encode(scene(100 + i, QSize(96, 72)), i % 2 ? "png" : "jpeg", 90);
            const QString name = QStringLiteral("a/%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(i % 2 ? "png" : "jpg");
            QVERIFY(fixtures::writeFile(dir.path(), name, bytes));
            if (i % 3 == 0) {
                const QString copy = QStringLiteral("z/copy-%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(i % 2 ? "png" : "jpg");
                QVERIFY(fixtures::writeFile(dir.path(), copy, bytes));
                originalOf.insert(copy, name);
            }
        }
        SimilarityDetector detector(FeaturePrint::similarityThreshold);
        // Every image is compared, so no copy can be cut off by a limit before its original.
        detector.setLimit(SimilarityDetector::noLimit);
        const Run r = run(dir.path(), detector);
        QHash<QString, QString> groupOf;
        for (const DuplicateGroup &group : r.groups) {
            for (const QUrl &url : group.fileURLs)
                groupOf.insert(QDir(dir.path()).relativeFilePath(url.toLocalFile()), group.hash);
        }
        for (auto it = originalOf.cbegin(); it != originalOf.cend(); ++it) {
            // Each copy must be in some group, and in the very group of its original.
            QVERIFY2(groupOf.contains(it.key()), qPrintable(it.key()));
            QCOMPARE(groupOf.value(it.key()), groupOf.value(it.value()));
        }
    }

    void aRescanOfUnchangedFilesDecodesNothing()
    {
        QTemporaryDir dir;
        QHash<QString, QString> values;
        for (int i = 0; i < 12; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            QVERIFY(fixtures::writeFile(dir.path(), name, QByteArray::number(i)));
            // Prints i % 4 give four values, each shared by three files, so the first run forms
            // groups to compare against.
            values.insert(name, QString::number(i % 4));
        }
        QStringList asked;
        SimilarityDetector detector(0.5f);
        detector.setPrintSource(stubPrints(values, &asked));
        // Cache on: the first scan prints all twelve files and keeps their prints.
        const Run first = run(dir.path(), detector, {}, true);
        QCOMPARE(asked.size(), 12);

        asked.clear();
        const Run second = run(dir.path(), detector, {}, true);
        // Unchanged files come wholly from the cache; the source is never asked.
        QCOMPARE(asked, QStringList{});
        QCOMPARE(second.groups.size(), first.groups.size());
        for (qsizetype g = 0; g < first.groups.size(); ++g)
            QCOMPARE(names(second.groups[g].fileURLs), names(first.groups[g].fileURLs));
        // Cached images still make their progress reports, one for one.
        QCOMPARE(second.reports.size(), first.reports.size());

        // A file written again is printed again; the others still come from the cache.
        QFile changed(dir.filePath(QStringLiteral("p3.jpg")));
        // Truncating and rewriting gives p3.jpg a new size and a new modification time.
        QVERIFY(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        changed.write("changed!");
        changed.close();
        run(dir.path(), detector, {}, true);
        // asked was cleared before the second scan and stayed empty through it, so this list holds
        // only the third scan's calls.
        QCOMPARE(asked, QStringList{"p3.jpg"});
    }

    // A file rewritten in place with its size kept and its modification time set back (tools
    // that date a file by its EXIF date, extractors, sync tools) is printed again: only its
    // change time moved, and that is part of the cache's key.
    void aFileRewrittenWithItsTimeSetBackIsPrintedAgain()
    {
        QTemporaryDir dir;
        QVERIFY(fixtures::writeFile(dir.path(), "a.bmp", QByteArray(64, 'a')));
        QVERIFY(fixtures::writeFile(dir.path(), "b.bmp", QByteArray(64, 'b')));
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("a.bmp")));
        struct stat before {};
        QCOMPARE(::stat(path.constData(), &before), 0);
        QStringList asked;
        SimilarityDetector detector(0.5f);
        detector.setPrintSource(stubPrints({{"a.bmp", "0"}, {"b.bmp", "5"}}, &asked));
        run(dir.path(), detector, {}, true);
        QCOMPARE(asked.size(), 2);

        asked.clear();
        // The kernel keeps the change time to its clock tick: the rewrite is repeated until the
        // tick has passed, as it has for any rewrite that comes later than that.
        struct stat after {};
        QElapsedTimer clock;
        clock.start();
        do {
            QFile file(QString::fromUtf8(path));
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Written over in place, without truncation, so the size stays 64 bytes.
            QCOMPARE(file.write(QByteArray(64, 'c')), 64);
            file.close();
            // Access and modification times are put back as they were, leaving the change time as
            // the only stamp that moved.
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
            QCOMPARE(::stat(path.constData(), &after), 0);
        } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec
                 && clock.elapsed() < 5000);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        // The inode is unchanged, so the cache cannot tell the file apart by identity either.
        QCOMPARE(after.st_ino, before.st_ino);
        run(dir.path(), detector, {}, true);
        // Only a.bmp is printed again; b.bmp still comes from the cache.
        QCOMPARE(asked, QStringList{"a.bmp"});
    }

    void realPrintsGroupEditedCopies()
    {
        using namespace imagefixtures;
        QTemporaryDir dir;
        const QImage photo = scene(11, QSize(480, 360));
        QVERIFY(fixtures::writeFile(dir.path(), "a-original.jpg", encode(photo, "jpeg", 92)));
        // Resized, recompressed, slightly cropped and re-encoded as WebP and HEIC copies of one
        // photo, which real prints must group with it.
        QVERIFY(fixtures::writeFile(dir.path(), "b-resized.png", encode(photo.scaled(240, 180, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "png")));
        QVERIFY(fixtures::writeFile(dir.path(), "c-recompressed.jpg", encode(photo, "jpeg", 35)));
        QVERIFY(fixtures::writeFile(dir.path(), "d-cropped.webp", encode(photo.copy(0, 0, 458, 344), "webp", 80)));
        QVERIFY(fixtures::writeFile(dir.path(), "e-copy.heic", encodeHeic(photo)));
        // Two other scenes of the same size must stay out of the group.
        QVERIFY(fixtures::writeFile(dir.path(), "f-other.jpg", encode(scene(12, QSize(480, 360)), "jpeg", 92)));
        QVERIFY(fixtures::writeFile(dir.path(), "g-other.jpg", encode(scene(13, QSize(480, 360)), "jpeg", 92)));
        // A truncated JPEG and a text file cannot be decoded and are left out of every group.
        QVERIFY(fixtures::writeFile(dir.path(), "h-truncated.jpg", encode(photo, "jpeg", 92).left(3000)));
        QVERIFY(fixtures::writeFile(dir.path(), "i-text.png", "not a picture"));

        const Run r = run(dir.path(), SimilarityDetector(FeaturePrint::similarityThreshold));
        QCOMPARE(r.groups.size(), 1);
        QCOMPARE(names(r.groups[0].fileURLs),
                 (QStringList{"a-original.jpg", "b-resized.png", "c-recompressed.jpg", "d-cropped.webp", "e-copy.heic"}));
        QCOMPARE(r.reports.last(), Report(1.0, "Complete"));
    }

    // With the second stage, a zoomed-in copy and a copy cut at the top join their original,
    // verified by local features; a different picture does not, and without the stage neither
    // copy is found.
    void partialCopiesAreFoundWhenAsked_data()
    {
        QTest::addColumn<bool>("partial");
        QTest::addRow("asked") << true;
        QTest::addRow("not asked") << false;
    }

    void partialCopiesAreFoundWhenAsked()
    {
        QFETCH(bool, partial);
        using namespace imagefixtures;
        QTemporaryDir dir;
        const QImage photo = detailedScene(31);
        QVERIFY(fixtures::writeFile(dir.path(), "a-original.jpg", encode(photo, "jpeg", 92)));
        // A zoom into the middle of the photo: 448 × 336 pixels from (96, 72).
        const QImage zoomed = photo.copy(96, 72, 448, 336);
        // The top 58 rows of the photo are cut away.
        const QImage cut = photo.copy(0, 58, 640, 422);
        QVERIFY(fixtures::writeFile(dir.path(), "b-zoomed.jpg", encode(zoomed, "jpeg", 90)));
        QVERIFY(fixtures::writeFile(dir.path(), "c-top-cut.jpg", encode(cut, "jpeg", 90)));
        QVERIFY(fixtures::writeFile(dir.path(), "d-other.jpg", encode(detailedScene(32), "jpeg", 92)));
        // A logo over a corner, whose colour no edit of a copy explains.
        QImage logo = photo;
        // A solid magenta block over the top-right corner.
        QPainter(&logo).fillRect(QRect(448, 0, 192, 144), QColor(250, 20, 200));
        QVERIFY(fixtures::writeFile(dir.path(), "e-logo.jpg", encode(logo, "jpeg", 90)));
        SimilarityDetector detector(FeaturePrint::similarityThreshold);
        // Off, the detector does not run the second stage, so no group can form.
        detector.setVerifiesParts(partial);
        const Run r = run(dir.path(), detector);
        const auto a = FeaturePrint::compute(photo);
        // The prints alone are not sure of any copy; the logo's colour rules its copy out.
        QVERIFY(a->distance(*FeaturePrint::compute(zoomed)) > FeaturePrint::similarityThreshold);
        QVERIFY(a->distance(*FeaturePrint::compute(cut)) > FeaturePrint::similarityThreshold);
        // An infinite distance for the logo copy shows that the colour test ruled it out before
        // any verification.
        QVERIFY(std::isinf(a->distance(*FeaturePrint::compute(logo))));
        if (partial) {
            QCOMPARE(r.groups.size(), 1);
            QCOMPARE(names(r.groups[0].fileURLs), (QStringList{"a-original.jpg", "b-zoomed.jpg", "c-top-cut.jpg", "e-logo.jpg"}));
            // The copy the colours ruled out is shown as far as its views are.
            QVERIFY(std::isfinite(r.groups[0].distances.last()));
        } else {
            QVERIFY(r.groups.isEmpty());
        }
    }

};

QTEST_GUILESS_MAIN(SimilarityDetectorTest)
#include "tst_similaritydetector.moc"
