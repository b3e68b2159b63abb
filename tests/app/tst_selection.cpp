/*
 * Exercises how AppViewModel marks files for removal: single toggles, keeping one member of a
 * duplicate group, marking all but a group's first member, and marking every member except the
 * keeper that KeeperSuggestions proposes. Files are local URLs under /photos, and the signal spies
 * show that each file whose mark changes raises one selectedFilesChanged. For the suggestion
 * tests, a facts reader takes a file's pixel count from the last character of its name. A
 * FixedScanner then drives a scan to the results screen, and the test waits until the suggestions
 * are ready.
 */
#include "appviewmodel.h"
#include "keepersuggestions.h"
#include "resultsmodel.h"
#include "../support/fixedscanner.h"

#include "../support/datahome.h"
#include <QJSEngine>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

namespace {

// Builds a local file URL under /photos, so u("a") and the names given to urls() and select()
// refer to the same file.
QUrl u(const char *name)
{
    return QUrl::fromLocalFile(QStringLiteral("/photos/") + QLatin1String(name));
}

QSet<QUrl> urls(const QStringList &names)
{
    QSet<QUrl> set;
    for (const QString &name : names)
        set.insert(u(name.toLatin1().constData()));
    return set;
}

DuplicateGroup abc()
{
    return DuplicateGroup::make(QStringLiteral("h"), 3, {u("a"), u("b"), u("c")});
}

// Each name is toggled rather than set, so a name listed twice would end up unmarked.
void select(AppViewModel &vm, const QStringList &names)
{
    for (const QString &name : names)
        vm.toggleSelection(u(name.toLatin1().constData()));
}

// Facts by name: "a9" has 9 pixels, so the member named with the highest digit is kept.
KeeperFacts facts(const QUrl &url)
{
    KeeperFacts f;
    f.url = url;
    // The last character becomes the pixel count: "a9" gives 9, while a name with no trailing
    // digit, such as "b", gives 0 because toInt fails.
    f.pixels = url.fileName().right(1).toInt();
    return f;
}

// The view model on the results screen with these groups and their suggestions read.
bool showWithSuggestions(AppViewModel &vm, const QList<DuplicateGroup> &groups)
{
    // Set before the scan starts, so the suggestions for the scanned groups are read through this
    // reader.
    vm.keeperSuggestions()->setFactsReader(facts);
    auto scanner = std::make_shared<FixedScanner>(groups);
    // The factory ignores the scan mode and hands out the one fixed scanner.
    vm.setScannerFactory([scanner](ScanMode) { return scanner; });
    vm.startScanning(QUrl::fromLocalFile(QStringLiteral("/photos")));
    // Returns false if the results screen and ready suggestions do not both appear within 5000 ms;
    // callers check it with QVERIFY.
    return QTest::qWaitFor([&] { return vm.state().isResults() && vm.keeperSuggestions()->isReady(); }, 5000);
}

} // namespace

class SelectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { useTemporaryDataHome(); }
    void selectSuggested_data();
    void selectSuggested();
    void selectSuggestedWaitsForItsFacts();

    void toggleTwiceRestores()
    {
        AppViewModel vm;
        select(vm, {QStringLiteral("x")});
        // The spy is created after "x" is marked, so it counts only the two toggles of "a".
        QSignalSpy changed(&vm, &AppViewModel::selectedFilesChanged);
        vm.toggleSelection(u("a"));
        QCOMPARE(vm.selectedFiles(), urls({QStringLiteral("x"), QStringLiteral("a")}));
        QVERIFY(vm.isSelected(u("a")));
        vm.toggleSelection(u("a"));
        QCOMPARE(vm.selectedFiles(), urls({QStringLiteral("x")}));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(vm.selectedCount(), 1);
    }

    void twoSpellingsAreTwoElements()
    {
        AppViewModel vm;
        const QUrl plain = QUrl::fromLocalFile(QStringLiteral("/photos/a.jpg"));
        // The doubled slash makes a QUrl that does not compare equal to plain, so the selection
        // keeps both and does not normalise paths.
        const QUrl spelled(QStringLiteral("file:///photos//a.jpg"));
        vm.toggleSelection(plain);
        vm.toggleSelection(spelled);
        QCOMPARE(vm.selectedCount(), 2);
        vm.toggleSelection(spelled);
        QCOMPARE(vm.selectedFiles(), QSet<QUrl>{plain});
    }

    void keepOnly_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("notifications");
        // Unmarking a and marking b and c are three changes.
        QTest::addRow("kept file was the only mark") << QStringList{"a"} << "a" << QStringList{"b", "c"} << 3;
        QTest::addRow("nothing marked") << QStringList{} << "b" << QStringList{"a", "c"} << 2;
        // Only a is newly marked; c was already marked and x lies outside the group, so one
        // change.
        QTest::addRow("marks outside the group stay") << QStringList{"x", "c"} << "b" << QStringList{"a", "c", "x"} << 1;
        // z is not a member, yet it is unmarked along with a, b and c being marked: four changes.
        QTest::addRow("kept file not a member") << QStringList{"z"} << "z" << QStringList{"a", "b", "c"} << 4;
    }

    void keepOnly()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, keep);
        QFETCH(QStringList, after);
        QFETCH(int, notifications);
        AppViewModel vm;
        select(vm, before);
        QSignalSpy changed(&vm, &AppViewModel::selectedFilesChanged);
        vm.keepOnly(u(keep.toLatin1().constData()), abc());
        QCOMPARE(vm.selectedFiles(), urls(after));
        QCOMPARE(changed.size(), notifications);
    }

    void keepOnlyAgainMovesTheKeptFile()
    {
        AppViewModel vm;
        vm.keepOnly(u("a"), abc());
        // Keeping c unmarks c and marks a, while b stays marked from the first call.
        vm.keepOnly(u("c"), abc());
        QCOMPARE(vm.selectedFiles(), urls({QStringLiteral("a"), QStringLiteral("b")}));
    }

    void selectAllDuplicates_data()
    {
        QTest::addColumn<QList<QUrl>>("members");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addRow("marks all but the first") << QList<QUrl>{u("a"), u("b"), u("c")} << QStringList{} << QStringList{"b", "c"};
        // The first member's existing mark is left alone rather than removed.
        QTest::addRow("a marked first member stays marked") << QList<QUrl>{u("a"), u("b"), u("c")} << QStringList{"a"} << QStringList{"a", "b", "c"};
        QTest::addRow("one member does nothing") << QList<QUrl>{u("a")} << QStringList{} << QStringList{};
        // Marking goes by position: the second entry is marked even though it equals the first.
        QTest::addRow("a URL twice in the group") << QList<QUrl>{u("a"), u("a")} << QStringList{} << QStringList{"a"};
    }

    void selectAllDuplicates()
    {
        QFETCH(QList<QUrl>, members);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        AppViewModel vm;
        select(vm, before);
        vm.selectAllDuplicates(DuplicateGroup::make(QStringLiteral("h"), 1, members));
        QCOMPARE(vm.selectedFiles(), urls(after));
    }

    void aMarkIsSharedByEveryGroupHoldingTheURL()
    {
        AppViewModel vm;
        const DuplicateGroup first = abc();
        const DuplicateGroup second = DuplicateGroup::make(QStringLiteral("k"), 3, {u("d"), u("b")});
        // Marks b, the second member; d, as the first member, stays unmarked.
        vm.selectAllDuplicates(second);
        vm.keepOnly(u("b"), first);
        // Keeping b in the first group also unmarks it where the second group shows it.
        QCOMPARE(vm.selectedFiles(), urls({QStringLiteral("a"), QStringLiteral("c")}));
    }

    void screensCanPassAGroupTheyWereGiven()
    {
        // The screens get groups as opaque values from their models and hand them back.
        AppViewModel vm;
        QJSEngine engine;
        // Without C++ ownership the engine could delete the parentless, stack-allocated view model
        // when its wrapper is collected.
        QJSEngine::setObjectOwnership(&vm, QJSEngine::CppOwnership);
        engine.globalObject().setProperty(QStringLiteral("vm"), engine.newQObject(&vm));
        // The group is wrapped in a QVariant, so the script receives it as an opaque value.
        engine.globalObject().setProperty(QStringLiteral("group"), engine.toScriptValue(QVariant::fromValue(abc())));
        engine.globalObject().setProperty(QStringLiteral("b"), engine.toScriptValue(u("b")));
        // keepOnly marks a and c; selectAllDuplicates then adds b and c while leaving a's mark in
        // place, giving a, b and c.
        const QJSValue result = engine.evaluate(QStringLiteral("vm.keepOnly(b, group); vm.selectAllDuplicates(group)"));
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        QCOMPARE(vm.selectedFiles(), urls({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    }
};

void SelectionTest::selectSuggested_data()
{
    QTest::addColumn<QStringList>("markedBefore");
    QTest::addColumn<QStringList>("markedAfter");
    QTest::addColumn<int>("changes");
    // Groups: a1 b9 c2 | d3 e1 | f5 b9 (b9 is in two groups and the keeper of both).
    QTest::addRow("nothing marked") << QStringList{} << QStringList{"a1", "c2", "e1", "f5"} << 4;
    // The keeper d3 is unmarked as well as the four others being marked, giving five changes.
    QTest::addRow("a keeper's mark is taken off") << QStringList{"d3"} << QStringList{"a1", "c2", "e1", "f5"} << 5;
    // a1 was already marked and x is outside every group, so only c2, e1 and f5 change.
    QTest::addRow("marks outside the groups stay") << QStringList{"x", "a1"} << QStringList{"x", "a1", "c2", "e1", "f5"} << 3;
}

void SelectionTest::selectSuggested()
{
    QFETCH(QStringList, markedBefore);
    QFETCH(QStringList, markedAfter);
    QFETCH(int, changes);
    AppViewModel vm;
    // b9 has the most pixels in both groups that hold it, so it is kept in both groups.
    const QList<DuplicateGroup> groups{DuplicateGroup::make("1", 1, {u("a1"), u("b9"), u("c2")}),
                                       DuplicateGroup::make("2", 1, {u("d3"), u("e1")}),
                                       DuplicateGroup::make("3", 1, {u("f5"), u("b9")})};
    QVERIFY(showWithSuggestions(vm, groups));
    select(vm, markedBefore);
    QSignalSpy changed(&vm, &AppViewModel::selectedFilesChanged);
    vm.selectSuggested();
    QCOMPARE(vm.selectedFiles(), urls(markedAfter));
    QCOMPARE(changed.size(), changes); // one change per file touched

    // Clear Selection takes every mark off, one change per file as for any selection.
    ResultsModel results;
    // The results model acts on this view model's selection.
    results.setViewModel(&vm);
    // Cleared so the count below covers only clearSelection.
    changed.clear();
    results.clearSelection();
    QVERIFY(vm.selectedFiles().isEmpty());
    // In the third row, five marks (x, a1, c2, e1, f5) give five changes.
    QCOMPARE(changed.size(), markedAfter.size());
}

// Outside the results, or before a group's suggestion is known, nothing is marked.
void SelectionTest::selectSuggestedWaitsForItsFacts()
{
    AppViewModel vm;
    // No scan has run yet, so there are no groups or suggestions and nothing is marked.
    vm.selectSuggested();
    QVERIFY(vm.selectedFiles().isEmpty());

    // The semaphore starts with no permits, so each facts read waits here until the gate is
    // released.
    QSemaphore gate;
    vm.keeperSuggestions()->setFactsReader([&](const QUrl &url) {
        gate.acquire();
        return facts(url);
    });
    auto scanner = std::make_shared<FixedScanner>(QList<DuplicateGroup>{abc()});
    vm.setScannerFactory([scanner](ScanMode) { return scanner; });
    vm.startScanning(QUrl::fromLocalFile(QStringLiteral("/photos")));
    QTRY_VERIFY(vm.state().isResults());
    vm.selectSuggested();
    QVERIFY(vm.selectedFiles().isEmpty());
    // One permit for each of the three members of abc.
    gate.release(3);
    QTRY_VERIFY(vm.keeperSuggestions()->isReady());
    vm.selectSuggested();
    // None of a, b or c ends in a digit, so each has 0 pixels.
    QCOMPARE(vm.selectedFiles(), urls({QStringLiteral("b"), QStringLiteral("c")})); // all tied: the first is kept
}

// Runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(SelectionTest)
#include "tst_selection.moc"
