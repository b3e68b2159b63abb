/*
 * Tests DecisionStore, which records in an SQLite file that the user decided on a duplicate group
 * and later tells whether a group stays hidden. A decision hides a later group only if every
 * member was part of the decision and its file still looks as it did. For similarity keys, a
 * rewrite or a touch shows the group again. A decision under an exact digest survives a touch, but
 * only while the later group keeps that digest. Further tests cover reading without creating
 * files, forget, refused records, a symlinked store, the default path, and photo-library assets.
 */
#include "scan/decisionstore.h"

#include "../support/fixtures.h"
#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "photos/memoryphotolibrary.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

// A 64-digit hex digest, standing for an exact-content key; the rows below show it behaving
// differently from the SIMILAR keys.
constexpr char digestAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

QUrl url(const QTemporaryDir &dir, const QString &name)
{
    return QUrl::fromLocalFile(dir.filePath(name));
}

// Every group built here claims a file size of 3, whatever the files actually hold.
DuplicateGroup groupOf(const QTemporaryDir &dir, const QStringList &names, const QString &hash = QStringLiteral("SIMILAR-1"))
{
    QList<QUrl> urls;
    for (const QString &name : names)
        urls.append(url(dir, name));
    return DuplicateGroup::make(hash, 3, urls);
}

// Sets a file's modification time back to where it was, as a sync tool or an archive does.
bool setModified(const QString &path, qint64 seconds)
{
    // Sets access and modification time to the same value.
    const utimbuf times{time_t(seconds), time_t(seconds)};
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

} // namespace

class DecisionStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readingCreatesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", "abc"));
        QVERIFY(fixtures::writeFile(dir.path(), "b.jpg", "abd"));
        // Two folder levels below the temp dir that do not exist yet; neither hides() nor count()
        // may create them.
        const QString path = dir.filePath("data/lumasift/decisions.sqlite");
        DecisionStore store(path);
        QVERIFY(!store.hides(groupOf(dir, {"a.jpg", "b.jpg"})));
        QCOMPARE(store.count(), 0);
        QVERIFY(store.error().isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath("data")));
    }

    // Which later groups a decision on a.jpg, b.jpg and c.jpg hides, and which it shows again.
    void hidesWhileUnchanged_data()
    {
        QTest::addColumn<QString>("decidedHash");
        QTest::addColumn<QStringList>("later");
        QTest::addColumn<QString>("laterHash");
        QTest::addColumn<QString>("change"); // what happens to a.jpg between the two
        QTest::addColumn<bool>("hidden");
        const QString similar = QStringLiteral("SIMILAR-1");
        const QString exact = QString::fromLatin1(digestAbc);
        QTest::addRow("same group") << similar << QStringList{"a.jpg", "b.jpg", "c.jpg"} << similar << "" << true;
        QTest::addRow("other order, other key") << similar << QStringList{"c.jpg", "a.jpg"} << "SIMILAR-2" << "" << true;
        QTest::addRow("a member never decided on") << similar << QStringList{"a.jpg", "b.jpg", "d.jpg"} << similar << ""
                                                   << false;
        QTest::addRow("content changed") << similar << QStringList{"a.jpg", "b.jpg"} << similar << "rewrite" << false;
        QTest::addRow("rewritten, time set back") << similar << QStringList{"a.jpg", "b.jpg"} << similar
                                                  << "rewrite same size, old time" << false;
        QTest::addRow("touched") << similar << QStringList{"a.jpg", "b.jpg"} << similar << "touch" << false;
        QTest::addRow("gone") << similar << QStringList{"a.jpg", "b.jpg"} << similar << "remove" << false;
        QTest::addRow("exact: touched, same digest") << exact << QStringList{"a.jpg", "b.jpg"} << exact << "touch" << true;
        QTest::addRow("exact: decided, then seen alike") << exact << QStringList{"a.jpg", "b.jpg"} << similar << "" << true;
        QTest::addRow("exact: touched, seen alike") << exact << QStringList{"a.jpg", "b.jpg"} << similar << "touch" << false;
    }

    void hidesWhileUnchanged()
    {
        QFETCH(QString, decidedHash);
        QFETCH(QStringList, later);
        QFETCH(QString, laterHash);
        QFETCH(QString, change);
        QFETCH(bool, hidden);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
            QVERIFY(fixtures::writeFile(dir.path(), name, "abc"));
        // a.jpg gets a fixed old modification time, so the "touch" row (a later time) and the "old
        // time" row (the same time again) can be told apart.
        QVERIFY(setModified(dir.filePath("a.jpg"), 1'500'000'000));
        const QString path = dir.filePath("data/lumasift/decisions.sqlite");
        {
            DecisionStore store(path);
            QString error;
            QVERIFY2(store.record(groupOf(dir, {"a.jpg", "b.jpg", "c.jpg"}, decidedHash), &error), qPrintable(error));
            QVERIFY(store.hides(groupOf(dir, {"a.jpg", "b.jpg", "c.jpg"}, decidedHash)));
        }
        // The folder the store created for itself must carry owner-only read, write and execute
        // permissions.
        QVERIFY(QFileInfo(dir.filePath("data/lumasift")).permissions() == (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));

        const QString a = dir.filePath("a.jpg");
        if (change == "rewrite") {
            QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", "a different picture"));
        } else if (change == "rewrite same size, old time") {
            // Waits so the rewrite gets a new change time, even though size and modification time
            // are put back to what they were.
            QTest::qWait(10); // a new change time
            QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", "xyz"));
            QVERIFY(setModified(a, 1'500'000'000));
        } else if (change == "touch") {
            QVERIFY(setModified(a, 1'600'000'000));
        } else if (change == "remove") {
            QVERIFY(QFile::remove(a));
        }

        // A new store object: what was recorded is read back from the file.
        DecisionStore store(path);
        // Per the rows: a subset in another order under another key is still hidden, a member
        // never decided on (d.jpg) shows the group, and for the digest key a touch hides only
        // while the later group keeps that digest.
        QCOMPARE(store.hides(groupOf(dir, later, laterHash)), hidden);
        QVERIFY2(store.error().isEmpty(), qPrintable(store.error()));
    }

    void forgetShowsTheGroupAgain()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Each file holds its own name, so the contents differ while groupOf still claims size 3.
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            QVERIFY(fixtures::writeFile(dir.path(), name, name));
        const QString path = dir.filePath("decisions.sqlite");
        const DuplicateGroup ab = groupOf(dir, {"a.jpg", "b.jpg"});
        const DuplicateGroup bc = groupOf(dir, {"b.jpg", "c.jpg"});
        {
            DecisionStore store(path);
            QVERIFY(store.record(ab, nullptr));
            QVERIFY(store.record(groupOf(dir, {"a.jpg", "b.jpg", "c.jpg"}), nullptr));
            QVERIFY(store.record(bc, nullptr));
            // Three decisions overlap on b.jpg.
            QCOMPARE(store.count(), 3);
            QString error;
            // After this the count falls from 3 to 1: the a,b,c decision, which also covers a and
            // b, is removed with ab's, while b,c stays.
            QVERIFY2(store.forget(ab, &error), qPrintable(error));
            QVERIFY(!store.hides(ab));
            QVERIFY(store.hides(bc));
        }
        DecisionStore store(path);
        QVERIFY(!store.hides(ab));
        QVERIFY(store.hides(bc));
        QCOMPARE(store.count(), 1);
    }

    void recordRefusesWhatCannotBeRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", "abc"));
        // A symlink member is refused just like a missing file, and the error names that member's
        // path.
        QVERIFY(QFile::link(dir.filePath("a.jpg"), dir.filePath("link.jpg")));
        DecisionStore store(dir.filePath("decisions.sqlite"));
        for (const QString &missing : {QStringLiteral("gone.jpg"), QStringLiteral("link.jpg")}) {
            QString error;
            QVERIFY(!store.record(groupOf(dir, {"a.jpg", missing}), &error));
            QVERIFY2(error.contains(dir.filePath(missing)), qPrintable(error));
        }
        // A one-member group is refused too.
        QVERIFY(!store.record(groupOf(dir, {"a.jpg"}), nullptr));
        // No failed record may leave a database file behind.
        QVERIFY(!QFileInfo::exists(dir.filePath("decisions.sqlite")));
    }

    // The store is the user's data: a link in its place is refused, and nothing is written
    // into the database it names.
    void neverWritesThroughALink()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", "abc"));
        QVERIFY(fixtures::writeFile(dir.path(), "b.jpg", "abd"));
        const QString other = dir.filePath("other.sqlite");
        sqlite3 *db = nullptr;
        // Builds a separate database with a table of its own; decisions.sqlite is then made a
        // symlink to it.
        QCOMPARE(sqlite3_open(QFile::encodeName(other).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE mine (x)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QVERIFY(QFile::link(other, dir.filePath("decisions.sqlite")));
        const auto contents = [&other] {
            QFile file(other);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = contents();

        DecisionStore store(dir.filePath("decisions.sqlite"));
        QString error;
        QVERIFY(!store.record(groupOf(dir, {"a.jpg", "b.jpg"}), &error));
        QVERIFY2(error.contains("symbolic link"), qPrintable(error));
        QVERIFY(!store.hides(groupOf(dir, {"a.jpg", "b.jpg"})));
        // The linked database must be byte-for-byte what it was.
        QCOMPARE(contents(), before);
    }

    void defaultPathFollowsTheDataHome_data()
    {
        QTest::addColumn<QByteArray>("dataHome");
        QTest::addColumn<QString>("expected");
        QTest::addRow("absolute") << QByteArray("/srv/data") << "/srv/data/lumasift/decisions.sqlite";
        // A relative XDG_DATA_HOME is ignored and the path falls back to HOME/.local/share.
        QTest::addRow("relative is ignored") << QByteArray("data") << "/home/someone/.local/share/lumasift/decisions.sqlite";
        QTest::addRow("unset") << QByteArray() << "/home/someone/.local/share/lumasift/decisions.sqlite";
    }

    void defaultPathFollowsTheDataHome()
    {
        QFETCH(QByteArray, dataHome);
        QFETCH(QString, expected);
        // Both variables are saved and put back before QCOMPARE, because a failing QCOMPARE
        // returns early and would leak the test's environment.
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", "/home/someone");
        if (dataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome);
        const QString path = DecisionStore::defaultPath();
        qputenv("HOME", savedHome);
        if (savedData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedData);
        QCOMPARE(path, expected);
    }

    // Library photos are decided on like files, by their photo URL and their file's key.
    void libraryPhotos()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto library = std::make_shared<MemoryPhotoLibrary>();
        for (const char *id : {"one", "two"}) {
            MemoryPhotoAsset asset;
            asset.localIdentifier = QString::fromLatin1(id);
            asset.data = "abc";
            // The two assets differ only in the second field, taken from the first letter of their
            // id.
            asset.file = PhotoFileInfo{1, quint64(id[0]), 3, 1'000, {}, 0};
            library->addAsset(asset);
        }
        const QUrl a = buildPhotoURL(QStringLiteral("one"));
        const QUrl b = buildPhotoURL(QStringLiteral("two"));
        const DuplicateGroup group = DuplicateGroup::make(QStringLiteral("visual-1"), 3, {a, b});
        // The store gets the library so it can resolve photo URLs to their files' facts.
        DecisionStore store(dir.filePath("decisions.sqlite"), library);
        QString error;
        QVERIFY2(store.record(group, &error), qPrintable(error));
        DecisionStore again(dir.filePath("decisions.sqlite"), library);
        QVERIFY(again.hides(group));
        // The photo's file changed: shown again.
        auto other = std::make_shared<MemoryPhotoLibrary>();
        for (const char *id : {"one", "two"}) {
            MemoryPhotoAsset asset;
            asset.localIdentifier = QString::fromLatin1(id);
            asset.data = "abc";
            // Only asset "one" changes, in its fourth field (1000 to 2000), and that alone shows
            // the group again.
            asset.file = PhotoFileInfo{1, quint64(id[0]), 3, id[0] == 'o' ? 2'000 : 1'000, {}, 0};
            other->addAsset(asset);
        }
        DecisionStore later(dir.filePath("decisions.sqlite"), other);
        QVERIFY(!later.hides(group));
    }
};

QTEST_GUILESS_MAIN(DecisionStoreTest)
#include "tst_decisionstore.moc"
