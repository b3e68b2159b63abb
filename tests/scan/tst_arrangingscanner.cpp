/*
 * Runs ArrangingScanner on real files and a real DecisionStore and checks which groups are shown,
 * in what member order, and which are handed to onHidden. The first test wraps a DuplicateDetector
 * and uses a reference folder and one group recorded in advance. The second test wraps a
 * FixedScanner whose group points at files that do not exist, so nothing can be learned about
 * them. The names helper turns groups into strings of relative paths, so each comparison checks
 * both the grouping and which member comes first.
 */
#include "scan/arrangingscanner.h"

#include "../support/fixedscanner.h"
#include "../support/fixtures.h"
#include "scan/decisionstore.h"
#include "scan/duplicatedetector.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// What the application's scans go through: the keeper first, references kept, decided groups
// set aside; with real files and a real store.
class ArrangingScannerTest : public QObject
{
    Q_OBJECT

private:
    // Each group becomes one string of paths relative to dir, joined by spaces in member order, so
    // the first name is the keeper.
    static QStringList names(const QTemporaryDir &dir, const QList<DuplicateGroup> &groups)
    {
        QStringList out;
        for (const DuplicateGroup &group : groups) {
            QStringList members;
            for (const QUrl &url : group.fileURLs)
                members.append(QDir(dir.path()).relativeFilePath(url.toLocalFile()));
            out.append(members.join(' '));
        }
        return out;
    }

private Q_SLOTS:
    void arrangesWhatTheScanFound()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A copy-marked name loses to its original; the reference copy keeps; a group of
        // references only and a decided group are not shown.
        QVERIFY(fixtures::writeFile(dir.path(), "photos/IMG_1 (1).jpg", "first"));
        // Same content as "IMG_1 (1).jpg"; the expected result lists this name first.
        QVERIFY(fixtures::writeFile(dir.path(), "photos/IMG_1.jpg", "first"));
        QVERIFY(fixtures::writeFile(dir.path(), "photos/b.jpg", "second"));
        // Same content as photos/b.jpg but inside the reference folder; the expected group puts
        // this copy first.
        QVERIFY(fixtures::writeFile(dir.path(), "archive/b.jpg", "second"));
        // Both "third" copies lie in the reference folder, so their group appears neither in shown
        // nor in hidden.
        QVERIFY(fixtures::writeFile(dir.path(), "archive/c.jpg", "third"));
        QVERIFY(fixtures::writeFile(dir.path(), "archive/c2.jpg", "third"));
        // The "fourth" pair is recorded as decided below, so it must reach onHidden instead of
        // being shown.
        QVERIFY(fixtures::writeFile(dir.path(), "photos/d.jpg", "fourth"));
        QVERIFY(fixtures::writeFile(dir.path(), "photos/e.jpg", "fourth"));

        const QString storePath = dir.filePath("data/decisions.sqlite");
        {
            // The block ends this store's life before the scanner opens its own store on the same
            // file.
            DecisionStore store(storePath);
            // Recorded as e then d, yet the hidden group lists d then e.
            const DuplicateGroup decided = DuplicateGroup::make(
                    "SIMILAR-1", 6, {QUrl::fromLocalFile(dir.filePath("photos/e.jpg")), QUrl::fromLocalFile(dir.filePath("photos/d.jpg"))});
            QVERIFY(store.record(decided, nullptr));
        }

        ArrangingScanner::Policy policy;
        policy.references = ReferenceFolders({QUrl::fromLocalFile(dir.filePath("archive"))});
        // The policy holds a factory, and each call opens a new store on storePath.
        policy.decisions = [storePath] { return std::make_shared<DecisionStore>(storePath); };
        QList<DuplicateGroup> hidden;
        policy.onHidden = [&hidden](const QList<DuplicateGroup> &groups) { hidden += groups; };
        const ArrangingScanner scanner(std::make_shared<DuplicateDetector>(), policy);
        // The reference folder is scanned too, so its copies can join groups with files from
        // photos.
        const QList<DuplicateGroup> shown = scanner.runFolders(
                {QUrl::fromLocalFile(dir.filePath("photos")), QUrl::fromLocalFile(dir.filePath("archive"))},
                [](double, const QString &) {}, {});
        QCOMPARE(names(dir, shown), (QStringList{"archive/b.jpg photos/b.jpg", "photos/IMG_1.jpg photos/IMG_1 (1).jpg"}));
        QCOMPARE(names(dir, hidden), QStringList{"photos/d.jpg photos/e.jpg"});
    }

    // Groups that cannot be read keep their order: the first member stays the keeper.
    void unknownFactsKeepTheOrder()
    {
        // b comes before a on purpose: since neither file can be read, keeping b first shows the
        // scanner left the order alone.
        const QList<QUrl> members{QUrl::fromLocalFile("/nonexistent/b.jpg"), QUrl::fromLocalFile("/nonexistent/a.jpg")};
        const auto inner = std::make_shared<FixedScanner>(QList<DuplicateGroup>{DuplicateGroup::make("SIMILAR-1", 1, members)});
        // The empty policy means no reference folders and no decision store.
        const ArrangingScanner scanner(inner, {});
        const QList<DuplicateGroup> shown = scanner.run(QUrl::fromLocalFile("/nonexistent"), [](double, const QString &) {}, {});
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().fileURLs, members);
    }
};

QTEST_GUILESS_MAIN(ArrangingScannerTest)
#include "tst_arrangingscanner.moc"
