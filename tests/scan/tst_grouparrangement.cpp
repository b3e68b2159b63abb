/*
 * Tests how duplicate groups are arranged before they are shown. ReferenceFolders decides whether
 * a file URL, or a library photo URL resolved to its file, lies under any reference folder. It
 * also orders folder roots for a walk so that references come first. arrangeGroup takes a
 * DuplicateGroup, one KeeperFacts per member, a predicate that marks reference members and the
 * keep rules. It returns the group with the chosen keeper moved to the front, the reason for the
 * choice and the reference members, or nothing when every member is a reference. Each data
 * function fills rows that the matching test function fetches and checks.
 */
#include "scan/grouparrangement.h"

#include "model/photoasseturl.h"
#include "photos/memoryphotolibrary.h"

#include <QTest>

#include <algorithm>

namespace {

// Builds local-file URLs so that the test rows can be written as plain paths.
QUrl file(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

class GroupArrangementTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void referenceFolderContains_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("contains");
        QTest::addRow("below") << QStringList{"/photos/archive"} << "/photos/archive/2019/a.jpg" << true;
        // A trailing slash on the folder must not change the answer.
        QTest::addRow("a trailing slash") << QStringList{"/photos/archive/"} << "/photos/archive/a.jpg" << true;
        // "/photos/archive-old" starts with the same characters as "/photos/archive" but is not
        // below it, so containment must compare whole path components and not string prefixes.
        QTest::addRow("a sibling whose name starts alike") << QStringList{"/photos/archive"}
                                                           << "/photos/archive-old/a.jpg" << false;
        QTest::addRow("above") << QStringList{"/photos/archive"} << "/photos/a.jpg" << false;
        // Any one folder of the list is enough.
        QTest::addRow("the second folder") << QStringList{"/backup", "/photos/archive"} << "/photos/archive/a.jpg" << true;
        // The root folder contains every path.
        QTest::addRow("the root") << QStringList{"/"} << "/photos/a.jpg" << true;
        // With no reference folders nothing is contained.
        QTest::addRow("none") << QStringList{} << "/photos/a.jpg" << false;
    }

    void referenceFolderContains()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, path);
        QFETCH(bool, contains);
        QList<QUrl> urls;
        for (const QString &folder : folders)
            urls.append(file(folder));
        // One URL per folder row, in row order.
        const ReferenceFolders references(urls);
        // Plain file URLs are judged without a library.
        QCOMPARE(references.contains(file(path), nullptr), contains);
    }

    void walkOrderPutsReferencesFirst()
    {
        // The references /r and /b come first, in the order they were given. The other roots
        // follow in first-seen order: "/b/" is taken as the reference /b, and the second "/a" is
        // dropped. Four inputs therefore give /r, /b, /a, /c.
        const ReferenceFolders references({file("/r"), file("/b")});
        QCOMPARE(references.walkOrder({file("/a"), file("/b/"), file("/c"), file("/a")}),
                 (QList<QUrl>{file("/r"), file("/b"), file("/a"), file("/c")}));
    }

    // A library photo is in a reference folder when its file is.
    void libraryPhotosByTheirFile()
    {
        // Three assets: one whose file lies under /archive, one whose file lies elsewhere, and one
        // with no file at all.
        auto library = std::make_shared<MemoryPhotoLibrary>();
        const std::pair<const char *, QByteArray> photos[] = {{"kept", "/archive/2019/a.jpg"}, {"other", "/home/me/a.jpg"},
                                                              {"no file", QByteArray()}};
        for (const auto &[id, path] : photos) {
            MemoryPhotoAsset asset;
            asset.localIdentifier = QString::fromLatin1(id);
            asset.data = "abc";
            // Only the path differs between the assets, so the outcome depends on where each file
            // lies. An empty path leaves asset.file unset, which gives the "no file" case.
            if (!path.isEmpty())
                asset.file = PhotoFileInfo{1, 2, 3, 4, path, 5};
            library->addAsset(asset);
        }
        const ReferenceFolders references({file("/archive")});
        QVERIFY(references.contains(buildPhotoURL("kept"), library.get()));
        QVERIFY(!references.contains(buildPhotoURL("other"), library.get()));
        QVERIFY(!references.contains(buildPhotoURL("no file"), library.get()));
        // Without a library, a photo URL cannot be resolved to a file, so it is not contained.
        QVERIFY(!references.contains(buildPhotoURL("kept"), nullptr));
    }

    // Each member is "name:pixels"; "*" before a name marks a reference member. The expected
    // order is the keeper first, then the others in their order; empty when the group is
    // left out.
    // The rules given decide, with what the facts say about each member's file.
    void arrangeByRules_data()
    {
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QString>("reason");
        // All members have 100 pixels, so the pixel rule ties. The default no-copy-name rule then
        // drops "IMG_1 (1).png". Of the rest, IMG_1.png (day 1) is older than x.png (day 5) and
        // IMG_1.jpeg (day 7), so oldest decides.
        QTest::addRow("default: the original, older than its larger re-export") << QStringList{} << "IMG_1.png" << "oldest";
        // Size picks the 900-byte "IMG_1 (1).png". Size is reported as the deciding rule.
        QTest::addRow("largest file") << QStringList{"size"} << "IMG_1 (1).png" << "size";
        QTest::addRow("in a folder") << QStringList{"in:/p/keep"} << "x.png" << "in:/p/keep";
        // "format:jpg" also matches the ".jpeg" extension, so IMG_1.jpeg wins before size is
        // consulted.
        QTest::addRow("a format") << QStringList{"format:jpg", "size"} << "IMG_1.jpeg" << "format:jpg";
        // Day 9 is the latest modification time, so newest picks "IMG_1 (1).png".
        QTest::addRow("newest") << QStringList{"newest"} << "IMG_1 (1).png" << "newest";
    }

    void arrangeByRules()
    {
        QFETCH(QStringList, rules);
        QFETCH(QString, keep);
        QFETCH(QString, reason);
        struct Member
        {
            const char *path;
            qint64 size;
            int day;
        };
        const Member members[] = {{"/p/IMG_1 (1).png", 900, 9}, {"/p/IMG_1.png", 300, 1}, {"/p/keep/x.png", 300, 5},
                                  {"/p/IMG_1.jpeg", 100, 7}};
        QList<QUrl> urls;
        QList<KeeperFacts> facts;
        for (const Member &m : members) {
            KeeperFacts f;
            f.url = file(QString::fromUtf8(m.path));
            f.path = m.path;
            // Equal pixels for every member, so only the rules under test can separate them.
            f.pixels = 100;
            f.fileSize = m.size;
            f.modified = QDateTime(QDate(2020, 1, m.day), QTime(12, 0), Qt::UTC);
            urls.append(f.url);
            facts.append(f);
        }
        // A row with no rules means the default rules. The given rule lists are valid, so the
        // parsed optional is dereferenced directly.
        const KeepRules keepRules = rules.isEmpty() ? defaultKeepRules() : *parseKeepRules(rules);
        const std::optional<ArrangedGroup> arranged
                = arrangeGroup(DuplicateGroup::make("h", 1, urls), facts, {}, keepRules);
        QVERIFY(arranged);
        QCOMPARE(arranged->group.fileURLs.first().fileName(), keep);
        QCOMPARE(arranged->reason, reason);
        QVERIFY(arranged->references.isEmpty());
    }

    void arrange_data()
    {
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<bool>("keptAsReference");
        // b has the most pixels (30), so it moves to the front. The others keep their relative
        // order a, c.
        QTest::addRow("the keeper moves to the front") << QStringList{"a:10", "b:30", "c:20"}
                                                       << QStringList{"b", "a", "c"} << false;
        QTest::addRow("a keeper already first") << QStringList{"a:30", "b:10", "c:20"} << QStringList{"a", "b", "c"}
                                                << false;
        // A reference member is kept even though b has more pixels. The rest keep their input
        // order a, b.
        QTest::addRow("a reference beats more pixels") << QStringList{"a:10", "b:30", "*c:20"}
                                                       << QStringList{"c", "a", "b"} << true;
        // Both a and c are references. Between them the pixel rule picks c (20 over 10), even
        // though the non-reference b has 50.
        QTest::addRow("among references the rules choose") << QStringList{"*a:10", "b:50", "*c:20"}
                                                           << QStringList{"c", "a", "b"} << true;
        // When only references are present there is nothing to remove, so no arrangement is
        // returned.
        QTest::addRow("references only: left out") << QStringList{"*a:10", "*b:20"} << QStringList{} << false;
        // "!": a copy whose decode reported damage.
        QTest::addRow("a damaged copy is not kept, however large") << QStringList{"a:10", "!b:30"}
                                                                   << QStringList{"a", "b"} << false;
        // a has the most pixels but is damaged. Among the undamaged b (10) and c (20), pixels pick
        // c.
        QTest::addRow("among the undamaged copies the rules choose") << QStringList{"!a:50", "b:10", "c:20"}
                                                                     << QStringList{"c", "a", "b"} << false;
        // With no undamaged copy, damage is ignored and pixels pick b (30).
        QTest::addRow("every copy damaged: the rules choose") << QStringList{"!a:10", "!b:30"}
                                                              << QStringList{"b", "a"} << false;
        // Of the two references, a is damaged, so the undamaged reference c is kept.
        QTest::addRow("a damaged reference is passed over for an undamaged one")
                << QStringList{"*!a:50", "b:10", "*c:20"} << QStringList{"c", "a", "b"} << true;
    }

    void arrange()
    {
        QFETCH(QStringList, members);
        QFETCH(QStringList, order);
        QFETCH(bool, keptAsReference);
        QList<QUrl> urls;
        QList<KeeperFacts> facts;
        QList<QUrl> references;
        // Each member is taken by value so that its prefix marks can be stripped. "*" is checked
        // before "!", so a reference mark must come first, as in "*!a:50".
        for (QString member : members) {
            const bool reference = member.startsWith('*');
            if (reference)
                member.remove(0, 1);
            const bool damaged = member.startsWith('!');
            if (damaged)
                member.remove(0, 1);
            const QStringList parts = member.split(':');
            const QUrl url = file("/p/" + parts[0]);
            urls.append(url);
            KeeperFacts f;
            f.url = url;
            // Size and path length are the same for every member, so only pixels, damage and the
            // reference mark can decide.
            f.pixels = parts[1].toLongLong();
            f.fileSize = 100;
            f.pathLength = 4;
            if (damaged)
                f.damage = QStringLiteral("Corrupt JPEG data: premature end of data segment");
            facts.append(f);
            if (reference)
                references.append(url);
        }
        const DuplicateGroup group = DuplicateGroup::make("h", 100, urls);
        const std::optional<ArrangedGroup> arranged
                = arrangeGroup(group, facts, [&](const QUrl &url) { return references.contains(url); }, *parseKeepRules({"pixels"}));
        if (order.isEmpty()) {
            QVERIFY(!arranged);
            return;
        }
        QVERIFY(arranged);
        QStringList got;
        for (const QUrl &url : arranged->group.fileURLs)
            got.append(url.fileName());
        QCOMPARE(got, order);
        // The keeper is always reported as the first URL of the rearranged group.
        QCOMPARE(arranged->keep, arranged->group.fileURLs.first());
        // Derives the expected reason from the row. For {"a:10", "!b:30"} there is one undamaged
        // copy among two, so the reason is "undamaged". For {"!a:50", "b:10", "c:20"} two copies
        // are undamaged, so pixels decide and the reason is "pixels". When every copy is damaged
        // the count is 0, which also gives "pixels". A keeper that is a reference overrides both.
        const qsizetype undamaged = std::count_if(facts.begin(), facts.end(), [](const KeeperFacts &f) { return f.damage.isEmpty(); });
        const bool onlyUndamaged = undamaged == 1 && facts.size() > 1;
        QCOMPARE(arranged->reason, keptAsReference ? QStringLiteral("reference")
                                   : onlyUndamaged ? QStringLiteral("undamaged")
                                                   : QStringLiteral("pixels"));
        // Reference members are reported in the group's input order.
        QCOMPARE(arranged->references, references);
        // Arranging reorders members only; the group's hash and file size are carried over
        // unchanged.
        QCOMPARE(arranged->group.hash, group.hash);
        QCOMPARE(arranged->group.fileSize, group.fileSize);
    }
};

QTEST_GUILESS_MAIN(GroupArrangementTest)
#include "tst_grouparrangement.moc"
