#include "keepersuggestions.h"
#include "appviewmodel.h"
#include "../support/fixedscanner.h"

#include "../support/datahome.h"
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {

QUrl u(const QString &name)
{
    return QUrl::fromLocalFile(QStringLiteral("/p/") + name);
}

// Bigger number, more pixels: the member named with the highest digit is kept.
KeeperFacts factsFor(const QUrl &url)
{
    KeeperFacts f;
    f.url = url;
    f.pixels = url.fileName().right(1).toInt();
    return f;
}

} // namespace

class KeeperSuggestionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { useTemporaryDataHome(); }

    // Facts are read off the UI thread and handed back to it; a group is suggested once all
    // its members are in, and a later group of known members needs no read at all.
    void readsOnAWorkerAndAnswersOnTheUiThread()
    {
        KeeperSuggestions suggestions;
        QMutex mutex;
        QSet<QThread *> readers;
        int reads = 0;
        suggestions.setFactsReader([&](const QUrl &url) {
            QMutexLocker lock(&mutex);
            readers.insert(QThread::currentThread());
            ++reads;
            return factsFor(url);
        });
        QSignalSpy changed(&suggestions, &KeeperSuggestions::changed);
        const DuplicateGroup g = DuplicateGroup::make("h", 1, {u("a1"), u("b3"), u("c2")});
        QVERIFY(suggestions.isReady());
        suggestions.request({g});
        QVERIFY(!suggestions.isReady());
        QVERIFY(!suggestions.suggestion(g));
        QTRY_VERIFY(suggestions.isReady());
        QVERIFY(!readers.contains(QThread::currentThread()));
        QVERIFY(changed.size() >= 1);
        QCOMPARE(suggestions.suggestion(g)->keep, u("b3"));
        QCOMPARE(suggestions.suggestion(g)->reason, KeeperReason::HighestResolution);

        // A rebuilt group (new id, fewer members) is answered from what is known.
        const DuplicateGroup rebuilt = DuplicateGroup::make("h", 1, {u("a1"), u("c2")});
        suggestions.request({rebuilt});
        QVERIFY(suggestions.isReady());
        QCOMPARE(suggestions.suggestion(rebuilt)->keep, u("c2"));
        QCOMPARE(reads, 3);

        // A group of one has no keeper to suggest.
        QVERIFY(!suggestions.suggestion(DuplicateGroup::make("x", 1, {u("a1")})));
    }

    // Facts read for a list that was forgotten meanwhile (a new scan) are dropped.
    void clearDropsReadsStillRunning()
    {
        KeeperSuggestions suggestions;
        QSemaphore gate;
        suggestions.setFactsReader([&](const QUrl &url) {
            gate.acquire();
            return factsFor(url);
        });
        const DuplicateGroup g = DuplicateGroup::make("h", 1, {u("a1"), u("b2")});
        suggestions.request({g});
        suggestions.clear();
        QVERIFY(suggestions.isReady());
        gate.release(2);
        QTest::qWait(50);
        QVERIFY(!suggestions.suggestion(g));

        suggestions.setFactsReader(factsFor);
        suggestions.request({g});
        QTRY_VERIFY(suggestions.suggestion(g).has_value());
    }

    // The view model reads the suggestions of what it shows and forgets them on a new scan.
    void followsTheViewModel()
    {
        AppViewModel vm;
        vm.keeperSuggestions()->setFactsReader(factsFor);
        const QList<DuplicateGroup> groups{DuplicateGroup::make("h", 1, {u("a1"), u("b2")})};
        auto scanner = std::make_shared<FixedScanner>(groups);
        vm.setScannerFactory([scanner](ScanMode) { return scanner; });
        vm.startScanning(u(""));
        QTRY_VERIFY(vm.state().isResults());
        QTRY_VERIFY(vm.keeperSuggestions()->suggestion(vm.state().groups().first()).has_value());
        vm.startScanning(u(""));
        QVERIFY(!vm.keeperSuggestions()->suggestion(groups.first()).has_value());
        QTRY_VERIFY(vm.state().isResults());
        QTRY_VERIFY(vm.keeperSuggestions()->suggestion(groups.first()).has_value());
    }
};

QTEST_GUILESS_MAIN(KeeperSuggestionsTest)
#include "tst_keepersuggestions.moc"
