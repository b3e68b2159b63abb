// "Not Duplicates" in the application: the group is hidden at once, the decision is written to
// the store on a worker, a later scan sets the group aside and counts it, and showing it again
// forgets the decision. Hiding never leaves a hidden member marked, and an undo never shows a
// hidden group.
#include "appviewmodel.h"
#include "deletionhistory.h"
#include "resultsmodel.h"
#include "../support/blockingstore.h"
#include "../support/fixedscanner.h"

#include "model/photoasseturl.h"
#include "photos/memoryphotolibrary.h"
#include "scan/decisionstore.h"
#include "store/itemstores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// A library that counts the reads of a photo's files made on the UI thread while `watched`.
class WatchedLibrary : public MemoryPhotoLibrary
{
public:
    QList<PhotoAssetResource> resources(const PhotoAsset &asset) const override
    {
        if (watched && QThread::currentThread() == qApp->thread())
            ++readsOnUiThread;
        return MemoryPhotoLibrary::resources(asset);
    }
    mutable std::atomic<int> readsOnUiThread = 0;
    std::atomic<bool> watched = false;
};

} // namespace

class NotDuplicatesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    int m_serial = 0;

    QUrl file(const QByteArray &bytes)
    {
        QDir().mkpath(m_home.filePath(QStringLiteral("photos")));
        QFile f(m_home.filePath(QStringLiteral("photos/%1.jpg").arg(m_serial++)));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return QUrl::fromLocalFile(f.fileName());
    }
    QList<QUrl> files(int count)
    {
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i)
            urls.append(file(QByteArray::number(m_serial) + " distinct bytes"));
        return urls;
    }
    // The store the view model uses when no path is set: $XDG_DATA_HOME/lumasift/decisions.sqlite.
    QString storePath() const { return m_home.filePath(QStringLiteral("share/lumasift/decisions.sqlite")); }
    qsizetype storedDecisions() const { return DecisionStore(storePath()).count(); }

    static bool scan(AppViewModel &vm, const QList<DuplicateGroup> &groups)
    {
        auto scanner = std::make_shared<FixedScanner>(groups);
        vm.setScannerFactory([scanner](ScanMode) { return scanner; });
        vm.startScanning(QUrl::fromLocalFile(QStringLiteral("/photos")));
        return QTest::qWaitFor([&] { return vm.state().isResults(); }, 5000);
    }
    static QStringList hashes(const QList<DuplicateGroup> &groups)
    {
        QStringList list;
        for (const DuplicateGroup &group : groups)
            list.append(group.hash);
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath(QStringLiteral("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("share"))));
    }

    void cleanup() { QDir(QFileInfo(storePath()).absolutePath()).removeRecursively(); }

    void hiddenRememberedAndShownAgain()
    {
        const QList<QUrl> one = files(2);
        const QList<QUrl> two = files(2);
        const DuplicateGroup alike = DuplicateGroup::make(QStringLiteral("SIMILAR-1"), 10, one);
        const DuplicateGroup other = DuplicateGroup::make(QStringLiteral("SIMILAR-2"), 10, two);

        AppViewModel vm;
        QVERIFY(scan(vm, {alike, other}));
        QCOMPARE(vm.hiddenGroupsText(), QString());
        const DuplicateGroup shown = vm.state().groups().at(0);
        vm.toggleSelection(shown.fileURLs.at(1));
        vm.toggleSelection(two.at(1));
        QSignalSpy hiddenChanged(&vm, &AppViewModel::hiddenGroupsChanged);
        vm.markNotDuplicates(shown);
        // Hidden at once, its files unmarked; the other group's mark stays.
        QCOMPARE(hashes(vm.state().groups()), QStringList{QStringLiteral("SIMILAR-2")});
        QCOMPARE(vm.selectedFiles(), QSet<QUrl>{two.at(1)});
        QCOMPARE(vm.duplicateCount(), 1);
        QCOMPARE(hiddenChanged.size(), 1);
        QCOMPARE(vm.hiddenGroupsText(), QStringLiteral("1 group hidden as not duplicates"));
        const QVariantMap listed = vm.hiddenGroupList().value(0).toMap();
        QCOMPARE(listed.value(QStringLiteral("title")).toString(), one.at(0).fileName() + QStringLiteral(" · 2 copies"));
        QCOMPARE(listed.value(QStringLiteral("paths")).toString(), one.at(0).toLocalFile() + u'\n' + one.at(1).toLocalFile());
        QTRY_COMPARE(storedDecisions(), 1);
        QVERIFY(!vm.hasError());
        // Hiding it again (a stale row) changes nothing.
        vm.markNotDuplicates(shown);
        QCOMPARE(vm.hiddenGroups().size(), 1);

        // A later scan sets the group aside and counts it.
        AppViewModel later;
        QVERIFY(scan(later, {alike, other}));
        QCOMPARE(hashes(later.state().groups()), QStringList{QStringLiteral("SIMILAR-2")});
        QCOMPARE(later.hiddenGroupsText(), QStringLiteral("1 group hidden as not duplicates"));
        QCOMPARE(later.hiddenGroups().value(0).fileURLs, one);

        // Shown again at the end of the results, the decision forgotten: the next scan shows it.
        later.unhideGroup(1); // no such group: nothing happens
        QCOMPARE(later.hiddenGroups().size(), 1);
        later.unhideGroup(0);
        QCOMPARE(later.hiddenGroupsText(), QString());
        QCOMPARE(hashes(later.state().groups()), (QStringList{QStringLiteral("SIMILAR-2"), QStringLiteral("SIMILAR-1")}));
        QCOMPARE(later.duplicateCount(), 2);
        QTRY_COMPARE(storedDecisions(), 0);
        AppViewModel third;
        QVERIFY(scan(third, {alike, other}));
        QCOMPARE(third.state().groups().size(), 2);
        QCOMPARE(third.hiddenGroupsText(), QString());

        // A new scan or a return to the start forgets what was set aside.
        later.markNotDuplicates(later.state().groups().at(0));
        QCOMPARE(later.hiddenGroups().size(), 1);
        later.reset();
        QCOMPARE(later.hiddenGroups().size(), 0);
    }

    // A decision changes nothing while a deletion or an undo runs: the results it would change
    // are about to change under it.
    void refusedWhileBusy()
    {
        AppViewModel vm;
        auto blocking = std::make_shared<BlockingFileStore>();
        vm.itemStores()->setFileStore(blocking);
        QVERIFY(scan(vm, {DuplicateGroup::make(QStringLiteral("SIMILAR-1"), 1, files(2)),
                          DuplicateGroup::make(QStringLiteral("SIMILAR-2"), 1, files(2))}));
        vm.markNotDuplicates(vm.state().groups().at(1));
        QCOMPARE(vm.hiddenGroups().size(), 1);
        const DuplicateGroup first = vm.state().groups().at(0);
        vm.deleteFile(first.fileURLs.at(1), first);
        QTRY_VERIFY(blocking->isWaiting());
        vm.markNotDuplicates(first);
        vm.markPairNotDuplicates(first.fileURLs.at(0), first.fileURLs.at(1));
        vm.unhideGroup(0);
        QCOMPARE(vm.state().groups().size(), 1);
        QCOMPARE(vm.hiddenGroups().size(), 1);
        blocking->release();
        QTRY_VERIFY(!vm.isBusy());
        QVERIFY(vm.state().groups().isEmpty());
        QTRY_COMPARE(storedDecisions(), 1);
    }

    // The pair compared side by side: in a group of two it is the group; in a larger group the
    // pair is set aside on its own, and the group keeps its other members.
    void pairCompared_data()
    {
        QTest::addColumn<int>("members");
        QTest::addColumn<int>("shownAfter");
        QTest::addRow("two members") << 2 << 0;
        QTest::addRow("three members") << 3 << 2;
    }
    void pairCompared()
    {
        QFETCH(int, members);
        QFETCH(int, shownAfter);
        const QList<QUrl> urls = files(members);
        AppViewModel vm;
        QVERIFY(scan(vm, {DuplicateGroup::make(QStringLiteral("SIMILAR-P"), 5, urls)}));
        for (const QUrl &url : urls)
            vm.toggleSelection(url);
        vm.markPairNotDuplicates(urls.at(0), urls.at(0)); // not a pair
        vm.markPairNotDuplicates(urls.at(0), m_home.filePath(QStringLiteral("elsewhere.jpg"))); // not in a group
        QCOMPARE(vm.hiddenGroups().size(), 0);

        vm.markPairNotDuplicates(urls.at(0), urls.at(1));
        QCOMPARE(vm.hiddenGroups().size(), 1);
        QCOMPARE(vm.hiddenGroups().at(0).fileURLs, urls.mid(0, 2));
        const qsizetype shown = vm.state().groups().isEmpty() ? 0 : vm.state().groups().at(0).fileURLs.size();
        QCOMPARE(shown, qsizetype(shownAfter));
        if (shownAfter > 0) {
            QCOMPARE(vm.state().groups().at(0).fileURLs, (QList<QUrl>{urls.at(0), urls.at(2)}));
            // The member still shown keeps its mark; the one set aside loses it.
            QCOMPARE(vm.selectedFiles(), (QSet<QUrl>{urls.at(0), urls.at(2)}));
        } else {
            QVERIFY(vm.selectedFiles().isEmpty());
        }
        QTRY_COMPARE(storedDecisions(), 1);
        // What was recorded is the pair: a later scan that finds the two alone leaves them out.
        DecisionStore store(storePath());
        QVERIFY(store.hides(DuplicateGroup::make(QStringLiteral("SIMILAR-Q"), 5, urls.mid(0, 2))));
        QCOMPARE(store.hides(DuplicateGroup::make(QStringLiteral("SIMILAR-Q"), 5, urls)), members == 2);
    }

    // A store that cannot be written: the user hears why, and the group stays hidden for now.
    void decisionThatCannotBeStoredIsReported()
    {
        const QList<QUrl> urls = files(2);
        AppViewModel vm;
        // A store whose folder is a file.
        vm.setDecisionStorePath(urls.at(0).toLocalFile() + QStringLiteral("/decisions.sqlite"));
        QVERIFY(scan(vm, {DuplicateGroup::make(QStringLiteral("SIMILAR-3"), 1, urls)}));
        // Reading it failed already, and said so.
        QVERIFY2(vm.appErrorText().contains(QStringLiteral("could not be read, so every group is shown: ")), qPrintable(vm.appErrorText()));
        QVERIFY(vm.appErrorText().contains(QStringLiteral("Not a directory")));
        vm.dismissError();
        vm.markNotDuplicates(vm.state().groups().at(0));
        QCOMPARE(vm.state().groups().size(), 0);
        QTRY_VERIFY(vm.hasError());
        const QString text = vm.appErrorText();
        QVERIFY2(text.contains(QStringLiteral("The decision that these files are not duplicates could not be remembered: ")),
                 qPrintable(text));
        // The reason follows the sentence.
        QVERIFY2(!text.endsWith(QStringLiteral("remembered: ")), qPrintable(text));
        QCOMPARE(vm.hiddenGroupsText(), QStringLiteral("1 group hidden as not duplicates"));
        QVERIFY(!QFileInfo::exists(storePath()));
    }

    // Decisions that cannot be read hide nothing, and the user is told.
    void unreadableStoreShowsEveryGroup()
    {
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        QFile garbage(storePath());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        AppViewModel vm;
        QVERIFY(scan(vm, {DuplicateGroup::make(QStringLiteral("SIMILAR-4"), 1, files(2))}));
        QCOMPARE(vm.state().groups().size(), 1);
        QVERIFY(vm.hasError());
        QVERIFY2(vm.appErrorText().contains(QStringLiteral("could not be read, so every group is shown")), qPrintable(vm.appErrorText()));
        // The user's data is left as it was.
        QCOMPARE(QFileInfo(storePath()).size(), 4096);
    }

    // A deletion made before the group was hidden, undone after: the item goes back into the
    // hidden group, which stays hidden; shown again, it has the item, and its decision is gone.
    void undoIntoHiddenGroup()
    {
        const QList<QUrl> urls = files(3);
        AppViewModel vm;
        QVERIFY(scan(vm, {DuplicateGroup::make(QStringLiteral("SIMILAR-5"), 1, urls),
                          DuplicateGroup::make(QStringLiteral("SIMILAR-6"), 1, files(2))}));
        DuplicateGroup group = vm.state().groups().at(0);
        vm.deleteFile(urls.at(2), group);
        QTRY_VERIFY(!vm.isBusy());
        QVERIFY2(!vm.hasError(), qPrintable(vm.appErrorText()));
        QVERIFY(!QFileInfo::exists(urls.at(2).toLocalFile()));
        group = vm.state().groups().at(0);
        QCOMPARE(group.fileURLs, urls.mid(0, 2));
        vm.markNotDuplicates(group);
        QTRY_COMPARE(storedDecisions(), 1);

        vm.undoLastDeletion();
        QTRY_VERIFY(!vm.isBusy());
        QVERIFY(QFileInfo::exists(urls.at(2).toLocalFile()));
        QCOMPARE(hashes(vm.state().groups()), QStringList{QStringLiteral("SIMILAR-6")});
        QCOMPARE(vm.hiddenGroups().size(), 1);
        QCOMPARE(vm.hiddenGroups().at(0).fileURLs, urls);

        vm.unhideGroup(0);
        QCOMPARE(vm.state().groups().last().fileURLs, urls);
        QTRY_COMPARE(storedDecisions(), 0);
    }

    // A member set aside with a pair and deleted through the group still shown is not shown
    // again with the pair; a pair with one member left is no group.
    void showAgainLeavesDeletedMembersOut()
    {
        const QList<QUrl> urls = files(3);
        AppViewModel vm;
        QVERIFY(scan(vm, {DuplicateGroup::make(QStringLiteral("SIMILAR-7"), 1, urls)}));
        vm.markPairNotDuplicates(urls.at(1), urls.at(2));
        QCOMPARE(vm.state().groups().at(0).fileURLs, urls.mid(0, 2));
        vm.toggleSelection(urls.at(1));
        vm.deleteSelectedFiles();
        QTRY_VERIFY(!vm.isBusy());
        QVERIFY(vm.state().groups().isEmpty());
        // The hidden pair is not touched by the deletion.
        QCOMPARE(vm.hiddenGroups().at(0).fileURLs, (QList<QUrl>{urls.at(1), urls.at(2)}));
        QVERIFY(QFileInfo::exists(urls.at(2).toLocalFile()));

        vm.unhideGroup(0);
        QVERIFY(vm.state().groups().isEmpty());
        QVERIFY(vm.hiddenGroups().isEmpty());
        QVERIFY(vm.selectedFiles().isEmpty());
    }

    // Library photos: the decision is kept by each photo's file key, as the library tells it.
    void libraryScan()
    {
        auto library = std::make_shared<WatchedLibrary>();
        library->setCallbackDelivery(MemoryPhotoLibrary::Delivery::CallingThread);
        for (const char *id : {"A/L0/001", "B/L0/001", "C/L0/001"}) {
            MemoryPhotoAsset asset;
            asset.localIdentifier = QString::fromLatin1(id);
            asset.data = id[0] == 'B' ? "other" : "same";
            asset.originalFilename = QStringLiteral("IMG_%1.jpg").arg(QLatin1Char(id[0]));
            asset.pixelSize = QSize(2, 2);
            asset.file = PhotoFileInfo{1, quint64(id[0]), qint64(asset.data.size()), 1'000, {}, 5};
            library->addAsset(asset);
        }
        const auto libraryScan = [&](AppViewModel &vm) {
            vm.itemStores()->setLibrary(library);
            vm.startPhotosScanning();
            return QTest::qWaitFor([&] { return vm.state().isResults(); }, 5000);
        };
        AppViewModel vm;
        QVERIFY(libraryScan(vm));
        QCOMPARE(vm.state().groups().size(), 1);
        const DuplicateGroup group = vm.state().groups().at(0);
        QCOMPARE(group.fileURLs, (QList<QUrl>{buildPhotoURL(QStringLiteral("A/L0/001")), buildPhotoURL(QStringLiteral("C/L0/001"))}));
        vm.markNotDuplicates(group);
        QTRY_COMPARE(storedDecisions(), 1);
        QVERIFY(!vm.hasError());
        // The list names the photos as imported, read on a worker: the window never waits on
        // the library for it.
        library->watched = true;
        QTRY_COMPARE(vm.hiddenGroupList().value(0).toMap().value(QStringLiteral("title")).toString(),
                     QStringLiteral("IMG_A.jpg · 2 copies"));
        library->watched = false;
        QCOMPARE(library->readsOnUiThread.load(), 0);
        QVERIFY(DecisionStore(storePath(), library).hides(group));

        AppViewModel later;
        QVERIFY(libraryScan(later));
        QVERIFY(later.state().groups().isEmpty());
        QCOMPARE(later.hiddenGroupsText(), QStringLiteral("1 group hidden as not duplicates"));
        later.unhideGroup(0);
        QCOMPARE(later.state().groups().size(), 1);
        QTRY_COMPARE(storedDecisions(), 0);
    }

    void hiddenGroupsLine_data()
    {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("line");
        QTest::addRow("none") << qsizetype(0) << QString();
        QTest::addRow("one") << qsizetype(1) << QStringLiteral("1 group hidden as not duplicates");
        QTest::addRow("two") << qsizetype(2) << QStringLiteral("2 groups hidden as not duplicates");
        QTest::addRow("thousands") << qsizetype(1204) << QStringLiteral("1,204 groups hidden as not duplicates");
    }
    void hiddenGroupsLine()
    {
        QFETCH(qsizetype, count);
        QFETCH(QString, line);
        QCOMPARE(AppViewModel::hiddenGroupsLine(count), line);
    }
};

QTEST_GUILESS_MAIN(NotDuplicatesTest)
#include "tst_notduplicates.moc"
