// The application's keep rules and reference folders: what the scan arranges, what the badge
// suggests and says, and what can be marked and deleted, over real files.
#include "appviewmodel.h"
#include "keepersuggestions.h"
#include "resultsmodel.h"
#include "scanfolderlist.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Hands the view model fixed groups as if a scan of the folders had found them, and remembers
// which folders it was asked to walk, in order.
class RecordingScanner : public ImageScanner
{
public:
    QList<DuplicateGroup> groups;
    mutable QList<QUrl> walked;

    QList<DuplicateGroup> run(const QUrl &directory, const ProgressSink &, const ScanControl &) const override
    {
        walked = {directory};
        return groups;
    }
    QList<DuplicateGroup> runFolders(const QList<QUrl> &directories, const ProgressSink &, const ScanControl &) const override
    {
        walked = directories;
        return groups;
    }
};

const QString digest = QStringLiteral("ab").repeated(32);

} // namespace

class KeepAndReferenceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // A file of `bytes` at `relative` under the fixture folder, modified at `modified`.
    QUrl file(const QString &relative, const QByteArray &bytes, const QDateTime &modified)
    {
        const QString path = m_home.filePath(QStringLiteral("photos/") + relative);
        if (!QDir().mkpath(QFileInfo(path).path()))
            return {};
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        // Written out first, or the write would set the time anew.
        if (!f.flush() || !f.setFileTime(modified, QFileDevice::FileModificationTime))
            return {};
        return QUrl::fromLocalFile(path);
    }
    QUrl folder(const QString &relative) { return QUrl::fromLocalFile(m_home.filePath(QStringLiteral("photos/") + relative)); }

    static std::shared_ptr<RecordingScanner> install(AppViewModel &vm, const QList<DuplicateGroup> &groups)
    {
        auto scanner = std::make_shared<RecordingScanner>();
        scanner->groups = groups;
        vm.setScannerFactory([scanner](ScanMode) { return scanner; });
        return scanner;
    }
    static bool resultsWithSuggestions(AppViewModel &vm)
    {
        return QTest::qWaitFor([&] { return vm.state().isResults() && vm.keeperSuggestions()->isReady(); }, 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setOrganizationName(QStringLiteral("LumasiftTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_keepandreference"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath(QStringLiteral("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("share"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("cache"))));
    }
    void init() { QSettings().clear(); }

    // The list of folders: each folder once, kept in the settings with its mark.
    void folderListPersists()
    {
        {
            ScanFolderList list;
            QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
            QVERIFY(list.add(QUrl::fromLocalFile(QStringLiteral("/a/archive/"))));
            QVERIFY(!list.add(QUrl::fromLocalFile(QStringLiteral("/a/archive")))); // the same folder
            QVERIFY(!list.add(QUrl(QStringLiteral("https://example.com/photos"))));
            QCOMPARE(list.addAll({QUrl::fromLocalFile(QStringLiteral("/b")), QUrl::fromLocalFile(QStringLiteral("/c"))}), 2);
            list.setReference(0, true);
            list.remove(2);
            QCOMPARE(list.scanButtonText(), QStringLiteral("Scan 2 Folders"));
        }
        ScanFolderList again;
        QCOMPARE(again.urls(), (QList<QUrl>{QUrl::fromLocalFile("/a/archive"), QUrl::fromLocalFile("/b")}));
        QCOMPARE(again.references().folders(), QList<QUrl>{QUrl::fromLocalFile("/a/archive")});
        QCOMPARE(again.data(again.index(0), ScanFolderList::PathRole).toString(), QStringLiteral("/a/archive"));
        again.clear();
        QCOMPARE(again.scanButtonText(), QStringLiteral("Scan Folders"));
    }

    // One scan over every listed folder, reference folders walked first; nothing while none.
    void folderScanTakesEveryFolder()
    {
        AppViewModel vm;
        auto scanner = install(vm, {});
        vm.startFolderScan();
        QCOMPARE(vm.stateKind(), AppState::Kind::Idle);
        vm.scanFolders()->addAll({folder("new"), folder("archive")});
        vm.scanFolders()->setReference(1, true);
        vm.startFolderScan();
        QTRY_VERIFY(vm.state().isResults());
        QCOMPARE(scanner->walked, (QList<QUrl>{folder("archive"), folder("new")}));
        QVERIFY(vm.scanSummaryText().startsWith(folder("new").toLocalFile() + QStringLiteral(", ") + folder("archive").toLocalFile()));
    }

    // A reference file is its group's keeper and can be neither marked nor deleted, whichever
    // way it is asked; the others can.
    void referenceFilesAreNeverMarkedOrDeleted()
    {
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-9);
        const QUrl kept = file(QStringLiteral("archive/x.jpg"), "same", old.addDays(5));
        const QUrl copy = file(QStringLiteral("new/x.jpg"), "same", old);
        const QUrl second = file(QStringLiteral("new/x (1).jpg"), "same", old);
        QVERIFY(kept.isValid() && copy.isValid() && second.isValid());
        AppViewModel vm;
        vm.scanFolders()->addAll({folder("new"), folder("archive")});
        vm.scanFolders()->setReference(1, true);
        install(vm, {DuplicateGroup::make(digest, 4, {copy, second, kept})});
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setViewModel(&vm);
        vm.startFolderScan();
        QVERIFY(resultsWithSuggestions(vm));

        const DuplicateGroup group = vm.state().groups().value(0);
        QCOMPARE(group.fileURLs.first(), kept); // older copies lose to the reference
        QCOMPARE(vm.keeperSuggestions()->suggestion(group)->keep, kept);
        QCOMPARE(model.index(0).data(ResultsModel::MemberReferenceRole).toList(), (QVariantList{true, false, false}));
        QCOMPARE(model.index(0).data(ResultsModel::SuggestedReasonRole).toString(), QStringLiteral("Best copy · in a reference folder"));

        vm.toggleSelection(kept);
        QVERIFY(!vm.isSelected(kept));
        vm.keepOnly(copy, group);
        QCOMPARE(vm.selectedFiles(), QSet<QUrl>{second});
        vm.selectAllDuplicates(group);
        QCOMPARE(vm.selectedFiles(), (QSet<QUrl>{copy, second}));
        vm.selectSuggested();
        QCOMPARE(vm.selectedFiles(), (QSet<QUrl>{copy, second}));

        vm.deleteFile(kept, group);
        QVERIFY(!vm.isBusy());
        QVERIFY(QFile::exists(kept.toLocalFile()));
        QCOMPARE(vm.deletionHistoryCount(), 0);
    }

    // The keep rules are saved; the scan puts the keeper they choose first and the badge names
    // the same copy, with the rule in words; new rules while results show move the new keeper
    // first.
    void rulesDecideTheScanAndTheBadgeAlike_data()
    {
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<int>("keeper"); // 0 a/old.jpg, 1 a/newer.png, 2 "b/old copy.jpg"
        QTest::addColumn<QString>("reason");
        QTest::addRow("default: no copy mark, then oldest") << QStringList{} << 0 << QStringLiteral("Best copy · oldest (1/2/20)");
        QTest::addRow("newest") << QStringList{"newest"} << 1 << QStringLiteral("Best copy · newest (1/3/20)");
        QTest::addRow("prefer a folder") << QStringList{"in:" + QStringLiteral("PHOTOS/b")} << 2
                                         << QStringLiteral("Best copy · in PHOTOS/b");
        QTest::addRow("avoid a folder") << QStringList{"not-in:PHOTOS/a", "size"} << 2 << QStringLiteral("Best copy · not in PHOTOS/a");
        QTest::addRow("a format first") << QStringList{"format:png"} << 1 << QStringLiteral("Best copy · PNG format");
    }
    void rulesDecideTheScanAndTheBadgeAlike()
    {
        QFETCH(QStringList, rules);
        QFETCH(int, keeper);
        QFETCH(QString, reason);
        const QString photos = m_home.filePath(QStringLiteral("photos"));
        for (QString &rule : rules)
            rule.replace(QStringLiteral("PHOTOS"), photos);
        reason.replace(QStringLiteral("PHOTOS"), photos);
        const QDateTime day(QDate(2020, 1, 2), QTime(12, 0), Qt::LocalTime);
        const QList<QUrl> members{file(QStringLiteral("a/old.jpg"), "same", day),
                                  file(QStringLiteral("a/newer.png"), "same", day.addDays(1)),
                                  file(QStringLiteral("b/old copy.jpg"), "same", day.addSecs(60))};
        QVERIFY(!members.contains(QUrl()));

        if (!rules.isEmpty()) {
            AppViewModel setter;
            setter.setKeepRules(*parseKeepRules(rules));
        }
        AppViewModel vm; // reads the saved rules
        QCOMPARE(keepRuleNames(vm.keepRules()), rules.isEmpty() ? keepRuleNames(defaultKeepRules()) : rules);
        install(vm, {DuplicateGroup::make(digest, 4, {members.at(2), members.at(1), members.at(0)})});
        vm.startScanning(folder(QString()));
        QVERIFY(resultsWithSuggestions(vm));
        const DuplicateGroup group = vm.state().groups().value(0);
        QCOMPARE(group.fileURLs.first(), members.at(keeper));
        QCOMPARE(vm.keeperSuggestions()->suggestion(group)->keep, members.at(keeper));
        QCOMPARE(vm.keeperSuggestions()->keeperText(group), reason);

        // Largest file ties among byte copies, so shortest path decides: "a/old.jpg".
        vm.setKeepRules(*parseKeepRules({QStringLiteral("size,shortest-path")}));
        QTRY_COMPARE(vm.state().groups().value(0).fileURLs.first(), members.at(0));
        const DuplicateGroup rearranged = vm.state().groups().value(0);
        QCOMPARE(QSet<QUrl>(rearranged.fileURLs.cbegin(), rearranged.fileURLs.cend()),
                 QSet<QUrl>(members.cbegin(), members.cend()));
        QCOMPARE(vm.keeperSuggestions()->suggestion(rearranged)->keep, members.at(0));
        vm.selectAllDuplicates(rearranged);
        QVERIFY(!vm.isSelected(members.at(0)));
        QCOMPARE(vm.selectedCount(), 2);
    }

    // Rules changed while the members' facts are still being read: the group keeps its order
    // until they are in, then its new keeper comes first. Marks left as "Select Suggested"
    // leaves them move with the keeper; marks of the user's own stay as they are.
    void rulesChangedWhileFactsAreReadAndMarksFollow()
    {
        const QDateTime day(QDate(2020, 1, 2), QTime(12, 0), Qt::LocalTime);
        const QList<QUrl> members{file(QStringLiteral("f/old.jpg"), "same", day),
                                  file(QStringLiteral("f/newer.png"), "same", day.addDays(1)),
                                  file(QStringLiteral("f/old copy.jpg"), "same", day.addSecs(60))};
        QVERIFY(!members.contains(QUrl()));
        const QUrl &old = members.at(0);
        const QUrl &newer = members.at(1);
        const QUrl &oldCopy = members.at(2);

        AppViewModel vm;
        auto open = std::make_shared<std::atomic<bool>>(false);
        vm.keeperSuggestions()->setFactsReader([open](const QUrl &url) {
            while (!*open)
                QThread::msleep(1);
            return readKeeperFacts(url, nullptr);
        });
        // A failed check must not leave the reader waiting, or the view model would never go.
        const auto release = qScopeGuard([open] { *open = true; });
        install(vm, {DuplicateGroup::make(digest, 4, {oldCopy, newer, old})});
        vm.startScanning(folder(QString()));
        QTRY_VERIFY(vm.state().isResults());
        QCOMPARE(vm.state().groups().value(0).fileURLs.first(), old);

        vm.setKeepRules({{KeepRule::Kind::Newest, {}}});
        QVERIFY(!vm.keeperSuggestions()->isReady());
        QTest::qWait(50); // the pass over the groups known so far finds none
        QCOMPARE(vm.state().groups().value(0).fileURLs.first(), old);
        *open = true;
        QTRY_VERIFY(vm.keeperSuggestions()->isReady());
        QTRY_COMPARE(vm.state().groups().value(0).fileURLs.first(), newer);

        vm.selectSuggested();
        QCOMPARE(QSet<QUrl>(vm.selectedFiles()), (QSet<QUrl>{old, oldCopy}));
        QSignalSpy marks(&vm, &AppViewModel::selectedFilesChanged);
        vm.setKeepRules(defaultKeepRules());
        QTRY_COMPARE(vm.state().groups().value(0).fileURLs.first(), old);
        QCOMPARE(QSet<QUrl>(vm.selectedFiles()), (QSet<QUrl>{newer, oldCopy}));
        QCOMPARE(marks.size(), 1);

        // One copy marked by hand is the user's choice, kept across the change.
        vm.toggleSelection(newer);
        QCOMPARE(QSet<QUrl>(vm.selectedFiles()), QSet<QUrl>{oldCopy});
        vm.setKeepRules({{KeepRule::Kind::Newest, {}}});
        QTRY_COMPARE(vm.state().groups().value(0).fileURLs.first(), newer);
        QCOMPARE(QSet<QUrl>(vm.selectedFiles()), QSet<QUrl>{oldCopy});
    }

    // The words for each rule, with the keeper's own fact where there is one.
    void keeperText_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("text");
        QTest::addRow("pixels") << "pixels" << "Best copy · most pixels (4000 × 3000)";
        QTest::addRow("size") << "size" << "Best copy · largest file (2.5 MB)";
        QTest::addRow("oldest, by the date taken") << "oldest" << "Best copy · oldest (3/4/19)";
        QTest::addRow("shortest path") << "shortest-path" << "Best copy · shortest path";
        QTest::addRow("no copy name") << "no-copy-name" << "Best copy · name without copy marks";
        QTest::addRow("a format, by the name people know") << "format:jpg" << "Best copy · JPEG format";
        QTest::addRow("reference") << "reference" << "Best copy · in a reference folder";
        QTest::addRow("undamaged") << "undamaged" << "Best copy · the only undamaged copy";
    }
    void keeperText()
    {
        QFETCH(QString, rule);
        QFETCH(QString, text);
        KeeperFacts keeper;
        keeper.dimensions = QSize(4000, 3000);
        keeper.fileSize = 2'500'000;
        keeper.taken = QDateTime(QDate(2019, 3, 4), QTime(10, 0), Qt::LocalTime);
        keeper.modified = QDateTime(QDate(2021, 1, 1), QTime(10, 0), Qt::LocalTime);
        ArrangedGroup arranged;
        if (const std::optional<KeepRule> parsed = KeepRule::parse(rule)) {
            arranged.rule = parsed;
            arranged.reason = parsed->name();
        } else {
            arranged.reason = rule;
        }
        QCOMPARE(KeeperSuggestions::keeperText(arranged, keeper), text);
    }
};

QTEST_MAIN(KeepAndReferenceTest)
#include "tst_keepandreference.moc"
