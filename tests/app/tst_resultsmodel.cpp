/*
 * Tests ResultsModel and the free helpers behind it: sorting, sort option names, statistics, size,
 * copy, count and likeness texts, and the model's rows as an AppViewModel publishes scan results
 * to it. Scans are driven by a ListScanner installed through setScannerFactory; each startScanning
 * takes the next list, and publishNext waits until the view model reaches Results. Keeper
 * suggestions come from a facts reader set on the view model, often held by a QSemaphore so a test
 * can look at rows before and after the facts arrive. QAbstractItemModelTester checks most models
 * against the item model contract, and QSignalSpy counts dataChanged, rowsInserted, rowsRemoved
 * and modelReset to prove that rows are updated in place rather than reset.
 */
#include "appviewmodel.h"
#include "keepersuggestions.h"
#include "preview/quicklookcoordinator.h"
#include "resultsmodel.h"
#include "sortoption.h"

#include "../support/fixtures.h"

#include "../support/datahome.h"
#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <tuple>
#include <cmath>
#include <QLocale>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

namespace {

// Answers every scan with the next list of groups it was given.
class ListScanner : public ImageScanner
{
public:
    // Mutable because run is const; takeFirst consumes one list per scan, in the order the lists
    // were installed.
    mutable QList<QList<DuplicateGroup>> lists;
    QList<DuplicateGroup> run(const QUrl &, const ProgressSink &, const ScanControl &) const override { return lists.takeFirst(); }
};

// Builds a group whose member URLs, /p/<name>-<i>.jpg, are never created; size is the size of each
// member, e.g. group("B", 100, 3) gives /p/B-0.jpg to /p/B-2.jpg at 100 bytes each.
DuplicateGroup group(const QString &name, qint64 size, int members)
{
    QList<QUrl> urls;
    for (int i = 0; i < members; ++i)
        urls.append(QUrl::fromLocalFile(QStringLiteral("/p/%1-%2.jpg").arg(name).arg(i)));
    return DuplicateGroup::make(name, size, urls);
}

// A (100 bytes, 2 members), B (100, 3), C (50, 4), in that published order.
QList<DuplicateGroup> abc()
{
    return {group("A", 100, 2), group("B", 100, 3), group("C", 50, 4)};
}

// The row of each dataChanged() a spy caught; -1 for a change of more than one row or of
// other roles than the marks.
QList<int> changedRows(const QSignalSpy &spy)
{
    QList<int> rows;
    for (const QList<QVariant> &signal : spy) {
        // A signal counts as one row only when its first and last index are the same and its roles
        // are exactly MemberSelectionRole; a range, an empty role list (every role) or any other
        // role gives -1, so comparing against a list of rows also proves nothing else was
        // reported.
        const bool one = signal.at(0).toModelIndex() == signal.at(1).toModelIndex()
                && signal.at(2).value<QList<int>>() == QList<int>{ResultsModel::MemberSelectionRole};
        rows.append(one ? signal.at(0).toModelIndex().row() : -1);
    }
    return rows;
}

// The hash field serves as each group's name in these tests.
QStringList hashes(const QList<DuplicateGroup> &groups)
{
    QStringList names;
    for (const DuplicateGroup &g : groups)
        names.append(g.hash);
    return names;
}

} // namespace

class ResultsModelTest : public QObject
{
    Q_OBJECT

private:
    // Publishes each list in turn as a finished scan's result.
    static std::shared_ptr<ListScanner> install(AppViewModel &vm, QList<QList<DuplicateGroup>> lists)
    {
        auto scanner = std::make_shared<ListScanner>();
        scanner->lists = std::move(lists);
        // The factory ignores the ScanMode and hands out the same scanner each time, so the lists
        // are consumed in order across every startScanning.
        vm.setScannerFactory([scanner](ScanMode) { return scanner; });
        return scanner;
    }
    static bool publishNext(AppViewModel &vm)
    {
        vm.startScanning(QUrl::fromLocalFile(QStringLiteral("/p")));
        return QTest::qWaitFor([&] { return vm.stateKind() == AppState::Kind::Results; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // US English fixes the number grouping and decimal point, so the expected texts compare as
        // written.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        useTemporaryDataHome();
    }

    void sorts_data()
    {
        QTest::addColumn<SortOption>("option");
        QTest::addColumn<QStringList>("order");
        // sortedGroups keeps ties in published order. Largest first: A and B tie at 100, C at 50
        // comes last; smallest first puts C before the tied A, B; most copies gives C (4), B (3),
        // A (2); fewest copies the reverse.
        QTest::addRow("largest first, ties keep their order") << SortOption::LargestFirst << QStringList{"A", "B", "C"};
        QTest::addRow("smallest first") << SortOption::SmallestFirst << QStringList{"C", "A", "B"};
        QTest::addRow("most copies") << SortOption::MostCopies << QStringList{"C", "B", "A"};
        QTest::addRow("fewest copies") << SortOption::FewestCopies << QStringList{"A", "B", "C"};
    }
    void sorts()
    {
        QFETCH(SortOption, option);
        QFETCH(QStringList, order);
        QCOMPARE(hashes(sortedGroups(abc(), option)), order);
        // Ties keep the published order whatever it is: B before A when published so.
        const QList<DuplicateGroup> reversed = {group("B", 100, 2), group("A", 100, 2)};
        QCOMPARE(hashes(sortedGroups(reversed, option)), (QStringList{"B", "A"}));
    }

    void sortOptionTexts_data()
    {
        QTest::addColumn<QString>("text");
        // A row with -1 expects no option; any text that parses must print back identically, so
        // parsing and printing agree.
        QTest::addColumn<int>("option"); // -1: no option
        QTest::addRow("largest") << "Largest First" << int(SortOption::LargestFirst);
        QTest::addRow("smallest") << "Smallest First" << int(SortOption::SmallestFirst);
        QTest::addRow("most") << "Most Copies" << int(SortOption::MostCopies);
        QTest::addRow("fewest") << "Fewest Copies" << int(SortOption::FewestCopies);
        QTest::addRow("case matters") << "largest first" << -1;
        QTest::addRow("empty") << "" << -1;
    }
    void sortOptionTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, option);
        const std::optional<SortOption> parsed = sortOptionFromText(text);
        QCOMPARE(parsed ? int(*parsed) : -1, option);
        if (parsed)
            QCOMPARE(sortOptionText(*parsed), text);
    }

    void statistics_data()
    {
        QTest::addColumn<QList<DuplicateGroup>>("groups");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("savings");
        // Total counts every member, savings are size times members beyond the first: A, B, C give
        // 2+3+4 = 9 files and 100×1 + 100×2 + 50×3 = 450 bytes; a group of one adds its file and
        // 0×700 savings; 5,000,000,000 × 2 needs 64 bits.
        QTest::addRow("A, B, C") << abc() << qint64(9) << qint64(450);
        QTest::addRow("one member adds itself and no savings") << QList<DuplicateGroup>{group("A", 100, 2), group("solo", 700, 1)} << qint64(3) << qint64(100);
        QTest::addRow("empty") << QList<DuplicateGroup>{} << qint64(0) << qint64(0);
        QTest::addRow("sizes beyond 32 bits") << QList<DuplicateGroup>{group("big", 5'000'000'000, 3)} << qint64(3) << qint64(10'000'000'000);
    }
    void statistics()
    {
        QFETCH(QList<DuplicateGroup>, groups);
        QFETCH(qint64, total);
        QFETCH(qint64, savings);
        QCOMPARE(ResultsModel::totalDuplicates(groups), total);
        QCOMPARE(ResultsModel::potentialSavings(groups), savings);
    }

    void texts_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("copies");
        // sizeText uses decimal units with one decimal (1500 gives 1.5 kB, 2,000,000 gives 2.0
        // MB); copiesText never turns singular and never groups digits, even under US English.
        QTest::addRow("one is still plural") << qint64(1) << "1 bytes" << "1 copies";
        QTest::addRow("450") << qint64(450) << "450 bytes" << "450 copies";
        QTest::addRow("decimal kilo") << qint64(1500) << "1.5 kB" << "1500 copies";
        QTest::addRow("decimal mega") << qint64(2'000'000) << "2.0 MB" << "2000000 copies";
    }
    void texts()
    {
        QFETCH(qint64, number);
        QFETCH(QString, size);
        QFETCH(QString, copies);
        QCOMPARE(ResultsModel::sizeText(number), size);
        QCOMPARE(ResultsModel::copiesText(number), copies);
    }

    // The header's counts: every file of every group, and every copy beyond one per group.
    void countsText_data()
    {
        QTest::addColumn<QList<DuplicateGroup>>("groups");
        QTest::addColumn<QString>("text");
        // Files are all members and removable copies are files minus groups: 9 - 3 = 6; counts of
        // one take the singular here; a group of one adds a file and no copy, giving 3 files, 2
        // groups, 1 copy.
        QTest::addRow("A, B, C") << abc() << "9 files in 3 groups \u00b7 6 copies can be removed, keeping one of each";
        QTest::addRow("one pair") << QList<DuplicateGroup>{group("A", 100, 2)}
                                  << "2 files in 1 group \u00b7 1 copy can be removed, keeping one of each";
        QTest::addRow("a group of one after an undo") << QList<DuplicateGroup>{group("A", 100, 2), group("solo", 7, 1)}
                                                      << "3 files in 2 groups \u00b7 1 copy can be removed, keeping one of each";
        QTest::addRow("empty") << QList<DuplicateGroup>{} << "0 files in 0 groups \u00b7 0 copies can be removed, keeping one of each";
    }
    void countsText()
    {
        QFETCH(QList<DuplicateGroup>, groups);
        QFETCH(QString, text);
        QCOMPARE(ResultsModel::countsText(groups), text);
    }

    void likenessWords_data()
    {
        QTest::addColumn<float>("distance");
        QTest::addColumn<int>("likeness");
        QTest::addColumn<QString>("word");
        // t is the threshold handed to likenessOf. Up to t/8 = 0.055 is near-identical and just
        // above it an edited copy; 0.16 is still an edited copy while t × 0.56 ≈ 0.246 is a
        // look-alike, up to t itself; negative and NaN distances are Unknown, with no word.
        const float t = 0.44f;
        QTest::addRow("the same print") << 0.0f << int(Likeness::NearIdentical) << "Near-identical";
        QTest::addRow("an eighth of the threshold") << t / 8 << int(Likeness::NearIdentical) << "Near-identical";
        QTest::addRow("just past an eighth") << t / 8 + 0.001f << int(Likeness::EditedCopy) << "Edited copy";
        QTest::addRow("a crop") << 0.16f << int(Likeness::EditedCopy) << "Edited copy";
        QTest::addRow("just past half") << t * 0.56f << int(Likeness::LookAlike) << "Look-alike";
        QTest::addRow("at the threshold") << t << int(Likeness::LookAlike) << "Look-alike";
        QTest::addRow("unknown") << -1.0f << int(Likeness::Unknown) << "";
        QTest::addRow("not a number") << float(NAN) << int(Likeness::Unknown) << "";
    }
    void likenessWords()
    {
        QFETCH(float, distance);
        QFETCH(int, likeness);
        QFETCH(QString, word);
        QCOMPARE(int(likenessOf(distance, 0.44f)), likeness);
        QCOMPARE(likenessText(Likeness(likeness)), word);
        // A description exists exactly when a word does.
        QCOMPARE(likenessDescription(Likeness(likeness)).isEmpty(), word.isEmpty());
    }

    void sizeRanges_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QString>("text");
        // Equal sizes print once; a range prints smallest to largest with an en dash whatever the
        // input order; sizes whose texts match (1,500,000 and 1,520,000 both print 1.5 MB) print
        // once; no sizes give an empty text.
        QTest::addRow("alike") << QList<qint64>{1500, 1500} << "1.5 kB";
        QTest::addRow("a range, in any order") << QList<qint64>{3'400'000, 1'200'000, 2'000'000} << "1.2 MB \u2013 3.4 MB";
        QTest::addRow("sizes that print alike") << QList<qint64>{1'500'000, 1'520'000} << "1.5 MB";
        QTest::addRow("none") << QList<qint64>{} << "";
    }
    void sizeRanges()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QString, text);
        QCOMPARE(ResultsModel::sizeRangeText(sizes), text);
    }

    // A look-alike group says how alike its members are, and its size line is its members'
    // sizes (never their average as if it were a size); each card has its dimensions and size.
    // Words and sizes follow the members as a deletion takes one away.
    void lookAlikeGroups()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("share"))));
        // Restores the shared data home on any exit from the test, a failed check included.
        const auto restore = qScopeGuard([] { useTemporaryDataHome(); });
        QList<QUrl> urls;
        for (int i = 0; i < 3; ++i) {
            const QString file = QStringLiteral("photos/%1.jpg").arg(i);
            QVERIFY(fixtures::writeFile(home.path(), file, QByteArray(10, 'x')));
            urls.append(QUrl::fromLocalFile(home.filePath(file)));
        }
        DuplicateGroup similar = DuplicateGroup::make(QStringLiteral("SIMILAR-1"), 2'000'000, urls);
        // The row's word follows the farthest member: 0.2 gives Edited copy, and once that member
        // is deleted, 0.02 gives Near-identical.
        similar.distances = {0.0f, 0.02f, 0.2f};
        AppViewModel vm;
        // Every facts read blocks on the gate, so the rows can be checked before any size is
        // known.
        QSemaphore gate;
        const QHash<QUrl, qint64> sizes{{urls[0], 1'000'000}, {urls[1], 2'000'000}, {urls[2], 3'000'000}};
        // Only the facts reader gives per-member sizes; the group's own 2,000,000 is what the row
        // shows before they arrive.
        vm.keeperSuggestions()->setFactsReader([&](const QUrl &url) {
            gate.acquire();
            KeeperFacts f;
            f.url = url;
            f.fileSize = sizes.value(url);
            f.dimensions = QSize(4032, 3024);
            f.pixels = 4032 * 3024;
            return f;
        });
        install(vm, {{similar, group("E", 100, 2)}});
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setViewModel(&vm);
        QVERIFY(publishNext(vm));
        const QModelIndex row = model.index(0);
        QCOMPARE(row.data(ResultsModel::HashRole).toString(), QStringLiteral("SIMILAR-1"));
        QCOMPARE(row.data(ResultsModel::LikenessRole).toString(), QStringLiteral("Edited copy"));
        QVERIFY(!row.data(ResultsModel::LikenessDescriptionRole).toString().isEmpty());
        // Until the sizes are read, the line says it is an average.
        QCOMPARE(row.data(ResultsModel::SizeTextRole).toString(), QStringLiteral("2.0 MB on average"));
        // One empty detail per member until the facts are read.
        QCOMPARE(row.data(ResultsModel::MemberDetailsRole).toStringList(), (QStringList{"", "", ""}));
        // Five permits, one for each member of the two groups (3 + 2).
        gate.release(5);
        QTRY_VERIFY(model.suggestionsReady());
        QCOMPARE(row.data(ResultsModel::SizeTextRole).toString(), QStringLiteral("1.0 MB \u2013 3.0 MB"));
        // A card's detail is width × height · size, here for the 3,000,000-byte member.
        QCOMPARE(row.data(ResultsModel::MemberDetailsRole).toStringList().at(2), QStringLiteral("4032 \u00d7 3024 \u00b7 3.0 MB"));
        // Byte-identical copies: no word, and the group's size is every copy's size.
        QCOMPARE(model.index(1).data(ResultsModel::LikenessRole).toString(), QString());
        QCOMPARE(model.index(1).data(ResultsModel::SizeTextRole).toString(), QStringLiteral("100 bytes"));

        // The farthest member goes: what is left is near-identical, and smaller.
        model.deleteFile(0, urls[2]);
        QTRY_COMPARE(model.groups().at(0).fileURLs.size(), 2);
        QVERIFY(!vm.hasError());
        QCOMPARE(model.index(0).data(ResultsModel::LikenessRole).toString(), QStringLiteral("Near-identical"));
        QCOMPARE(model.index(0).data(ResultsModel::SizeTextRole).toString(), QStringLiteral("1.0 MB \u2013 2.0 MB"));
    }

    // The preview's line: the folder of the file shown, its dimensions and size.
    void previewDetails()
    {
        // Every file reads as 40 × 30 and 1500 bytes, so the preview line is the folder /p then 40
        // × 30 · 1.5 kB.
        AppViewModel vm;
        vm.keeperSuggestions()->setFactsReader([](const QUrl &url) {
            KeeperFacts f;
            f.url = url;
            f.fileSize = 1500;
            f.dimensions = QSize(40, 30);
            return f;
        });
        install(vm, {abc()});
        ResultsModel model;
        model.setViewModel(&vm);
        QVERIFY(publishNext(vm));
        QTRY_VERIFY(model.suggestionsReady());
        QSignalSpy changed(&model, &ResultsModel::previewDetailsChanged);
        QCOMPARE(model.previewDetails(), QString());
        model.togglePreview(2, model.groups().at(2).fileURLs.at(1));
        QVERIFY(changed.count() >= 1);
        QCOMPARE(model.previewDetails(), QStringLiteral("/p \u00b7 40 \u00d7 30 \u00b7 1.5 kB"));
        // Dismissing the preview clears the line.
        vm.quickLookCoordinator()->dismiss();
        QCOMPARE(model.previewDetails(), QString());
    }

    void followsThePublishedList()
    {
        AppViewModel vm;
        // Three scans: all three groups, then one without B, then none.
        install(vm, {abc(), {group("A", 100, 2), group("C", 50, 4)}, {}});
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setViewModel(&vm);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.isEmpty());

        QSignalSpy statistics(&model, &ResultsModel::statisticsChanged);
        QVERIFY(publishNext(vm));
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(statistics.count() >= 1);
        QCOMPARE(model.groupCount(), 3);
        QCOMPARE(model.totalDuplicates(), 9);
        QCOMPARE(model.potentialSavingsText(), QStringLiteral("450 bytes"));
        const QModelIndex first = model.index(0);
        QCOMPARE(first.data(ResultsModel::HashRole).toString(), QStringLiteral("A"));
        QCOMPARE(first.data(ResultsModel::CopiesTextRole).toString(), QStringLiteral("2 copies"));
        QCOMPARE(first.data(ResultsModel::SizeTextRole).toString(), QStringLiteral("100 bytes"));
        QCOMPARE(first.data(ResultsModel::FileUrlsRole).value<QList<QUrl>>().size(), 2);

        // The user's order survives a new list published while results are shown; a group
        // that vanished is removed as one row, so the list keeps its place.
        model.setSortIndex(int(SortOption::MostCopies));
        // Most copies orders C (4), B (3), A (2).
        QCOMPARE(hashes(model.groups()), (QStringList{"C", "B", "A"}));
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QVERIFY(publishNext(vm));
        QCOMPARE(model.sortOption(), SortOption::MostCopies);
        QCOMPARE(hashes(model.groups()), (QStringList{"C", "A"}));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(reset.count(), 0);
        // With B gone the savings are A's 100×1 plus C's 50×3 = 250.
        QCOMPARE(model.potentialSavings(), 250);

        // An empty list: the screen shows its empty state.
        QVERIFY(publishNext(vm));
        QVERIFY(model.isEmpty());
        QCOMPARE(model.totalDuplicates(), 0);
    }

    // Each row names its suggested keeper and the reason once the facts are in; until then the
    // roles are empty and Select Suggested is not ready.
    void suggestionRoles()
    {
        // Only B-1 is larger (10 bytes against 1), so only group B's keeper is told apart by size.
        AppViewModel vm;
        QSemaphore gate;
        vm.keeperSuggestions()->setFactsReader([&](const QUrl &url) {
            gate.acquire();
            KeeperFacts f;
            f.url = url;
            f.fileSize = url.fileName().startsWith(QLatin1String("B-1")) ? 10 : 1;
            return f;
        });
        install(vm, {abc()});
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setViewModel(&vm);
        QVERIFY(publishNext(vm));
        QVERIFY(!model.suggestionsReady());
        QCOMPARE(model.index(0).data(ResultsModel::SuggestedKeepRole).toUrl(), QUrl());
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Nine permits, one for each of the 2 + 3 + 4 members.
        gate.release(9);
        QTRY_VERIFY(model.suggestionsReady());
        QVERIFY(!changed.isEmpty());
        // Each dataChanged from the suggestions names exactly these six roles and no others.
        for (const QList<QVariant> &signal : std::as_const(changed))
            QCOMPARE(signal.at(2).value<QList<int>>(), (QList<int>{ResultsModel::SuggestedKeepRole, ResultsModel::SuggestedReasonRole,
                                                                   ResultsModel::MemberDetailsRole, ResultsModel::SizeTextRole,
                                                                   ResultsModel::MemberDamageRole, ResultsModel::MemberReferenceRole}));
        // Largest first: A, B, C. Nothing but B's size tells members apart.
        QCOMPARE(model.index(0).data(ResultsModel::SuggestedKeepRole).toUrl(), QUrl::fromLocalFile("/p/A-0.jpg"));
        // In A every fact is equal, and the first member is chosen with the shortest path given as
        // the reason.
        QCOMPARE(model.index(0).data(ResultsModel::SuggestedReasonRole).toString(), QStringLiteral("Best copy · shortest path"));
        QCOMPARE(model.index(1).data(ResultsModel::SuggestedKeepRole).toUrl(), QUrl::fromLocalFile("/p/B-1.jpg"));
        QCOMPARE(model.index(1).data(ResultsModel::SuggestedReasonRole).toString(), QStringLiteral("Best copy · largest file (10 bytes)"));

        model.selectSuggested();
        // Select Suggested marks every member but each group's keeper: 1 + 2 + 3 = 6.
        QCOMPARE(vm.selectedCount(), 1 + 2 + 3);
        QVERIFY(!vm.isSelected(QUrl::fromLocalFile("/p/B-1.jpg")));
    }

    // A member whose decode reported damage: the row says why, per member, and the suggestion
    // passes it over.
    void damageRole()
    {
        AppViewModel vm;
        const QString reason = QStringLiteral("Corrupt JPEG data: premature end of data segment");
        vm.keeperSuggestions()->setFactsReader([&](const QUrl &url) {
            KeeperFacts f;
            f.url = url;
            f.fileSize = 1;
            // Only A-0 reports damage, so its group's suggestion goes to A-1, the only undamaged
            // member.
            if (url.fileName().startsWith(QLatin1String("A-0")))
                f.damage = reason;
            return f;
        });
        install(vm, {abc()});
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setViewModel(&vm);
        QVERIFY(publishNext(vm));
        QTRY_VERIFY(model.suggestionsReady());
        QCOMPARE(model.index(0).data(ResultsModel::MemberDamageRole).toStringList(), (QStringList{reason, QString()}));
        QCOMPARE(model.index(0).data(ResultsModel::SuggestedKeepRole).toUrl(), QUrl::fromLocalFile("/p/A-1.jpg"));
        QCOMPARE(model.index(0).data(ResultsModel::SuggestedReasonRole).toString(), QStringLiteral("Best copy · the only undamaged copy"));
        QCOMPARE(model.index(1).data(ResultsModel::MemberDamageRole).toStringList(), (QStringList{QString(), QString(), QString()}));
    }

    void rowsComeBackInTheirPlace()
    {
        AppViewModel vm;
        // The second list adds B (200) between A and C, and C gains a third member.
        install(vm, {{group("A", 300, 2), group("C", 100, 2)}, {group("A", 300, 2), group("B", 200, 2), group("C", 100, 3)}});
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setViewModel(&vm);
        QVERIFY(publishNext(vm));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(publishNext(vm));
        QCOMPARE(hashes(model.groups()), (QStringList{"A", "B", "C"}));
        QCOMPARE(inserted.count(), 1);
        // B arrives as a single row inserted at row 1, not as a reset.
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        // Rows updated in place; the suggestions, read meanwhile, report their own roles.
        const auto wholeRow = [](const QList<QVariant> &signal) { return signal.at(2).value<QList<int>>().isEmpty(); };
        // Exactly two whole-row changes, A and C updated in place; the other changes come from
        // suggestions and name their own roles.
        QCOMPARE(std::count_if(changed.cbegin(), changed.cend(), wholeRow), 2);
        QCOMPARE(model.index(2).data(ResultsModel::MemberCountRole).toInt(), 3);
    }

    // A change of the selection reaches the rows whose members it marks or unmarks, and only
    // those, in the display order of the moment; clearing tells each touched row once.
    void selectionReachesOnlyTheRowsItTouches()
    {
        AppViewModel vm;
        install(vm, {abc()});
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setViewModel(&vm);
        QVERIFY(publishNext(vm));
        const auto marks = [&](int row) { return model.index(row).data(ResultsModel::MemberSelectionRole).toList(); };
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // Marking B's second member reaches row 1 alone.
        vm.toggleSelection(model.groups().at(1).fileURLs.at(1)); // B
        QCOMPARE(changedRows(changed), QList<int>{1});
        QCOMPARE(marks(1), (QVariantList{false, true, false}));
        QCOMPARE(marks(0), (QVariantList{false, false}));

        // After a new order the rows are found where they are now: C, B, A.
        model.setSortIndex(int(SortOption::MostCopies));
        changed.clear();
        // After the reorder C is row 0; marking all but its first member reports row 0 only.
        model.selectAllDuplicates(0); // C
        QVERIFY(!changed.isEmpty());
        const QList<int> selectAllRows = changedRows(changed);
        QVERIFY(std::all_of(selectAllRows.begin(), selectAllRows.end(), [](int row) { return row == 0; }));
        QCOMPARE(marks(0), (QVariantList{false, true, true, true}));
        // A is now found at row 2.
        vm.toggleSelection(model.groups().at(2).fileURLs.at(0)); // A
        QCOMPARE(changedRows(changed).last(), 2);

        changed.clear();
        model.clearSelection();
        QList<int> rows = changedRows(changed);
        std::sort(rows.begin(), rows.end());
        // Each of the three rows is told once, in whatever order.
        QCOMPARE(rows, (QList<int>{0, 1, 2}));
        for (int row = 0; row < 3; ++row)
            QVERIFY(!marks(row).contains(true));
    }

    // "Select Suggested" marks file after file; the rows and the count hear of it once, and a
    // single mark after it reaches its own row only, with every row's marks as the selection.
    void bulkMarkingReachesEachRowOnce()
    {
        AppViewModel vm;
        install(vm, {abc()});
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setViewModel(&vm);
        QVERIFY(publishNext(vm));
        QTRY_VERIFY(model.suggestionsReady());
        // Compares each row's marks with the view model's selection, member by member.
        const auto marksMatch = [&] {
            for (int row = 0; row < model.rowCount(); ++row) {
                const QVariantList marks = model.index(row).data(ResultsModel::MemberSelectionRole).toList();
                const QList<QUrl> members = model.groups().at(row).fileURLs;
                for (qsizetype m = 0; m < members.size(); ++m) {
                    if (marks.value(m).toBool() != vm.isSelected(members.at(m)))
                        return false;
                }
            }
            return true;
        };
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy counted(&model, &ResultsModel::selectedCountChanged);

        model.selectSuggested();
        QCOMPARE(vm.selectedCount(), 1 + 2 + 3);
        QList<int> rows = changedRows(changed);
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, (QList<int>{0, 1, 2}));
        // The count is reported once for the whole bulk mark.
        QCOMPARE(counted.count(), 1);
        QVERIFY(marksMatch());

        // First pass unmarks row 2's last member, which Select Suggested marked, the second marks
        // it again; each reaches row 2 alone and adds one count change, three in all.
        for (const bool marked : {false, true}) {
            changed.clear();
            const QUrl member = model.groups().at(2).fileURLs.last();
            QVERIFY(vm.isSelected(member) != marked);
            vm.toggleSelection(member);
            QCOMPARE(changedRows(changed), QList<int>{2});
            QVERIFY(marksMatch());
        }
        QCOMPARE(counted.count(), 3);

        // A change of many files at once (the whole selection cleared) is followed as a whole.
        changed.clear();
        model.clearSelection();
        rows = changedRows(changed);
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, (QList<int>{0, 1, 2}));
        QVERIFY(marksMatch());
        // Clearing the whole selection adds one count change: four in all.
        QCOMPARE(counted.count(), 4);
    }

    void previewOfARowOpensAtTheChosenMember()
    {
        AppViewModel vm;
        install(vm, {abc()});
        ResultsModel model;
        model.setViewModel(&vm);
        QVERIFY(publishNext(vm));
        QuickLookCoordinator *coordinator = vm.quickLookCoordinator();
        QVERIFY(coordinator);
        // Largest first puts C, with its 4 members, at row 2.
        const QList<QUrl> members = model.groups().at(2).fileURLs; // C, 4 members

        // The panel opens on the group's members at the chosen member's position.
        model.togglePreview(2, members.at(2));
        QVERIFY(coordinator->isPanelVisible());
        QCOMPARE(coordinator->previewURLs(), members);
        QCOMPARE(coordinator->panelIndex(), 2);
        // Any card's preview while the window is open closes it.
        model.togglePreview(0, model.groups().at(0).fileURLs.at(0));
        QVERIFY(!coordinator->isPanelVisible());
        // A URL that is not a member opens on the first.
        model.togglePreview(2, QUrl::fromLocalFile(QStringLiteral("/elsewhere.jpg")));
        QCOMPARE(coordinator->panelIndex(), 0);
        coordinator->dismiss();

        // Nothing selected: the space bar does nothing.
        model.toggleSelectionPreview();
        QVERIFY(!coordinator->isPanelVisible());
        // Rows outside the list are ignored.
        model.togglePreview(7, members.at(0));
        model.selectAllDuplicates(-1);
        QVERIFY(!coordinator->isPanelVisible());
    }

    void rowActionsReachTheirGroup()
    {
        // Real files, so that a deletion really goes to a Trash of the test's own.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("share"))));
        QList<DuplicateGroup> groups;
        // small has 2 members of 10 bytes, big 3 of 99.
        for (const auto &[name, size, members] : {std::tuple{"small", 10, 2}, std::tuple{"big", 99, 3}}) {
            QList<QUrl> urls;
            for (int i = 0; i < members; ++i) {
                const QString file = QStringLiteral("photos/%1-%2.jpg").arg(QLatin1String(name)).arg(i);
                QVERIFY(fixtures::writeFile(home.path(), file, QByteArray(size, 'x')));
                urls.append(QUrl::fromLocalFile(home.filePath(file)));
            }
            groups.append(DuplicateGroup::make(QLatin1String(name), size, urls));
        }
        AppViewModel vm;
        install(vm, {groups});
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setViewModel(&vm);
        QVERIFY(publishNext(vm));
        // Largest first: row 0 is "big", though the scan published it second.
        const QList<QUrl> big = model.groups().at(0).fileURLs;
        const QList<QUrl> small = model.groups().at(1).fileURLs;

        QSignalSpy count(&model, &ResultsModel::selectedCountChanged);
        // Marks every member of big but its first.
        model.selectAllDuplicates(0);
        QCOMPARE(vm.selectedFiles(), (QSet<QUrl>{big.at(1), big.at(2)}));
        QCOMPARE(model.selectedCount(), 2);
        QVERIFY(count.count() >= 1);

        // keepOnly marks every other member of small, here small[0], and adds to the marks already
        // made.
        model.keepOnly(1, small.at(1));
        QCOMPARE(vm.selectedFiles(), (QSet<QUrl>{big.at(1), big.at(2), small.at(0)}));

        // The space bar previews the selection in the set's own order, starting at its first.
        QuickLookCoordinator *coordinator = vm.quickLookCoordinator();
        model.toggleSelectionPreview();
        QVERIFY(coordinator->isPanelVisible());
        // The list previewed is selectedFileList, in the selection's own order.
        QCOMPARE(coordinator->previewURLs(), vm.selectedFileList());
        QCOMPARE(coordinator->panelIndex(), 0);
        model.toggleSelectionPreview();
        QVERIFY(!coordinator->isPanelVisible());

        model.clearSelection();
        QVERIFY(vm.selectedFiles().isEmpty());
        QCOMPARE(model.selectedCount(), 0);

        // Trash on the second card of the big group: that group keeps two members, in place.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Deleting big[1] keeps big as row 0 with its other two members and no reset.
        model.deleteFile(0, big.at(1));
        QTRY_VERIFY(!vm.isBusy());
        QVERIFY(!vm.hasError());
        QVERIFY(!QFileInfo::exists(big.at(1).toLocalFile()));
        QCOMPARE(model.groups().at(0).fileURLs, (QList<QUrl>{big.at(0), big.at(2)}));
        QCOMPARE(model.groups().at(1).fileURLs, small);
        QCOMPARE(reset.count(), 0);
        // Restores the shared data home that initTestCase set.
        useTemporaryDataHome();
    }
};

QTEST_GUILESS_MAIN(ResultsModelTest)
#include "tst_resultsmodel.moc"
