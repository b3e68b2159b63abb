/*
 * Tests keep rules. parseKeepRules turns list items, each of which may hold several
 * comma-separated rules, into KeepRules, or refuses them and reports the offending text.
 * keepRuleNames gives the canonical names back, and reading those names again gives the same
 * rules. chooseKeeper applies the rules in order to KeepCandidates: a rule that leaves a tie
 * passes the tied copies on, and the result holds the kept index and the index of the rule that
 * decided. hasCopyMark and sameFormat are the name and extension checks the rules rely on.
 */
#include "scan/keeprules.h"

#include <QTest>

namespace {

// The name is the part of the path after the last '/', or the whole path when there is no slash.
// By default a copy has 100 pixels, 1000 bytes and unknown dates.
KeepCandidate copy(const QByteArray &path, qint64 pixels = 100, qint64 size = 1000, const QDateTime &modified = {},
                   const QDateTime &taken = {})
{
    KeepCandidate c;
    c.path = path;
    c.name = QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
    c.pixels = pixels;
    c.fileSize = size;
    c.modified = modified;
    c.taken = taken;
    return c;
}

// Day d of one fixed month at noon UTC, so a larger d is later.
QDateTime day(int d)
{
    return QDateTime(QDate(2020, 1, d), QTime(12, 0), Qt::UTC);
}

} // namespace

// Lets candidate lists be stored in QTest data columns.
Q_DECLARE_METATYPE(QList<KeepCandidate>)

class KeepRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every rule on its own, then orders of rules; the expected keeper by its index and the
    // rule that decided by its name.
    void choose_data()
    {
        QTest::addColumn<QList<KeepCandidate>>("copies");
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<int>("keep");
        QTest::addColumn<QString>("decidedBy");
        const QList<KeepCandidate> sizes{copy("/a/x.jpg", 100, 10), copy("/a/y.jpg", 100, 30), copy("/a/z.jpg", 100, 20)};
        QTest::addRow("pixels") << QList<KeepCandidate>{copy("/a/x.jpg", 10), copy("/a/y.jpg", 30), copy("/a/z.jpg", 20)}
                                << QStringList{"pixels"} << 1 << "pixels";
        QTest::addRow("unknown pixels lose") << QList<KeepCandidate>{copy("/a/x.jpg", 0), copy("/a/y.jpg", 1)}
                                             << QStringList{"pixels"} << 1 << "pixels";
        QTest::addRow("size") << sizes << QStringList{"size"} << 1 << "size";
        QTest::addRow("oldest by modification time")
                << QList<KeepCandidate>{copy("/a/x.jpg", 1, 1, day(3)), copy("/a/y.jpg", 1, 1, day(1)), copy("/a/z.jpg", 1, 1, day(2))}
                << QStringList{"oldest"} << 1 << "oldest";
        QTest::addRow("newest") << QList<KeepCandidate>{copy("/a/x.jpg", 1, 1, day(3)), copy("/a/y.jpg", 1, 1, day(1))}
                                << QStringList{"newest"} << 0 << "newest";
        // The date taken counts before the modification time. y was taken on day 2 and x on day 9,
        // so y is older even though x's file time is earlier.
        QTest::addRow("oldest: the date taken before the file's time")
                << QList<KeepCandidate>{copy("/a/x.jpg", 1, 1, day(1), day(9)), copy("/a/y.jpg", 1, 1, day(5), day(2))}
                << QStringList{"oldest"} << 1 << "oldest";
        // Both copies were taken on day 2, so the modification time breaks the tie: day 4 beats
        // day 5.
        QTest::addRow("oldest: one date taken, then the copy's own time")
                << QList<KeepCandidate>{copy("/a/x.jpg", 1, 1, day(5), day(2)), copy("/a/y.jpg", 1, 1, day(4), day(2))}
                << QStringList{"oldest"} << 1 << "oldest";
        // x has no dates at all and loses even to day 30.
        QTest::addRow("oldest: an unknown date loses")
                << QList<KeepCandidate>{copy("/a/x.jpg"), copy("/a/y.jpg", 1, 1, day(30))} << QStringList{"oldest"} << 1
                << "oldest";
        // "/keeper" starts with the characters "/keep" but is not inside it, so only "/keep/x.jpg"
        // matches.
        QTest::addRow("in a folder") << QList<KeepCandidate>{copy("/a/x.jpg"), copy("/keep/x.jpg"), copy("/keeper/x.jpg")}
                                     << QStringList{"in:/keep"} << 1 << "in:/keep";
        QTest::addRow("not in a folder") << QList<KeepCandidate>{copy("/Downloads/x.jpg"), copy("/a/x.jpg")}
                                         << QStringList{"not-in:/Downloads"} << 1 << "not-in:/Downloads";
        QTest::addRow("shortest path") << QList<KeepCandidate>{copy("/aa/x.jpg"), copy("/a/x.jpg")}
                                       << QStringList{"shortest-path"} << 1 << "shortest-path";
        // "(1)" and "copy" both count as marks, so only the plain "x.jpg" at index 2 passes.
        QTest::addRow("no copy name") << QList<KeepCandidate>{copy("/a/x (1).jpg"), copy("/a/x copy.jpg"), copy("/a/x.jpg")}
                                      << QStringList{"no-copy-name"} << 2 << "no-copy-name";
        // The extension is matched regardless of case: ".HEIC" satisfies "format:heic".
        QTest::addRow("a format first") << QList<KeepCandidate>{copy("/a/x.jpg"), copy("/a/x.HEIC"), copy("/a/x.png")}
                                        << QStringList{"format:heic"} << 1 << "format:heic";
        // No copy matches heic, so that rule ties and passes both on. "format:jpg" then picks the
        // ".jpeg" copy, and it is named as the deciding rule.
        QTest::addRow("formats in order")
                << QList<KeepCandidate>{copy("/a/x.png"), copy("/a/x.jpeg")} << QStringList{"format:heic", "format:jpg"} << 1
                << "format:jpg";
        // Every copy has 100 pixels, so pixels tie and size picks y (30 bytes).
        QTest::addRow("a tie goes on to the next rule") << sizes << QStringList{"pixels", "size"} << 1 << "size";
        // size picks x (10 bytes over 5) and stops there, even though y has twice the pixels.
        QTest::addRow("the first rule that decides wins")
                << QList<KeepCandidate>{copy("/a/x.jpg", 100, 10), copy("/a/y.jpg", 200, 5)} << QStringList{"size", "pixels"} << 0
                << "size";
        QTest::addRow("all tie: the first copy, the last rule")
                << QList<KeepCandidate>{copy("/a/x.jpg"), copy("/a/y.jpg")} << QStringList{"pixels", "shortest-path"} << 0
                << "shortest-path";
        // A lossless re-export is larger than its original, and newer: the default rules keep
        // the original.
        QTest::addRow("default: the original over a larger re-export")
                << QList<KeepCandidate>{copy("/a/export.png", 100, 900, day(9)), copy("/a/original.png", 100, 300, day(1))}
                << keepRuleNames(defaultKeepRules()) << 1 << "oldest";
        QTest::addRow("default: a copy mark before the date")
                << QList<KeepCandidate>{copy("/a/IMG_1 (1).jpg", 100, 300, day(1)), copy("/a/IMG_1.jpg", 100, 300, day(2))}
                << keepRuleNames(defaultKeepRules()) << 1 << "no-copy-name";
        QTest::addRow("default: pixels first")
                << QList<KeepCandidate>{copy("/a/IMG_1.jpg", 100, 300, day(1)), copy("/a/IMG_1 (1).jpg", 200, 300, day(2))}
                << keepRuleNames(defaultKeepRules()) << 1 << "pixels";
    }

    void choose()
    {
        QFETCH(QList<KeepCandidate>, copies);
        QFETCH(QStringList, rules);
        QFETCH(int, keep);
        QFETCH(QString, decidedBy);
        const std::optional<KeepRules> parsed = parseKeepRules(rules);
        QVERIFY(parsed);
        const KeepChoice choice = chooseKeeper(copies, *parsed);
        QCOMPARE(choice.keep, keep);
        // choice.rule is an index into the parsed rules, and name() gives its canonical text.
        QCOMPARE(parsed->value(choice.rule).name(), decidedBy);
    }

    void names_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("names"); // empty: refused
        QTest::addColumn<QString>("error");
        // One item may hold several rules separated by commas, and format names are lowercased.
        QTest::addRow("every rule") << QStringList{"pixels,size,oldest,newest,in:/a/b,not-in:/c,shortest-path,no-copy-name,format:HEIC"}
                                    << QStringList{"pixels", "size", "oldest", "newest", "in:/a/b", "not-in:/c",
                                                   "shortest-path", "no-copy-name", "format:heic"}
                                    << "";
        // Spaces are trimmed, a folder's trailing slash is dropped, and a format's leading dot is
        // removed.
        QTest::addRow("repeated items, spaces, a trailing slash")
                << QStringList{" size ", "in:/a/b/", "format:.jpg"} << QStringList{"size", "in:/a/b", "format:jpg"} << "";
        // The error names just the unknown rule, not the whole item.
        QTest::addRow("an unknown rule") << QStringList{"pixels,biggest"} << QStringList{} << "biggest";
        QTest::addRow("a folder missing") << QStringList{"in:"} << QStringList{} << "in:";
        QTest::addRow("an argument where none is taken") << QStringList{"size:3"} << QStringList{} << "size:3";
        QTest::addRow("a rule that takes a folder, without one") << QStringList{"not-in"} << QStringList{} << "not-in";
        // An item holding only a comma yields no rule and is refused.
        QTest::addRow("no rule at all") << QStringList{","} << QStringList{} << "";
    }

    void names()
    {
        QFETCH(QStringList, items);
        QFETCH(QStringList, names);
        QFETCH(QString, error);
        // Preset, so a refusal that never writes its reason would not match the expected text.
        QString why = QStringLiteral("unset");
        const std::optional<KeepRules> rules = parseKeepRules(items, &why);
        if (names.isEmpty()) {
            QVERIFY(!rules);
            QCOMPARE(why, error);
            return;
        }
        QVERIFY(rules);
        QCOMPARE(keepRuleNames(*rules), names);
        // Names read back give the same rules.
        QCOMPARE(parseKeepRules(keepRuleNames(*rules)), rules);
    }

    void defaultOrder()
    {
        // Pixels come first, and the name check comes before age, so a copy-marked original still
        // loses to its unmarked twin.
        QCOMPARE(keepRuleNames(defaultKeepRules()),
                 (QStringList{"pixels", "no-copy-name", "oldest", "size", "shortest-path"}));
    }

    void copyMarks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("marked");
        QTest::addRow("plain") << "IMG_0412.jpg" << false;
        QTest::addRow("numbered") << "IMG_0412 (1).jpg" << true;
        QTest::addRow("numbered twice") << "IMG_0412 (12).JPG" << true;
        QTest::addRow("copy") << "IMG_0412 copy.jpg" << true;
        QTest::addRow("Copy, numbered") << "IMG_0412 - Copy (2).jpg" << true;
        QTest::addRow("copy 3") << "IMG_0412 copy 3.jpg" << true;
        // A short number after a dash is a mark, but "DSC-1234" with its long number is not.
        QTest::addRow("dash one") << "IMG_0412-1.jpg" << true;
        QTest::addRow("a date is no mark") << "2019-07-14.jpg" << false;
        QTest::addRow("a long number is no mark") << "DSC-1234.jpg" << false;
        QTest::addRow("edited") << "IMG_0412_edited.jpg" << true;
        QTest::addRow("Copy of") << "Copy of IMG_0412.jpg" << true;
        // "copy" counts only as a separate word, not inside "photocopy".
        QTest::addRow("copy inside a word") << "photocopy.jpg" << false;
        // A parenthesised word and a bare trailing number are not marks, unlike "(1)" or "copy 3".
        QTest::addRow("parentheses inside") << "Trip (Rome) 1.jpg" << false;
    }

    void copyMarks()
    {
        QFETCH(QString, name);
        QFETCH(bool, marked);
        QCOMPARE(hasCopyMark(name), marked);
    }

    void formats_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // Aliases of one format compare equal regardless of case.
        QTest::addRow("jpg, JPEG") << "jpg" << "JPEG" << true;
        QTest::addRow("tif, tiff") << "tif" << "tiff" << true;
        QTest::addRow("heic, heif") << "heic" << "HEIF" << true;
        QTest::addRow("png, jpg") << "png" << "jpg" << false;
        QTest::addRow("none") << "" << "" << false;
    }

    void formats()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(sameFormat(a, b), same);
    }
};

QTEST_GUILESS_MAIN(KeepRulesTest)
#include "tst_keeprules.moc"
