#include "appviewmodel.h"

#include <QSignalSpy>
#include <QTest>

namespace {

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

void select(AppViewModel &vm, const QStringList &names)
{
    for (const QString &name : names)
        vm.toggleSelection(u(name.toLatin1().constData()));
}

} // namespace

class SelectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toggleTwiceRestores()
    {
        AppViewModel vm;
        select(vm, {QStringLiteral("x")});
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
        QTest::addRow("kept file was the only mark") << QStringList{"a"} << "a" << QStringList{"b", "c"} << 3;
        QTest::addRow("nothing marked") << QStringList{} << "b" << QStringList{"a", "c"} << 2;
        QTest::addRow("marks outside the group stay") << QStringList{"x", "c"} << "b" << QStringList{"a", "c", "x"} << 1;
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
        vm.keepOnly(u("c"), abc());
        QCOMPARE(vm.selectedFiles(), urls({QStringLiteral("a"), QStringLiteral("b")}));
    }

    void selectAllDuplicates_data()
    {
        QTest::addColumn<QList<QUrl>>("members");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addRow("marks all but the first") << QList<QUrl>{u("a"), u("b"), u("c")} << QStringList{} << QStringList{"b", "c"};
        QTest::addRow("a marked first member stays marked") << QList<QUrl>{u("a"), u("b"), u("c")} << QStringList{"a"} << QStringList{"a", "b", "c"};
        QTest::addRow("one member does nothing") << QList<QUrl>{u("a")} << QStringList{} << QStringList{};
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
        vm.selectAllDuplicates(second);
        vm.keepOnly(u("b"), first);
        // Keeping b in the first group also unmarks it where the second group shows it.
        QCOMPARE(vm.selectedFiles(), urls({QStringLiteral("a"), QStringLiteral("c")}));
    }
};

QTEST_GUILESS_MAIN(SelectionTest)
#include "tst_selection.moc"
