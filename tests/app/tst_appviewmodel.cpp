/*
 * Tests AppViewModel's scan lifecycle by installing scanners through setScannerFactory.
 * GatedScanner blocks on a semaphore so the test decides when a scan ends, StoppableScanner
 * reports a folder limit and can loop until cancelled, and ReportingScanner passes problems and a
 * compared count through the ScanControl. The scanners run off the test thread, so tests wait for
 * the view model's state with the QTRY macros. initTestCase must run before any view model is
 * built, because it points settings and caches at a temporary directory. The remaining tests run
 * real scans on temporary folders.
 */
#include "appviewmodel.h"
#include "scan/duplicatedetector.h"
#include "../support/fixtures.h"

// Lets ScanProblem, and lists of it, travel in QTest data columns.
Q_DECLARE_METATYPE(ScanProblem)

#include "../support/datahome.h"
#include <QImage>
#include <QMetaProperty>
#include <QSemaphore>
#include <QSettings>
#include <QThread>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A scanner the test drives: it reports what it is told, then waits for the test to let it
// finish with the given groups.
class GatedScanner : public ImageScanner
{
public:
    // Returned by run once the test has released proceed.
    QList<DuplicateGroup> groups;
    // The test releases this to let run go past its first report; until then the worker is
    // blocked.
    mutable QSemaphore proceed;
    // run releases this after its late report, so the test can tell that the worker got past the
    // gate.
    mutable QSemaphore finishing;

    // Reports "Scanning folder…" at 0, waits for proceed, reports "late.jpg" at 0.5, then releases
    // finishing and returns groups.
    QList<DuplicateGroup> run(const QUrl &, const ProgressSink &report, const ScanControl &) const override
    {
        report(0.0, QStringLiteral("Scanning folder\u2026"));
        proceed.acquire();
        report(0.5, QStringLiteral("late.jpg"));
        finishing.release();
        return groups;
    }
};

// Builds a group of distinct local URLs from hash and an index; for example, group("a", 2) gives
// /p/a-0.jpg and /p/a-1.jpg.
DuplicateGroup group(const QString &hash, int members)
{
    QList<QUrl> urls;
    for (int i = 0; i < members; ++i)
        urls.append(QUrl::fromLocalFile(QStringLiteral("/p/%1-%2.jpg").arg(hash).arg(i)));
    return DuplicateGroup::make(hash, 10, urls);
}

// Reports that it compared only part of the folder, then works until it is told to stop.
class StoppableScanner : public ImageScanner
{
public:
    qsizetype total = 0;    // images found; more than 500 means some were left out
    bool waitForCancel = false;
    // Set by the worker once it sees cancellation and read on the test thread, hence atomic.
    mutable std::atomic<bool> stopped{false};

    QList<DuplicateGroup> run(const QUrl &, const ProgressSink &report, const ScanControl &control) const override
    {
        report(0.0, QStringLiteral("Scanning folder\u2026"));
        // Reports a limit only when total exceeds 500 and the control has a handler, so a total of
        // exactly 500 reports nothing.
        if (total > 500 && control.onLimited)
            control.onLimited(500, total);
        if (!waitForCancel)
            return {};
        // Polls cancellation every millisecond and returns no groups once it is set.
        while (!control.cancelled())
            QThread::msleep(1);
        stopped = true;
        return {};
    }
};

} // namespace

// Tells what it left out and how many images it compared, from its own worker, then hands
// back its groups.
class ReportingScanner : public ImageScanner
{
public:
    // A negative compared means the count is never reported; the "count not told" row passes -1.
    ReportingScanner(QList<ScanProblem> problems, qsizetype compared, QList<DuplicateGroup> groups)
        : m_problems(std::move(problems)), m_compared(compared), m_groups(std::move(groups))
    {
    }
    QList<DuplicateGroup> run(const QUrl &, const ProgressSink &, const ScanControl &control) const override
    {
        // Problems are reported in the order given, before any count and before the groups are
        // returned.
        for (const ScanProblem &problem : m_problems)
            control.problem(problem.path, problem.reason);
        if (m_compared >= 0)
            control.compared(m_compared);
        return m_groups;
    }

private:
    QList<ScanProblem> m_problems;
    qsizetype m_compared;
    QList<DuplicateGroup> m_groups;
};

class AppViewModelTest : public QObject
{
    Q_OBJECT

private:
    // The factory hands back the same scanner for every mode, and the returned pointer lets the
    // test release its gate.
    static std::shared_ptr<GatedScanner> install(AppViewModel &vm, QList<DuplicateGroup> groups)
    {
        auto scanner = std::make_shared<GatedScanner>();
        scanner->groups = std::move(groups);
        vm.setScannerFactory([scanner](ScanMode) { return scanner; });
        return scanner;
    }

    QTemporaryDir m_settingsDir;

private Q_SLOTS:
    // Settings go to an INI file in the temporary directory and caches under it, so runs share
    // nothing with the user's own settings.
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("LumasiftTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_appviewmodel"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_settingsDir.filePath(QStringLiteral("cache"))));
        useTemporaryDataHome();
    }

    // The similar mode's switches start off and keep what the user last chose.
    void similarModeSettingsPersist_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addRow("compare every image") << QByteArray("compareEveryImage");
        QTest::addRow("find partial copies") << QByteArray("findPartialCopies");
    }

    void similarModeSettingsPersist()
    {
        QFETCH(QByteArray, property);
        // Each row starts from defaults, whatever an earlier row saved.
        QSettings().clear();
        {
            AppViewModel vm;
            QVERIFY(!vm.property(property).toBool()); // off until the user turns it on
            const QMetaProperty meta = vm.metaObject()->property(vm.metaObject()->indexOfProperty(property));
            QSignalSpy changed(&vm, meta.notifySignal());
            // Setting the same value twice must notify once, so the second call must not emit.
            vm.setProperty(property, true);
            vm.setProperty(property, true);
            QCOMPARE(changed.size(), 1);
        }
        // A new view model reads back what the first one saved.
        AppViewModel vm;
        QVERIFY(vm.property(property).toBool());
        vm.setProperty(property, false);
        // A fresh view model reads false, which shows that turning the switch off was saved too.
        QVERIFY(!AppViewModel().property(property).toBool());
    }

    void saysWhenImagesWereLeftOut_data()
    {
        QTest::addColumn<qsizetype>("total");
        QTest::addColumn<QString>("line");
        // The total is shown with thousands separators, so 31204 becomes "31,204"; a total of
        // exactly 500 leaves the line empty.
        QTest::addRow("a large folder") << qsizetype(31204) << "Compared the first 500 of 31,204 images.";
        QTest::addRow("a million") << qsizetype(1234567) << "Compared the first 500 of 1,234,567 images.";
        QTest::addRow("every image compared") << qsizetype(500) << "";
    }

    void saysWhenImagesWereLeftOut()
    {
        QFETCH(qsizetype, total);
        QFETCH(QString, line);
        AppViewModel vm;
        auto scanner = std::make_shared<StoppableScanner>();
        scanner->total = total;
        vm.setScannerFactory([scanner](ScanMode) { return scanner; });
        vm.startScanning(QUrl::fromLocalFile(QStringLiteral("/tmp")));
        // No groups are returned, so Results is reached as soon as run returns.
        QTRY_COMPARE(vm.stateKind(), AppState::Kind::Results);
        QCOMPARE(vm.comparedLimitText(), line);
        if (line.isEmpty())
            return;
        // A new scan starts without the line of the last one.
        auto other = std::make_shared<StoppableScanner>();
        other->waitForCancel = true;
        vm.setScannerFactory([other](ScanMode) { return other; });
        vm.startScanning(QUrl::fromLocalFile(QStringLiteral("/tmp")));
        // Cleared as soon as the scan starts, before the new scanner reports anything.
        QCOMPARE(vm.comparedLimitText(), QString());
        // Cancels and waits, so the waiting worker ends before the test returns.
        vm.cancelScanning();
        QTRY_VERIFY(other->stopped);
    }

    void cancellingStopsTheScanner()
    {
        AppViewModel vm;
        auto scanner = std::make_shared<StoppableScanner>();
        scanner->waitForCancel = true;
        vm.setScannerFactory([scanner](ScanMode) { return scanner; });
        vm.startScanning(QUrl::fromLocalFile(QStringLiteral("/tmp")));
        // Waiting for the first report makes sure the scanner is already inside its cancellation
        // loop.
        QTRY_COMPARE(vm.currentFile(), QStringLiteral("Scanning folder\u2026"));
        QVERIFY(!scanner->stopped);
        vm.cancelScanning();
        QTRY_VERIFY(scanner->stopped);
        // The cancelled scan ends in Idle with the cancellation error rather than in Results.
        QCOMPARE(vm.stateKind(), AppState::Kind::Idle);
        QCOMPARE(vm.appErrorText(), QStringLiteral("The scan operation was cancelled."));
    }

    void initialState()
    {
        AppViewModel vm;
        QCOMPARE(vm.stateKind(), AppState::Kind::Idle);
        QCOMPARE(vm.duplicateCount(), 0);
        QVERIFY(vm.selectedFiles().isEmpty());
        QCOMPARE(vm.scanProgress(), 0.0);
        QCOMPARE(vm.currentFile(), QString());
        QVERIFY(!vm.appError());
        QCOMPARE(vm.scanMode(), ScanMode::Exact);
        QVERIFY(!vm.showUserGuide());
        QVERIFY(vm.deletionHistory().isEmpty());
    }

    void aRealScanPublishesItsGroups()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Writes two files with "jpeg" content and two with "portable" content; the nested b/a.jpg
        // shows that subfolders are scanned. That makes two groups, while e.gif matches nothing.
        for (const char *name : {"a.jpg", "b/a.jpg", "c.png", "d.png", "e.gif"})
            QVERIFY(fixtures::writeFile(dir.path(), name, QByteArray(name).endsWith("jpg") ? "jpeg" : QByteArray(name).endsWith("png") ? "portable" : "x"));
        AppViewModel vm;
        QSignalSpy progress(&vm, &AppViewModel::scanProgressChanged);
        vm.startScanning(QUrl::fromLocalFile(dir.path()));
        // The state turns to Scanning before startScanning returns.
        QCOMPARE(vm.stateKind(), AppState::Kind::Scanning);
        QTRY_COMPARE(vm.stateKind(), AppState::Kind::Results);
        QCOMPARE(vm.duplicateCount(), 2); // groups, not files
        QCOMPARE(vm.state().groups().size(), 2);
        QCOMPARE(vm.scanProgress(), 1.0);
        QCOMPARE(vm.currentFile(), QStringLiteral("Complete"));
        // More than one progress change shows progress arrives during the scan, not only at its
        // end.
        QVERIFY(progress.count() > 1);
    }

    void aFolderWithoutDuplicatesGivesEmptyResults()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        AppViewModel vm;
        vm.startScanning(QUrl::fromLocalFile(dir.path()));
        QTRY_COMPARE(vm.stateKind(), AppState::Kind::Results);
        QVERIFY(vm.state().groups().isEmpty());
        QCOMPARE(vm.duplicateCount(), 0);
    }

    void theSimilarModeGroupsByLook()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A gradient gives the picture detail to compare, unlike a flat fill.
        QImage image(200, 150, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x, y, (x + y) % 256));
        QVERIFY(image.save(dir.path() + "/a.png"));
        QVERIFY(image.save(dir.path() + "/b.png")); // byte-identical copies are similar too
        AppViewModel vm;
        vm.setScanMode(ScanMode::Similar);
        vm.startScanning(QUrl::fromLocalFile(dir.path()));
        QTRY_COMPARE(vm.stateKind(), AppState::Kind::Results);
        QCOMPARE(vm.duplicateCount(), 1);
        // Groups from the similar mode carry hashes that begin with SIMILAR-.
        QVERIFY(vm.state().groups().first().hash.startsWith(QStringLiteral("SIMILAR-")));
        QCOMPARE(vm.currentFile(), QStringLiteral("Complete"));
    }

    void reportsAreAppliedOnTheUiThreadInOrder()
    {
        AppViewModel vm;
        auto scanner = install(vm, {group("a", 2)});
        QStringList seen;
        connect(&vm, &AppViewModel::currentFileChanged, this, [&] {
            // Every report reaches the view model on the test's own thread, even though the
            // scanner calls from its worker.
            QCOMPARE(QThread::currentThread(), thread());
            seen.append(vm.currentFile());
        });
        vm.startScanning(QUrl::fromLocalFile("/x"));
        QTRY_COMPARE(vm.currentFile(), QStringLiteral("Scanning folder\u2026"));
        scanner->proceed.release();
        QTRY_COMPARE(vm.stateKind(), AppState::Kind::Results);
        // The reports arrive in the order sent, and the view model adds no completion report of
        // its own; the last values are the scanner's.
        QCOMPARE(seen, (QStringList{QStringLiteral("Scanning folder\u2026"), "late.jpg"}));
        // Progress stays at the scanner's last report of 0.5 instead of being set to 1.
        QCOMPARE(vm.scanProgress(), 0.5);
        QCOMPARE(vm.duplicateCount(), 1);
    }

    void cancelDropsTheLateResultButAppliesLateProgress()
    {
        AppViewModel vm;
        auto scanner = install(vm, {group("a", 2), group("b", 3)});
        vm.startScanning(QUrl::fromLocalFile("/x"));
        QTRY_COMPARE(vm.currentFile(), QStringLiteral("Scanning folder\u2026"));
        vm.cancelScanning();
        // Cancelling turns the state to Idle and sets the error at once, while the worker is still
        // blocked.
        QCOMPARE(vm.stateKind(), AppState::Kind::Idle);
        QVERIFY(vm.appError());
        QCOMPARE(vm.appErrorText(), QStringLiteral("The scan operation was cancelled."));

        QSignalSpy states(&vm, &AppViewModel::stateChanged);
        scanner->proceed.release();
        // Waits until the worker is past its late report, so the check below sees that report
        // applied.
        QTRY_VERIFY(scanner->finishing.available() > 0); // the late report waits for this thread
        QTRY_COMPARE(vm.currentFile(), QStringLiteral("late.jpg")); // a late report still applies
        QCOMPARE(vm.scanProgress(), 0.5);
        // Let the finished scan's continuation run; it must publish nothing.
        QTest::qWait(50);
        // The cancelled task's groups must never replace the Idle state.
        QCOMPARE(states.count(), 0);
        QCOMPARE(vm.stateKind(), AppState::Kind::Idle);
        QCOMPARE(vm.duplicateCount(), 0);
    }

    void aNewStartReplacesTheTaskWithoutCancellingIt()
    {
        AppViewModel vm;
        auto first = install(vm, {group("first", 2)});
        vm.startScanning(QUrl::fromLocalFile("/one"));
        QTRY_COMPARE(vm.currentFile(), QStringLiteral("Scanning folder\u2026"));
        auto second = install(vm, {group("second", 2), group("third", 2)});
        // Starting again does not cancel the first task, which is still blocked on its gate.
        vm.startScanning(QUrl::fromLocalFile("/two"));
        first->proceed.release();
        // The first task's single group is published even though a newer scan is running.
        QTRY_COMPARE(vm.stateKind(), AppState::Kind::Results); // the replaced task still publishes
        QCOMPARE(vm.duplicateCount(), 1);
        second->proceed.release();
        // The second task then publishes its two groups over the first.
        QTRY_COMPARE(vm.duplicateCount(), 2);
    }

    void aNewScanClearsSelectionAndErrorButKeepsMode()
    {
        AppViewModel vm;
        auto scanner = install(vm, {});
        vm.setScanMode(ScanMode::Similar);
        vm.setAppError(AppError::unknown("x"));
        vm.startScanning(QUrl::fromLocalFile("/x"));
        // Starting clears the error, progress and current file before the scanner reports
        // anything.
        QVERIFY(!vm.appError());
        QCOMPARE(vm.scanProgress(), 0.0);
        QCOMPARE(vm.currentFile(), QString());
        QCOMPARE(vm.scanMode(), ScanMode::Similar);
        scanner->proceed.release();
        QTRY_COMPARE(vm.stateKind(), AppState::Kind::Results);
    }

    // The factory is asked for a scanner once, with the mode in force when startScanning runs.
    void theModeIsReadWhenTheScanStarts()
    {
        AppViewModel vm;
        QList<ScanMode> asked;
        auto scanner = std::make_shared<GatedScanner>();
        // Captures by reference, which holds because asked and scanner outlive the scan, as the
        // wait for Results shows.
        vm.setScannerFactory([&](ScanMode mode) {
            asked.append(mode);
            return scanner;
        });
        vm.startScanning(QUrl::fromLocalFile("/x"));
        // Changing the mode after the start must not reach the running scan.
        vm.setScanMode(ScanMode::Similar);
        scanner->proceed.release();
        QTRY_COMPARE(vm.stateKind(), AppState::Kind::Results);
        QCOMPARE(asked, QList<ScanMode>{ScanMode::Exact});
    }

    void resetKeepsProgressErrorAndMode()
    {
        AppViewModel vm;
        auto scanner = install(vm, {group("a", 2)});
        vm.startScanning(QUrl::fromLocalFile("/x"));
        scanner->proceed.release();
        QTRY_COMPARE(vm.stateKind(), AppState::Kind::Results);
        vm.setAppError(AppError::unknown("kept"));
        vm.reset();
        QCOMPARE(vm.stateKind(), AppState::Kind::Idle);
        QCOMPARE(vm.duplicateCount(), 0);
        // reset empties the results but keeps the last progress of 0.5 and the error set before
        // it.
        QCOMPARE(vm.scanProgress(), 0.5);
        QVERIFY(vm.appError());
    }

    void aScanOutlivingItsViewModelIsHarmless()
    {
        auto scanner = std::make_shared<GatedScanner>();
        {
            AppViewModel vm;
            vm.setScannerFactory([scanner](ScanMode) { return scanner; });
            vm.startScanning(QUrl::fromLocalFile("/x"));
            // The view model is destroyed while its worker is still blocked on the gate.
            QTRY_COMPARE(vm.currentFile(), QStringLiteral("Scanning folder\u2026"));
        }
        // Releasing the gate after the view model is gone lets the worker finish.
        scanner->proceed.release();
        QTRY_VERIFY(scanner->finishing.available() > 0); // the worker was not left waiting
        // Leaves time for any queued continuation to run after the view model is gone.
        QTest::qWait(20);
    }

    // The results say what the scan did: the folder, the mode and the count compared; what it
    // left out, counted and listed by path; and an empty folder says it had no images.
    void theResultsSayWhatTheScanDid_data()
    {
        QTest::addColumn<QList<ScanProblem>>("problems");
        QTest::addColumn<qsizetype>("compared");
        QTest::addColumn<int>("groups");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("leftOut");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("empty");
        // The same text is expected whenever a scan found something, whether or not files were
        // left out.
        const QString clean = QStringLiteral("Your photo library is clean and organized");
        QTest::addRow("groups, nothing left out")
                << QList<ScanProblem>{} << qsizetype(820) << 2 << "/photos/2023 \u00b7 Exact Match \u00b7 820 images compared"
                << QString() << QStringList() << clean;
        // Problems come in as z, a/b, c and are expected sorted by path, with a plural count line.
        QTest::addRow("files left out, listed by path")
                << QList<ScanProblem>{{"z.jpg", "Permission denied"}, {"a/b.png", "not an image, or damaged"},
                                      {"c.jpg", "too plain to compare"}}
                << qsizetype(1) << 0 << "/photos/2023 \u00b7 Exact Match \u00b7 1 image compared"
                << "3 files could not be read"
                << QStringList{"a/b.png: not an image, or damaged", "c.jpg: too plain to compare", "z.jpg: Permission denied"}
                << clean;
        // A single problem takes the singular "file", and a count of 1 takes the singular "image"
        // in the row above.
        QTest::addRow("one file left out") << QList<ScanProblem>{{"x.jpg", "Input/output error"}} << qsizetype(4) << 1
                                           << "/photos/2023 \u00b7 Exact Match \u00b7 4 images compared"
                                           << "1 file could not be read" << QStringList{"x.jpg: Input/output error"} << clean;
        // No groups and a count of zero give the text naming the folder, instead of the clean one.
        QTest::addRow("empty folder") << QList<ScanProblem>{} << qsizetype(0) << 0
                                      << "/photos/2023 \u00b7 Exact Match \u00b7 0 images compared" << QString()
                                      << QStringList() << "No images found in /photos/2023";
        // Without a reported count, the summary ends after the mode.
        QTest::addRow("count not told") << QList<ScanProblem>{} << qsizetype(-1) << 1 << "/photos/2023 \u00b7 Exact Match"
                                        << QString() << QStringList() << clean;
    }
    void theResultsSayWhatTheScanDid()
    {
        QFETCH(QList<ScanProblem>, problems);
        QFETCH(qsizetype, compared);
        QFETCH(int, groups);
        QFETCH(QString, summary);
        QFETCH(QString, leftOut);
        QFETCH(QStringList, listed);
        QFETCH(QString, empty);
        AppViewModel vm;
        QList<DuplicateGroup> found;
        for (int g = 0; g < groups; ++g)
            found.append(group(QStringLiteral("g%1").arg(g), 2));
        auto scanner = std::make_shared<ReportingScanner>(problems, compared, found);
        vm.setScannerFactory([scanner](ScanMode) { return scanner; });
        vm.startScanning(QUrl::fromLocalFile(QStringLiteral("/photos/2023")));
        QTRY_VERIFY(vm.state().isResults());
        QCOMPARE(vm.scanSummaryText(), summary);
        QCOMPARE(vm.leftOutText(), leftOut);
        QStringList shown;
        // Each left-out entry is a map with path and reason keys, joined here as "path: reason" to
        // compare with the listed column.
        for (const QVariant &file : vm.leftOutFiles())
            shown.append(file.toMap().value("path").toString() + ": " + file.toMap().value("reason").toString());
        QCOMPARE(shown, listed);
        QCOMPARE(vm.emptyResultsText(), empty);

        // A new scan forgets all of it until it ends.
        auto gated = install(vm, {});
        vm.startScanning(QUrl::fromLocalFile(QStringLiteral("/other")));
        QVERIFY(vm.leftOutText().isEmpty());
        QVERIFY(vm.leftOutFiles().isEmpty());
        QCOMPARE(vm.scanSummaryText(), QStringLiteral("/other \u00b7 Exact Match"));
        gated->proceed.release();
        QTRY_VERIFY(vm.state().isResults());
    }
};

// Builds the application object the QTRY waits and worker reports need, then runs every slot
// above.
QTEST_MAIN(AppViewModelTest)
#include "tst_appviewmodel.moc"
