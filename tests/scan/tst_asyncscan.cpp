#include "scan/asyncscan.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// Reports `count` times and notes, after each report, whether the UI thread had applied it.
class CountingScanner : public ImageScanner
{
public:
    // Used as the divisor of each fraction and as the number of reports, so a test must set it
    // above zero.
    int count = 0;
    // Dereferenced on the worker with no null check, so it must point at the test's counter before
    // the scan starts.
    std::atomic<int> *applied = nullptr;
    // Mutable because run() is const, and atomic because the worker writes it while the test
    // thread reads it afterwards.
    mutable std::atomic<int> overtaken{0};

    QList<DuplicateGroup> run(const QUrl &, const ProgressSink &report, const ScanControl &) const override
    {
        // With count 200, report i carries fraction i/200 and text "i"; if the callback has not
        // yet raised applied to i when report() returns, the report was overtaken.
        for (int i = 1; i <= count; ++i) {
            report(double(i) / count, QString::number(i));
            if (applied->load() != i)
                ++overtaken;
        }
        return {DuplicateGroup::make(QStringLiteral("h"), 1, {})};
    }
};

// Works until its caller says stop.
class UntilCancelledScanner : public ImageScanner
{
public:
    QList<DuplicateGroup> run(const QUrl &, const ProgressSink &, const ScanControl &control) const override
    {
        // Polls every millisecond; only the caller's cancellation ends the scan.
        while (!control.cancelled())
            QThread::msleep(1);
        return {};
    }
};

} // namespace

class AsyncScanTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyReportIsAppliedInOrderBeforeTheWorkGoesOn()
    {
        std::atomic<int> applied{0};
        auto scanner = std::make_shared<CountingScanner>();
        scanner->count = 200;
        scanner->applied = &applied;
        QStringList texts;
        QObject context;
        QList<DuplicateGroup> result;
        bool finished = false;
        // The callback also asserts that it runs on the application's main thread, not the
        // worker's.
        scan(scanner, QUrl(), &context, [&](double, const QString &text) {
            QCOMPARE(QThread::currentThread(), qApp->thread());
            texts.append(text);
            ++applied;
        }).then(&context, [&](const QList<DuplicateGroup> &groups) {
            result = groups;
            finished = true;
        });
        // QTRY_VERIFY spins the event loop, and queued reports and the continuation need that loop
        // to be delivered.
        QTRY_VERIFY(finished);
        QCOMPARE(scanner->overtaken.load(), 0);
        QCOMPARE(texts.size(), 200);
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(texts[i], QString::number(i + 1));
        QCOMPARE(result.size(), 1);
    }

    void theCallersFlagStopsTheScanner()
    {
        // Shared so the flag outlives this function even if the worker still holds the lambda's
        // copy.
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        ScanControl control;
        control.isCancelled = [cancelled] { return cancelled->load(); };
        QObject context;
        QFuture<QList<DuplicateGroup>> future =
                scan(std::make_shared<UntilCancelledScanner>(), QUrl(), &context, [](double, const QString &) {}, control);
        // After 50 ms of event-loop time the future must still be running, so only the flag below
        // can end it.
        QTest::qWait(50);
        QVERIFY(!future.isFinished());
        *cancelled = true;
        QTRY_VERIFY(future.isFinished());
    }

    void aDestroyedReceiverDropsReportsAndReleasesTheWorker()
    {
        std::atomic<int> applied{0};
        auto scanner = std::make_shared<CountingScanner>();
        scanner->count = 50;
        scanner->applied = &applied;
        auto *context = new QObject;
        QFuture<QList<DuplicateGroup>> future = scan(scanner, QUrl(), context, [&](double, const QString &) { ++applied; });
        // Deleted before any report can be delivered; the future must still finish, so
        // undeliverable reports must not keep the worker waiting.
        delete context;
        QTRY_VERIFY(future.isFinished());
        QCOMPARE(applied.load(), 0);
    }
};

QTEST_GUILESS_MAIN(AsyncScanTest)
#include "tst_asyncscan.moc"
