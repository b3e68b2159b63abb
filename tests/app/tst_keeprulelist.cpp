// The keep rules as the sheet edits them: the edits, the words for each rule, and what is saved
// and read back.
#include "appviewmodel.h"
#include "keeprulelist.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QStringList names(const KeepRules &rules)
{
    return keepRuleNames(rules);
}

// One step of an edit script: "add KIND ARGUMENT", "remove ROW", "move ROW DELTA", "restore".
// The argument of add is a folder path, "url:" and a path for a folder URL, or "#ROW" for a
// row of the format list, or a format's name.
void runStep(KeepRuleList &list, const QString &step)
{
    const QStringList words = step.split(u' ');
    const QString &verb = words.at(0);
    if (verb == QLatin1String("add")) {
        QVariant argument;
        const QString text = words.value(2);
        if (text.startsWith(QLatin1String("url:")))
            argument = QUrl::fromLocalFile(text.mid(4));
        else if (text.startsWith(u'#'))
            argument = text.mid(1).toInt();
        else if (!text.isEmpty())
            argument = text;
        list.add(words.at(1).toInt(), argument);
    } else if (verb == QLatin1String("remove")) {
        list.remove(words.at(1).toInt());
    } else if (verb == QLatin1String("move")) {
        list.move(words.at(1).toInt(), words.at(2).toInt());
    } else if (verb == QLatin1String("restore")) {
        list.restoreDefaults();
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

constexpr int pixels = int(KeepRule::Kind::Pixels);
constexpr int size = int(KeepRule::Kind::Size);
constexpr int inFolder = int(KeepRule::Kind::InFolder);
constexpr int notInFolder = int(KeepRule::Kind::NotInFolder);
constexpr int format = int(KeepRule::Kind::Format);

} // namespace

class KeepRuleListTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("LumasiftTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_keeprulelist"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_config.filePath(QStringLiteral("share"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_config.filePath(QStringLiteral("cache"))));
    }
    void init() { QSettings().clear(); }

    // Each script starts from "pixels,size"; every edit that changes the list is handed on once
    // with the whole new list, and one that changes nothing is not handed on at all.
    void edits_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("handedOn");

        const QString stepsFolder = QStringLiteral("/srv/photos/archive");
        QTest::addRow("add a plain rule at the end")
                << QStringList{QStringLiteral("add %1").arg(int(KeepRule::Kind::Oldest))}
                << QStringList{"pixels", "size", "oldest"} << 1;
        QTest::addRow("a rule already listed is not added twice")
                << QStringList{QStringLiteral("add %1").arg(pixels)} << QStringList{"pixels", "size"} << 0;
        QTest::addRow("a folder from its URL, cleaned")
                << QStringList{QStringLiteral("add %1 url:/srv/photos/./old/../archive/").arg(inFolder)}
                << QStringList{"pixels", "size", "in:" + stepsFolder} << 1;
        QTest::addRow("a folder from its path; the same folder again is refused, avoiding it is not")
                << QStringList{QStringLiteral("add %1 %2").arg(inFolder).arg(stepsFolder),
                               QStringLiteral("add %1 url:%2").arg(inFolder).arg(stepsFolder),
                               QStringLiteral("add %1 %2").arg(notInFolder).arg(stepsFolder)}
                << QStringList{"pixels", "size", "in:" + stepsFolder, "not-in:" + stepsFolder} << 2;
        QTest::addRow("a folder rule without a folder, or with a relative one, adds nothing")
                << QStringList{QStringLiteral("add %1").arg(inFolder), QStringLiteral("add %1 photos/archive").arg(notInFolder)}
                << QStringList{"pixels", "size"} << 0;
        QTest::addRow("a format by its row, and the same format by another name is refused")
                << QStringList{QStringLiteral("add %1 #1").arg(format), QStringLiteral("add %1 JPEG").arg(format),
                               QStringLiteral("add %1 .heif").arg(format)}
                << QStringList{"pixels", "size", "format:jpg", "format:heic"} << 2;
        QTest::addRow("a format that is no image format, or a row past the list, adds nothing")
                << QStringList{QStringLiteral("add %1 txt").arg(format), QStringLiteral("add %1 #99").arg(format),
                               QStringLiteral("add %1").arg(format)}
                << QStringList{"pixels", "size"} << 0;
        QTest::addRow("an unknown kind adds nothing")
                << QStringList{QStringLiteral("add -1"), QStringLiteral("add %1").arg(format + 1)}
                << QStringList{"pixels", "size"} << 0;
        QTest::addRow("move down, then up again")
                << QStringList{QStringLiteral("move 0 1"), QStringLiteral("move 1 -1")} << QStringList{"pixels", "size"} << 2;
        QTest::addRow("moves past either end do nothing")
                << QStringList{QStringLiteral("move 0 -1"), QStringLiteral("move 1 1"), QStringLiteral("move 5 -1")}
                << QStringList{"pixels", "size"} << 0;
        QTest::addRow("remove, but never the last rule")
                << QStringList{QStringLiteral("remove 0"), QStringLiteral("remove 0"), QStringLiteral("remove 3")}
                << QStringList{"size"} << 1;
        QTest::addRow("restore defaults, twice")
                << QStringList{QStringLiteral("restore"), QStringLiteral("restore")} << names(defaultKeepRules()) << 1;
    }
    void edits()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QFETCH(int, handedOn);

        KeepRuleList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setRules({{KeepRule::Kind::Pixels, {}}, {KeepRule::Kind::Size, {}}});
        QSignalSpy edited(&list, &KeepRuleList::rulesEdited);
        for (const QString &step : std::as_const(steps))
            runStep(list, step);

        QCOMPARE(names(list.rules()), expected);
        QCOMPARE(edited.size(), handedOn);
        if (handedOn > 0)
            QCOMPARE(names(edited.last().at(0).value<KeepRules>()), expected);
        // What the rows show is what the list holds.
        QCOMPARE(list.rowCount(), expected.size());
        for (int row = 0; row < expected.size(); ++row)
            QCOMPARE(list.index(row).data(KeepRuleList::NameRole).toString(), expected.at(row));
    }

    // A folder whose path is not UTF-8 cannot be written as a rule (the rules hold folders as
    // text): it is refused rather than turned into another folder.
    void folderThatIsNotTextIsRefused()
    {
        KeepRuleList list;
        const QUrl odd = QUrl(QStringLiteral("file:///srv/caf%E9"));
        QVERIFY(!list.add(inFolder, odd));
        QVERIFY(list.isDefault());
    }

    // The row a move leaves the rule in, which the sheet keeps current so keys can move it on.
    void moveTellsWhereTheRuleWent()
    {
        KeepRuleList list;
        QCOMPARE(list.move(0, 1), 1);
        QCOMPARE(list.move(1, 1), 2);
        QCOMPARE(list.move(0, -1), 0);
        QCOMPARE(list.index(2).data(KeepRuleList::KindRole).toInt(), pixels);
    }

    void ruleText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const QString home = QDir::homePath();
        QTest::addRow("pixels") << "pixels" << "Most pixels";
        QTest::addRow("size") << "size" << "Largest file";
        QTest::addRow("oldest") << "oldest" << "Oldest (date taken)";
        QTest::addRow("newest") << "newest" << "Newest (date taken)";
        QTest::addRow("shortest path") << "shortest-path" << "Shortest path";
        QTest::addRow("no copy name") << "no-copy-name" << "A name without copy marks";
        QTest::addRow("in a folder under home") << "in:" + home + "/Photos/Archive" << "In folder ~/Photos/Archive";
        QTest::addRow("not in a folder elsewhere") << "not-in:/mnt/backup" << "Not in folder /mnt/backup";
        QTest::addRow("a folder beside home is not under it")
                << "in:" + home + "-old/x" << "In folder " + home + "-old/x";
        QTest::addRow("a control character in a folder is shown escaped") << "in:/srv/a\nb" << "In folder /srv/a\\nb";
        QTest::addRow("heic") << "format:heic" << "HEIC first";
        QTest::addRow("jpeg by either name") << "format:jpeg" << "JPEG first";
        QTest::addRow("webp") << "format:webp" << "WebP first";
    }
    void ruleText()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        const std::optional<KeepRule> rule = KeepRule::parse(name);
        QVERIFY(rule);
        QCOMPARE(KeepRuleList::ruleText(*rule), text);
        KeepRuleList list;
        list.setRules({*rule});
        QCOMPARE(list.index(0).data(KeepRuleList::TextRole).toString(), text);
    }

    // Every kind the sheet offers can be added: a kind without a text, or a text without a kind,
    // would offer a rule that is not there.
    void everyKindOffered()
    {
        QCOMPARE(KeepRuleList::kindTexts().size(), int(KeepRule::Kind::Format) + 1);
        QCOMPARE(KeepRuleList::formatTexts().size(), KeepRuleList::formatExtensions().size());
        for (int kind = 0; kind < KeepRuleList::kindTexts().size(); ++kind) {
            KeepRuleList list;
            list.setRules({{KeepRule::Kind::ShortestPath, {}}});
            const QVariant argument = KeepRuleList::needsFolder(kind) ? QVariant(QStringLiteral("/srv"))
                                    : KeepRuleList::needsFormat(kind) ? QVariant(0) : QVariant();
            QVERIFY2(list.add(kind, argument) || kind == int(KeepRule::Kind::ShortestPath), qPrintable(QString::number(kind)));
            QCOMPARE(list.rules().last().kind, KeepRule::Kind(kind));
        }
    }

    // What the settings hold is read back entry by entry: an entry that is no rule is dropped
    // and the others keep their order; nothing usable gives the defaults.
    void fromSaved_data()
    {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QStringList>("rules");
        QTest::addRow("as saved") << QStringList{"format:heic", "in:/srv/a", "size"} << QStringList{"format:heic", "in:/srv/a", "size"};
        QTest::addRow("unknown names dropped, the rest kept")
                << QStringList{"pixels", "biggest", "format:", "oldest", "in:"} << QStringList{"pixels", "oldest"};
        QTest::addRow("a relative folder dropped") << QStringList{"in:photos", "newest"} << QStringList{"newest"};
        QTest::addRow("repeats dropped") << QStringList{"size", "format:jpg", "size", "format:jpeg"} << QStringList{"size", "format:jpg"};
        QTest::addRow("nothing usable") << QStringList{"best", ""} << names(defaultKeepRules());
        QTest::addRow("nothing saved") << QStringList{} << names(defaultKeepRules());
    }
    void fromSaved()
    {
        QFETCH(QStringList, saved);
        QFETCH(QStringList, rules);
        QCOMPARE(names(KeepRuleList::fromSaved(saved)), rules);
    }

    // Edits through the sheet's list are saved at once: a view model made afterwards, as at the
    // next start, shows and applies them; a damaged entry in the file costs only itself.
    void savedAndRestored()
    {
        {
            AppViewModel vm;
            KeepRuleList *list = vm.keepRuleList();
            QVERIFY(list->isDefault());
            QVERIFY(list->add(format, QStringLiteral("heic")));
            list->move(list->count() - 1, -1);
            list->remove(0);
            QCOMPARE(vm.keepRules(), list->rules());
        }
        const QStringList expected{"no-copy-name", "oldest", "size", "format:heic", "shortest-path"};
        QCOMPARE(QSettings().value(QLatin1String(AppViewModel::keepRulesKey)).toStringList(), expected);
        {
            AppViewModel vm;
            QCOMPARE(names(vm.keepRules()), expected);
            QCOMPARE(names(vm.keepRuleList()->rules()), expected);
        }

        QSettings().setValue(QLatin1String(AppViewModel::keepRulesKey), QStringList{"size", "sharpest", "in:", "oldest"});
        AppViewModel vm;
        QCOMPARE(names(vm.keepRules()), (QStringList{"size", "oldest"}));
        QCOMPARE(names(vm.keepRuleList()->rules()), (QStringList{"size", "oldest"}));
        // Restore Defaults is saved like any edit.
        vm.keepRuleList()->restoreDefaults();
        QCOMPARE(QSettings().value(QLatin1String(AppViewModel::keepRulesKey)).toStringList(), names(defaultKeepRules()));
    }

    // Rules set by other means (the view model's own setter) show in the sheet's list, without
    // being handed back as an edit.
    void listFollowsTheViewModel()
    {
        AppViewModel vm;
        QSignalSpy edited(vm.keepRuleList(), &KeepRuleList::rulesEdited);
        QSignalSpy changed(vm.keepRuleList(), &KeepRuleList::rulesChanged);
        vm.setKeepRules({{KeepRule::Kind::Newest, {}}});
        QCOMPARE(names(vm.keepRuleList()->rules()), QStringList{"newest"});
        QCOMPARE(edited.size(), 0);
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_MAIN(KeepRuleListTest)
#include "tst_keeprulelist.moc"
