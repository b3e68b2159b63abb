/*
 * Drives an AppViewModel through deleting duplicate files and undoing those deletions. After each
 * step it checks the files on disk, the shown groups, the selection, the deletion history and the
 * error text. Every test first reaches the results screen through show(), which installs a
 * FixedScanner holding prepared groups, then marks files with toggleSelection and calls
 * deleteSelectedFiles, deleteFile or an undo call. These finish on a worker, so each call is
 * followed by settled() before anything is checked. init() builds a fresh fixture for every test,
 * and cleanup() destroys the view model before the library it was given.
 */
#include "appviewmodel.h"
#include "store/itemstores.h"
#include "files/trash.h"
#include "model/photoasseturl.h"
#include "photos/memoryphotolibrary.h"
#include "../support/fixtures.h"
#include "../support/fixedscanner.h"
#include "../support/blockingstore.h"
#include "resultsmodel.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Reduces groups to their ordered member lists, so a comparison checks membership and order but
// ignores ids, hashes and sizes; an empty input gives an empty list.
QList<QList<QUrl>> membersOf(const QList<DuplicateGroup> &groups)
{
    QList<QList<QUrl>> members;
    for (const DuplicateGroup &group : groups)
        members.append(group.fileURLs);
    return members;
}

// Collects group ids as a set, so tests can check whether republished groups carry new ids or keep
// the ids of the groups first shown.
QSet<QUuid> idsOf(const QList<DuplicateGroup> &groups)
{
    QSet<QUuid> ids;
    for (const DuplicateGroup &group : groups)
        ids.insert(group.id);
    return ids;
}

// The reason expected when undoing the deletion of a library asset; the "library asset" row of
// undoFailures compares AppError::reason() against it.
const QString recentlyDeletedText = QStringLiteral(
        "Cannot undo a Shotwell library deletion from here. Please restore the photo from the Trash in Shotwell.");

} // namespace

// Each slot gets a fresh fixture from init(): m_home is the data home, m_files holds the fixture
// images, m_library is the in-memory photo library handed to the view model's item stores, and
// m_vm is rebuilt on top of them.
class DeletionTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // Root of every fixture file: file() writes under it and show() starts its scan from it.
    std::unique_ptr<QTemporaryDir> m_files;
    // Shared with the view model's item stores, so a test can refuse deletions on it and query its
    // contents afterwards.
    std::shared_ptr<MemoryPhotoLibrary> m_library;
    std::unique_ptr<AppViewModel> m_vm;

    // Writes a fixture whose content is its own name, so each file differs in bytes and size;
    // undoLastBatch relies on that to compare restored contents. A failed write aborts the whole
    // run. undoFailures calls it a second time with the same name to put a file back where a
    // restore would go.
    QUrl file(const QString &name)
    {
        if (!fixtures::writeFile(m_files->path(), name, name.toUtf8()))
            qFatal("cannot write the fixture %s", qPrintable(name));
        return QUrl::fromLocalFile(m_files->filePath(name));
    }
    static bool onDisk(const QUrl &url) { return QFileInfo::exists(url.toLocalFile()); }
    // Returns an empty array when the file cannot be opened, so a missing file never matches
    // non-empty stored content.
    static QByteArray readAll(const QUrl &url)
    {
        QFile file(url.toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Returns a reference into the current state; tests copy it, as in before = groups(), when
    // they need the old value after later steps.
    const QList<DuplicateGroup> &groups() const { return m_vm->state().groups(); }
    // Deletion and undo end on a worker; waits until the one started has.
    bool settled() { return QTest::qWaitFor([&] { return !m_vm->isBusy(); }, 10000); }

    // Puts the view model on the results screen with these groups.
    bool show(const QList<DuplicateGroup> &shown)
    {
        // One scanner is captured by the factory, so whichever ScanMode the view model asks for,
        // it gets the same prepared groups.
        auto scanner = std::make_shared<FixedScanner>(shown);
        m_vm->setScannerFactory([scanner](ScanMode) { return scanner; });
        // The groups reported are those given to FixedScanner; the folder is only what
        // startScanning is passed.
        m_vm->startScanning(QUrl::fromLocalFile(m_files->path()));
        // Gives false after five seconds without the results screen, and every caller turns that
        // into a failed QVERIFY.
        return QTest::qWaitFor([&] { return m_vm->state().isResults(); }, 5000);
    }

    // a1 a2 a3 | b1 b2 | c1 c2
    QList<DuplicateGroup> threeGroups()
    {
        // Hashes and sizes differ per group (aaa/10, bbb/20, ccc/30), so records and restored
        // groups can be traced to their origin; each call writes the seven fixture files again.
        return {DuplicateGroup::make(QStringLiteral("aaa"), 10, {file("a/1.jpg"), file("a/2.jpg"), file("a/3.jpg")}),
                DuplicateGroup::make(QStringLiteral("bbb"), 20, {file("b/1.jpg"), file("b/2.jpg")}),
                DuplicateGroup::make(QStringLiteral("ccc"), 30, {file("c/1.jpg"), file("c/2.jpg")})};
    }

private Q_SLOTS:
    // Runs before every test, so each one starts with empty folders, an empty history and both
    // library assets present.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid() && m_files->isValid());
        // Points the XDG data home into m_home, so anything the code under test writes under the
        // data home stays inside the temporary folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path()));
        MemoryPhotoAsset one, two;
        // The identifiers are what the tests pass to buildPhotoURL to address these assets; the
        // original filenames are what error texts show for them.
        one.localIdentifier = QStringLiteral("ONE/L0/001");
        two.localIdentifier = QStringLiteral("TWO/L0/001");
        one.originalFilename = QStringLiteral("IMG_0001.HEIC");
        two.originalFilename = QStringLiteral("IMG_0002.HEIC");
        m_library = std::make_shared<MemoryPhotoLibrary>(QList<MemoryPhotoAsset>{one, two});
        m_vm = std::make_unique<AppViewModel>();
        // The view model works with this library through its item stores, so refusals set on
        // m_library reach the deletions under test.
        m_vm->itemStores()->setLibrary(m_library);
    }

    // The view model goes first because it holds the library; the temporary folders are replaced
    // by the next init().
    void cleanup()
    {
        m_vm.reset();
        m_library.reset();
    }

    // Deletes a2 and b2 in one batch. Group a keeps a1 and a3. Group b falls to b1 alone and is
    // dropped. Group c is unchanged. The test expects a single stateChanged and a single
    // deletionHistoryChanged for the whole batch, and duplicateCount equal to its value before.
    void batchDeletionRebuildsEveryGroup()
    {
        const QList<DuplicateGroup> shown = threeGroups();
        QVERIFY(show(shown));
        const qint64 count = m_vm->duplicateCount();
        const QUrl a2 = shown[0].fileURLs[1], b2 = shown[1].fileURLs[1];
        m_vm->toggleSelection(a2);
        m_vm->toggleSelection(b2);
        QSignalSpy history(m_vm.get(), &AppViewModel::deletionHistoryChanged);
        QSignalSpy state(m_vm.get(), &AppViewModel::stateChanged);

        m_vm->deleteSelectedFiles();

        QVERIFY(settled());
        QVERIFY(!m_vm->appError());
        QVERIFY(!onDisk(a2) && !onDisk(b2));
        // The expected list is [a1, a3] then [c1, c2]; b is absent because one member is no set.
        QCOMPARE(membersOf(groups()), (QList<QList<QUrl>>{{shown[0].fileURLs[0], shown[0].fileURLs[2]}, shown[2].fileURLs}));
        // Every group is republished with a new id, c included, although c's members did not
        // change; deleteFromCard shows that a single deleteFile keeps untouched ids.
        QVERIFY(!idsOf(groups()).intersects(idsOf(shown)));
        QCOMPARE(groups()[0].hash, QStringLiteral("aaa"));
        QCOMPARE(groups()[1].fileSize, 30);
        QVERIFY(m_vm->selectedFiles().isEmpty());
        QCOMPARE(state.size(), 1);
        QCOMPARE(history.size(), 1); // one action, one change of the history
        QCOMPARE(m_vm->duplicateCount(), count);

        // Records are keyed by original URL because the test does not fix their order in the
        // history.
        QHash<QUrl, AppViewModel::DeletedFileRecord> records;
        for (const auto &record : m_vm->deletionHistory())
            records.insert(record.originalURL, record);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[a2].groupHash, QStringLiteral("aaa"));
        QCOMPARE(records[a2].groupFileSize, 10);
        QCOMPARE(records[b2].groupHash, QStringLiteral("bbb"));
        // The trashed copy exists on disk, under the home trash path.
        QVERIFY(QFileInfo::exists(records[b2].trashedURL.toLocalFile()));
        QVERIFY(records[b2].trashedURL.toLocalFile().startsWith(Trash::homeTrashPath()));
    }

    // With nothing marked, deleteSelectedFiles still republishes the same members under new ids,
    // with one stateChanged, no history entry and no error.
    void emptySelectionStillRepublishes()
    {
        const QList<DuplicateGroup> shown = threeGroups();
        QVERIFY(show(shown));
        QSignalSpy state(m_vm.get(), &AppViewModel::stateChanged);
        m_vm->deleteSelectedFiles();
        QVERIFY(settled());
        QCOMPARE(state.size(), 1);
        QCOMPARE(membersOf(groups()), membersOf(shown));
        QVERIFY(!idsOf(groups()).intersects(idsOf(shown)));
        QVERIFY(m_vm->deletionHistory().isEmpty());
        QVERIFY(!m_vm->appError());
    }

    // Outside the results screen the delete, deleteFile and undo calls all leave the file on disk
    // and the state idle, while toggleSelection still records the mark.
    void nothingHappensOutsideResults()
    {
        const QUrl a = file(QStringLiteral("a.jpg"));
        m_vm->toggleSelection(a);
        m_vm->deleteSelectedFiles();
        QVERIFY(settled());
        m_vm->deleteFile(a, DuplicateGroup::make(QStringLiteral("h"), 1, {a}));
        QVERIFY(settled());
        m_vm->undoLastDeletion();
        QVERIFY(settled());
        QVERIFY(onDisk(a));
        QCOMPARE(m_vm->stateKind(), AppState::Kind::Idle);
        QCOMPARE(m_vm->selectedFiles(), QSet<QUrl>{a});
        QVERIFY(!m_vm->appError());
    }

    void urlsMissingFromTheResult()
    {
        // An asset URL without an id is not deleted; a file in no group is recorded without a
        // group. Both leave the selection and the groups.
        const QUrl noId(QStringLiteral("photos://asset?name=IMG"));
        const QUrl loose = file(QStringLiteral("loose.jpg"));
        const QUrl kept = file(QStringLiteral("k/1.jpg"));
        // noId sits between kept and k/2.jpg; after the batch the group holds only the two files.
        QVERIFY(show({DuplicateGroup::make(QStringLiteral("kkk"), 5, {kept, noId, file("k/2.jpg")})}));
        m_vm->toggleSelection(noId);
        m_vm->toggleSelection(loose);
        m_vm->deleteSelectedFiles();
        QVERIFY(settled());

        // Only noId fails, and its message names it by the URL's fileName(); loose is still
        // removed and recorded.
        QVERIFY(m_vm->appError());
        QCOMPARE(m_vm->appError()->kind(), AppError::Kind::MultipleDeletionsFailed);
        QCOMPARE(m_vm->appErrorText(), QStringLiteral("Failed to delete 1 file(s): ") + noId.fileName());
        QCOMPARE(m_vm->deletionHistory().size(), 1);
        // loose belongs to no shown group, so its record has an empty hash and a size of zero.
        QCOMPARE(m_vm->deletionHistory()[0].groupHash, QString());
        QCOMPARE(m_vm->deletionHistory()[0].groupFileSize, 0);
        QCOMPARE(groups().size(), 1);
        // noId has left the group although nothing was deleted for it.
        QCOMPARE(groups()[0].fileURLs, (QList<QUrl>{kept, QUrl::fromLocalFile(m_files->filePath(QStringLiteral("k/2.jpg")))}));
        QVERIFY(m_vm->selectedFiles().isEmpty());

        // Undone, the loose file is back on disk, but a single file is no set: none is shown.
        m_vm->undoLastDeletion();
        QVERIFY(settled());
        QVERIFY(onDisk(loose));
        QCOMPARE(groups().size(), 1);
        // loose has no set to join after the undo, so the one group shown does not gain it.
        QVERIFY(!groups()[0].fileURLs.contains(loose));
    }

    // The library refuses deletions, so marking both assets fails the batch and nothing changes:
    // no stateChanged, the same groups and both marks kept. A following deleteFile on one asset
    // reports its own message.
    void refusedLibraryChangeChangesNothing()
    {
        m_library->refuseDeletions();
        const QUrl one = buildPhotoURL(QStringLiteral("ONE/L0/001"));
        const QUrl two = buildPhotoURL(QStringLiteral("TWO/L0/001"));
        const QList<DuplicateGroup> shown{DuplicateGroup::make(QStringLiteral("p"), 7, {one, two, file("p.jpg")})};
        QVERIFY(show(shown));
        // As shown: the scan puts the suggested keeper first.
        const QList<DuplicateGroup> before = groups();
        m_vm->toggleSelection(one);
        m_vm->toggleSelection(two);
        QSignalSpy state(m_vm.get(), &AppViewModel::stateChanged);
        m_vm->deleteSelectedFiles();
        QVERIFY(settled());
        QCOMPARE(m_vm->appErrorText(), QStringLiteral("Failed to delete 1 file(s): Deletion rejected"));
        // No stateChanged at all, unlike an empty selection, which still republishes.
        QCOMPARE(state.size(), 0);
        QCOMPARE(groups(), before);
        QCOMPARE(m_vm->selectedCount(), 2);
        m_vm->deleteFile(one, shown[0]);
        QVERIFY(settled());
        // The single-file message names the asset by the original filename set in init():
        // IMG_0001.HEIC for ONE/L0/001.
        QCOMPARE(m_vm->appErrorText(), QStringLiteral("Failed to move IMG_0001.HEIC to Trash: Deletion rejected"));
        QVERIFY(m_vm->deletionHistory().isEmpty());
        QVERIFY(m_library->contains(QStringLiteral("ONE/L0/001")));
    }

    // keep stays unmarked. The test does not fix the order of the plain files, so the checks
    // compare whether each file is recorded, on disk, shown and selected instead of expecting
    // exact lists.
    void batchFailingPartWayKeepsTrackOfWhatWasRemoved()
    {
        // The library asset always goes first, then the files in some order; the missing file
        // fails the batch wherever it comes.
        const QUrl asset = buildPhotoURL(QStringLiteral("ONE/L0/001"));
        // Never written, so moving it fails with "No such file or directory".
        const QUrl missing = QUrl::fromLocalFile(m_files->filePath(QStringLiteral("m/gone.jpg")));
        const QUrl f1 = file(QStringLiteral("m/1.jpg"));
        const QUrl f3 = file(QStringLiteral("m/3.jpg"));
        const QUrl keep = file(QStringLiteral("m/keep.jpg"));
        QVERIFY(show({DuplicateGroup::make(QStringLiteral("mmm"), 9, {keep, asset, f1, missing, f3})}));
        for (const QUrl &url : {asset, f1, missing, f3})
            m_vm->toggleSelection(url);

        m_vm->deleteSelectedFiles();

        QVERIFY(settled());
        QCOMPARE(m_vm->appErrorText(), QStringLiteral("Failed to delete 1 file(s): gone.jpg: No such file or directory"));
        // The asset left the library before the failure stopped the batch.
        QVERIFY(!m_library->contains(QStringLiteral("ONE/L0/001")));

        QSet<QUrl> recorded;
        for (const auto &record : m_vm->deletionHistory()) {
            recorded.insert(record.originalURL);
            QCOMPARE(record.groupHash, QStringLiteral("mmm"));
        }
        QVERIFY(recorded.contains(asset));
        for (const QUrl &url : {f1, f3})
            QCOMPARE(recorded.contains(url), !onDisk(url)); // every removed file has its record
        QVERIFY(!recorded.contains(missing));

        // What is gone has left the screen and the selection; the rest is still there, marked.
        const QList<QUrl> shownNow = groups().isEmpty() ? QList<QUrl>() : groups()[0].fileURLs;
        for (const QUrl &url : {asset, f1, missing, f3}) {
            // Recorded files have left both the screen and the selection; missing, and any file
            // not reached, stay shown and marked.
            QCOMPARE(shownNow.contains(url), !recorded.contains(url));
            QCOMPARE(m_vm->isSelected(url), !recorded.contains(url));
        }
        QVERIFY(shownNow.contains(keep));

        // Everything removed can be undone, the library asset excepted.
        while (m_vm->deletionHistoryCount() > 0) {
            m_vm->undoLastDeletion();
            QVERIFY(settled());
        }
        QVERIFY(onDisk(f1) && onDisk(f3));
    }

    // Row one deletes a2, leaving a1 and a3, so three sets remain. Row two deletes b1, leaving b2
    // alone, so set b is dropped and two remain.
    void deleteFromCard_data()
    {
        QTest::addColumn<int>("groupIndex");
        QTest::addColumn<int>("memberIndex");
        QTest::addColumn<int>("groupsAfter");
        QTest::addRow("one of three") << 0 << 1 << 3;
        QTest::addRow("one of two") << 1 << 0 << 2;
    }

    void deleteFromCard()
    {
        QFETCH(int, groupIndex);
        QFETCH(int, memberIndex);
        QFETCH(int, groupsAfter);
        const QList<DuplicateGroup> shown = threeGroups();
        QVERIFY(show(shown));
        const DuplicateGroup group = shown[groupIndex];
        const QUrl url = group.fileURLs[memberIndex];
        // A mark in another group: deleteFile must keep it while removing the deleted URL's own
        // mark.
        const QUrl otherMark = shown[2].fileURLs[0];
        m_vm->toggleSelection(url);
        m_vm->toggleSelection(otherMark);

        // Takes the group as shown on the card; only that group changes.
        m_vm->deleteFile(url, group);

        QVERIFY(settled());
        QVERIFY(!m_vm->appError());
        QVERIFY(!onDisk(url));
        QCOMPARE(groups().size(), groupsAfter);
        QCOMPARE(m_vm->selectedFiles(), QSet<QUrl>{otherMark});
        QCOMPARE(m_vm->deletionHistory().size(), 1);
        QCOMPARE(m_vm->deletionHistory()[0].groupHash, group.hash);
        // c is never touched, so its id is kept, unlike a batch deletion, which gives every group
        // a new id.
        QCOMPARE(groups().last().id, shown[2].id); // untouched groups keep their value
        if (groupsAfter == 3) {
            // The group that changed is republished with a new id.
            QVERIFY(groups()[0].id != group.id);
            QCOMPARE(groups()[0].fileURLs, (QList<QUrl>{group.fileURLs[0], group.fileURLs[2]}));
        }

        // Undo puts it back: at the end of its group, or, when the group was dropped, the whole
        // set comes back where it was, the file in its old place.
        m_vm->undoLastDeletion();
        QVERIFY(settled());
        QVERIFY(onDisk(url));
        QVERIFY(m_vm->deletionHistory().isEmpty());
        QCOMPARE(groups().size(), 3);
        if (groupsAfter == 3) {
            // The restored file goes to the end: a1, a3, a2.
            QCOMPARE(groups()[0].fileURLs, (QList<QUrl>{group.fileURLs[0], group.fileURLs[2], url}));
        } else {
            // Set b comes back at index 1 with b1 before b2, and its hash and size as before.
            QCOMPARE(groups()[groupIndex].fileURLs, group.fileURLs);
            QCOMPARE(groups()[groupIndex].hash, QStringLiteral("bbb"));
            QCOMPARE(groups()[groupIndex].fileSize, 20);
            QCOMPARE(m_vm->deletionHistory().size(), 0);
        }
        // The restored file is not marked again.
        QVERIFY(!m_vm->isSelected(url));
    }

    // A dropped set comes back with the members it had that are still on disk, in its old
    // place when the list still reaches it, and never as a set of one.
    void undoBringsADroppedSetBack_data()
    {
        QTest::addColumn<QList<int>>("batch");       // members of b1 b2 deleted together
        QTest::addColumn<bool>("removeOtherByHand"); // the other member deleted outside the app
        QTest::addColumn<QList<int>>("shownAfterEachUndo"); // members of the set shown, or none
        // Deleting b2 leaves b1 alone; one undo shows both members (count 2).
        QTest::addRow("one of a pair") << QList<int>{1} << false << QList<int>{2};
        // Deleting b1 and b2 drops both. The first undo brings back one file, which alone is no
        // set (0); the second undo shows the pair.
        QTest::addRow("both of a pair, latest first") << QList<int>{0, 1} << false << QList<int>{0, 2};
        // b1 is removed by hand before the undo, so b2 comes back alone and no set is shown.
        QTest::addRow("the other copy is gone") << QList<int>{1} << true << QList<int>{0};
    }
    void undoBringsADroppedSetBack()
    {
        QFETCH(QList<int>, batch);
        QFETCH(bool, removeOtherByHand);
        QFETCH(QList<int>, shownAfterEachUndo);
        const QList<DuplicateGroup> shown = threeGroups();
        QVERIFY(show(shown));
        const DuplicateGroup pair = shown[1];
        for (int member : batch)
            m_vm->toggleSelection(pair.fileURLs[member]);
        m_vm->deleteSelectedFiles();
        QVERIFY(settled());
        QVERIFY(!m_vm->appError());
        // Set b is gone in every row, with one member or none left.
        QCOMPARE(groups().size(), 2);
        if (removeOtherByHand)
            QVERIFY(QFile::remove(pair.fileURLs[0].toLocalFile()));

        for (int shownCount : shownAfterEachUndo) {
            m_vm->undoLastDeletion();
            QVERIFY(settled());
            QVERIFY(!m_vm->appError());
            // Zero means set b must still be absent, with only a and c shown.
            if (shownCount == 0) {
                QCOMPARE(groups().size(), 2);
                for (const DuplicateGroup &group : groups())
                    QVERIFY(group.hash != QStringLiteral("bbb"));
                continue;
            }
            QCOMPARE(groups().size(), 3);
            // Back at its old index 1, between a and c, with its members in their first order.
            QCOMPARE(groups()[1].hash, QStringLiteral("bbb"));
            QCOMPARE(groups()[1].fileSize, 20);
            QCOMPARE(groups()[1].fileURLs, pair.fileURLs);
            QCOMPARE(groups()[0].fileURLs, shown[0].fileURLs);
            QCOMPARE(groups()[2].fileURLs, shown[2].fileURLs);
        }
        // No row may leave a set of one on screen.
        for (const DuplicateGroup &group : groups())
            QVERIFY(group.fileURLs.size() >= 2);
    }

    // Two sets dropped by one batch come back in their old order, whichever is undone first
    // (the first one back may find its old place past the end of the list and go last).
    void undoRestoresTheOrderOfSetsDroppedTogether()
    {
        const QList<DuplicateGroup> shown = threeGroups();
        QVERIFY(show(shown));
        m_vm->toggleSelection(shown[1].fileURLs[0]);
        m_vm->toggleSelection(shown[2].fileURLs[1]);
        m_vm->deleteSelectedFiles();
        QVERIFY(settled());
        // Deleting b1 and c2 drops both b and c, so only a remains.
        QCOMPARE(groups().size(), 1);
        m_vm->undoLastDeletion();
        QVERIFY(settled());
        // One set is back, possibly at the end if its old index was past the list; the second undo
        // must still end with a, b, c in their first order.
        QCOMPARE(groups().size(), 2);
        m_vm->undoLastDeletion();
        QVERIFY(settled());
        QCOMPARE(membersOf(groups()), membersOf(shown));
    }

    // b1 is removed before deleteFile, so the move fails and nothing changes: the groups and the
    // mark stay and no record is added. A photos URL whose query holds a bare id key then fails
    // with its own reason.
    void deleteFromCardFailure()
    {
        const QList<DuplicateGroup> shown = threeGroups();
        QVERIFY(show(shown));
        const QUrl url = shown[1].fileURLs[0];
        QVERIFY(QFile::remove(url.toLocalFile()));
        m_vm->toggleSelection(url);
        m_vm->deleteFile(url, shown[1]);
        QVERIFY(settled());
        // The message names the file by the URL's file name, 1.jpg.
        QCOMPARE(m_vm->appErrorText(), QStringLiteral("Failed to move 1.jpg to Trash: No such file or directory"));
        QCOMPARE(groups(), shown);
        QVERIFY(m_vm->isSelected(url));
        QVERIFY(m_vm->deletionHistory().isEmpty());

        const QUrl noId(QStringLiteral("photos://asset?id"));
        m_vm->deleteFile(noId, shown[1]);
        QVERIFY(settled());
        QCOMPARE(m_vm->appError()->reason(), QStringLiteral("Deletion failed to return trashed URL"));
    }

    // Deleting a2 and a3 drops set a; the history's last record is the later one, and undo
    // restores that one first.
    void undoRestoresTheLatestRecordFirst()
    {
        const QList<DuplicateGroup> shown = threeGroups();
        QVERIFY(show(shown));
        m_vm->toggleSelection(shown[0].fileURLs[1]);
        m_vm->toggleSelection(shown[0].fileURLs[2]);
        m_vm->deleteSelectedFiles();
        QVERIFY(settled());
        QVERIFY(groups().size() == 2); // the first group vanished
        const QUrl later = m_vm->deletionHistory().last().originalURL;
        const QUrl earlier = m_vm->deletionHistory().first().originalURL;

        // The set comes back at its old place with the copy that stayed, the restored file
        // where it stood; the next undo appends to it.
        m_vm->undoLastDeletion();
        QVERIFY(settled());
        // Only the later record came back; the earlier file is still in the trash.
        QVERIFY(onDisk(later) && !onDisk(earlier));
        QCOMPARE(groups().size(), 3);
        QList<QUrl> expected = shown[0].fileURLs;
        expected.removeAll(earlier);
        // Set a is back at index 0 with the surviving copy and the restored file in their old
        // relative order.
        QCOMPARE(groups().first().fileURLs, expected);
        m_vm->undoLastDeletion();
        QVERIFY(settled());
        QVERIFY(onDisk(earlier));
        QCOMPARE(groups().size(), 3);
        // The second undo appends the earlier file at the end, so the final order can differ from
        // the one first shown.
        QCOMPARE(groups().first().fileURLs, expected + QList<QUrl>{earlier});
        QCOMPARE(groups().first().hash, QStringLiteral("aaa"));
        QVERIFY(!m_vm->appError());
    }

    // Three ways an undo fails: the target is a library asset, something already sits at the
    // restore destination, or the trashed copy was removed. reason is compared with
    // AppError::reason().
    void undoFailures_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("reason");
        QTest::addRow("library asset") << "asset" << recentlyDeletedText;
        QTest::addRow("destination occupied") << "occupied" << "File exists";
        QTest::addRow("trash item gone") << "emptied" << "No such file or directory";
    }

    void undoFailures()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, reason);
        // TWO/L0/001, whose original filename from init() is IMG_0002.HEIC, is the target of the
        // asset row.
        const QUrl asset = buildPhotoURL(QStringLiteral("TWO/L0/001"));
        const QUrl photo = file(QStringLiteral("u/IMG.jpg"));
        const QList<DuplicateGroup> shown{DuplicateGroup::make(QStringLiteral("uuu"), 3, {file("u/0.jpg"), asset, photo})};
        QVERIFY(show(shown));
        const QUrl target = obstacle == QLatin1String("asset") ? asset : photo;
        m_vm->deleteFile(target, shown[0]);
        QVERIFY(settled());
        QVERIFY(!m_vm->appError());
        // Taken after the deletion, so the test can check that the failed undo leaves the groups
        // exactly as they were.
        const QList<DuplicateGroup> before = groups();
        if (obstacle == QLatin1String("occupied"))
            file(QStringLiteral("u/IMG.jpg"));
        if (obstacle == QLatin1String("emptied"))
            QVERIFY(QFile::remove(m_vm->deletionHistory().last().trashedURL.toLocalFile()));

        m_vm->undoLastDeletion();

        QVERIFY(settled());
        QCOMPARE(m_vm->appError()->kind(), AppError::Kind::RestorationFailed);
        QCOMPARE(m_vm->appError()->reason(), reason);
        // A library photo is named by its file name, taken before it went to the library's trash.
        const QString name = obstacle == QLatin1String("asset") ? QStringLiteral("IMG_0002.HEIC") : target.fileName();
        QCOMPARE(m_vm->appErrorText(), QStringLiteral("Failed to restore ") + name + QStringLiteral(" from Trash: ") + reason);
        // The failed record is still taken off the history.
        QVERIFY(m_vm->deletionHistory().isEmpty());
        QCOMPARE(groups(), before);
    }

    // The Undo bar undoes one whole action, byte for byte, and only that action: an earlier
    // deletion stays in the Trash, and a record Ctrl+Z already took is not restored twice.
    void undoLastBatch_data()
    {
        // Number of single undos done before the batch undo; 3 uses up every record of the batch.
        QTest::addColumn<int>("singleUndosFirst");
        QTest::addRow("the whole action") << 0;
        QTest::addRow("after one Undo Delete") << 1;
        QTest::addRow("after every record was undone singly") << 3;
    }
    // An earlier card deletion of c2 comes before a batch of a1, a2 and b1. Every file's bytes are
    // read first, so the restored files can be compared byte for byte.
    void undoLastBatch()
    {
        QFETCH(int, singleUndosFirst);
        const QList<DuplicateGroup> shown = threeGroups();
        QVERIFY(show(shown));
        QHash<QUrl, QByteArray> contents;
        for (const DuplicateGroup &group : shown) {
            for (const QUrl &url : group.fileURLs)
                contents.insert(url, readAll(url));
        }
        // An earlier action from a card: it must stay undone by the batch undo.
        const QUrl earlier = shown[2].fileURLs[1];
        m_vm->deleteFile(earlier, shown[2]);
        QVERIFY(settled());
        const QList<QUrl> batch{shown[0].fileURLs[0], shown[0].fileURLs[1], shown[1].fileURLs[0]};
        for (const QUrl &url : batch)
            m_vm->toggleSelection(url);
        m_vm->deleteSelectedFiles();
        QVERIFY(settled());
        QVERIFY(!m_vm->appError());
        // Sums the batch files' sizes. Each fixture holds its own name, so a/1.jpg is 7 bytes and
        // the three files make 21 bytes, which ResultsModel::sizeText formats for the bar.
        qint64 bytes = 0;
        for (const QUrl &url : batch)
            bytes += contents.value(url).size();
        QCOMPARE(m_vm->undoBarText(), QStringLiteral("3 files moved to the Trash (%1)").arg(ResultsModel::sizeText(bytes)));
        QVERIFY(m_vm->undoBarCanUndo());
        for (int i = 0; i < singleUndosFirst; ++i) {
            m_vm->undoLastDeletion();
            QVERIFY(settled());
        }
        // Records of the batch not yet undone, for example 3 - 1 = 2; the bar text is empty only
        // when none are left.
        const qsizetype left = batch.size() - singleUndosFirst;
        QCOMPARE(m_vm->undoBarText().isEmpty(), left == 0);

        QSignalSpy history(m_vm.get(), &AppViewModel::deletionHistoryChanged);
        m_vm->undoLastBatch();
        QVERIFY(settled());
        QVERIFY(!m_vm->appError());
        for (const QUrl &url : batch) {
            QVERIFY2(onDisk(url), qPrintable(url.toString()));
            QCOMPARE(readAll(url), contents.value(url));
        }
        if (left == 0) {
            // Nothing of the second action was left: the batch undo took the earlier action.
            QVERIFY(onDisk(earlier));
            QVERIFY(m_vm->deletionHistory().isEmpty());
            QCOMPARE(groups().size(), 3);
            return;
        }
        QVERIFY(!onDisk(earlier));
        // The batch undo changes the history once, leaving only the earlier record.
        QCOMPARE(history.size(), 1);
        QCOMPARE(m_vm->deletionHistoryCount(), 1);
        QCOMPARE(m_vm->deletionHistory().first().originalURL, earlier);
        QVERIFY(m_vm->undoBarText().isEmpty());
        // Both sets the action touched are whole again; the pair the earlier action broke is not.
        QCOMPARE(groups().size(), 2);
        // Compared as sets because restored members may come back in a different order.
        for (qsizetype g = 0; g < 2; ++g) {
            const QList<QUrl> members = groups()[g].fileURLs;
            QCOMPARE(QSet<QUrl>(members.cbegin(), members.cend()), QSet<QUrl>(shown[g].fileURLs.cbegin(), shown[g].fileURLs.cend()));
        }
    }

    // Asked only when the marked files include every copy of a picture.
    void deletionConfirmationText_data()
    {
        QTest::addColumn<QList<QList<int>>>("marked"); // members marked, per group
        QTest::addColumn<QString>("text");
        // Nothing marked means no question, and the text is empty.
        QTest::addRow("nothing marked") << QList<QList<int>>{{}, {}, {}} << QString();
        // a keeps a3 and b keeps b2, so a copy survives in every set and nothing is asked.
        QTest::addRow("a copy stays in every set") << QList<QList<int>>{{0, 1}, {1}, {}} << QString();
        // All of a plus b1 are marked: only a loses every copy, and it is named by the file name
        // of its first member.
        QTest::addRow("every copy of one picture")
                << QList<QList<int>>{{0, 1, 2}, {0}, {}}
                << QStringLiteral("Move all 3 copies of \u201c1.jpg\u201d to the Trash? No copy will be left.");
        // b and c are both fully marked, so the plural text counts two pictures.
        QTest::addRow("every copy of two pictures")
                << QList<QList<int>>{{}, {0, 1}, {0, 1}}
                << QStringLiteral("Move all copies of 2 pictures to the Trash? No copy of them will be left.");
    }
    // Only the marks are set here; nothing is deleted.
    void deletionConfirmationText()
    {
        QFETCH(QList<QList<int>>, marked);
        QFETCH(QString, text);
        const QList<DuplicateGroup> shown = threeGroups();
        QVERIFY(show(shown));
        for (qsizetype g = 0; g < marked.size(); ++g) {
            for (int m : marked[g])
                m_vm->toggleSelection(shown[g].fileURLs[m]);
        }
        QCOMPARE(m_vm->deletionConfirmationText(), text);
    }

    // A deletion runs on a worker: while the store holds it the view model says busy, the
    // event loop runs, the list and the history stay as they were, and a second deletion or an
    // undo is refused. When it ends the list changes at once.
    void busyWhileTheStoreHoldsTheDeletion()
    {
        const QList<DuplicateGroup> shown = threeGroups();
        QVERIFY(show(shown));
        // A first card deletion of c1 runs through the normal store, so the history already holds
        // one record before the store is swapped.
        m_vm->deleteFile(shown[2].fileURLs[0], shown[2]);
        QVERIFY(settled());
        QCOMPARE(groups().size(), 2);
        // From here deletions go to a store that holds each operation until release() is called.
        auto store = std::make_shared<BlockingFileStore>();
        m_vm->itemStores()->setFileStore(store);
        const QUrl a2 = shown[0].fileURLs[1];
        m_vm->toggleSelection(a2);
        QSignalSpy busy(m_vm.get(), &AppViewModel::busyChanged);

        m_vm->deleteSelectedFiles();
        // Already busy when deleteSelectedFiles returns, before the worker reaches the store.
        QVERIFY(m_vm->isBusy());
        QCOMPARE(busy.size(), 1);
        // Waits until the worker is held inside the store.
        QTRY_VERIFY(store->isWaiting());
        QTest::qWait(50); // the UI thread keeps running its events meanwhile
        QVERIFY(onDisk(a2));
        QCOMPARE(groups()[0].fileURLs, shown[0].fileURLs);
        // All three calls are refused while busy: the history count stays at 1.
        m_vm->deleteSelectedFiles();
        m_vm->undoLastDeletion();
        m_vm->undoLastBatch();
        QCOMPARE(m_vm->deletionHistoryCount(), 1);

        store->release();
        QTRY_VERIFY(!m_vm->isBusy());
        // busyChanged fired twice, once on and once off.
        QCOMPARE(busy.size(), 2);
        QVERIFY(!onDisk(a2));
        QCOMPARE(groups()[0].fileURLs, (QList<QUrl>{shown[0].fileURLs[0], shown[0].fileURLs[2]}));
        // The released deletion's record joins the earlier one.
        QCOMPARE(m_vm->deletionHistoryCount(), 2);
        QVERIFY(!m_vm->appError());
    }

    // A batch of more than a few hundred files says what it does and how far it is.
    void longBatchesReportProgress()
    {
        // Writes progressThreshold + 2 files; the first stays unmarked, so exactly
        // progressThreshold + 1 are deleted.
        QList<QUrl> many;
        for (int i = 0; i <= AppViewModel::progressThreshold + 1; ++i)
            many.append(file(QStringLiteral("many/%1.jpg").arg(i)));
        QVERIFY(show({DuplicateGroup::make(QStringLiteral("mmm"), 5, many)}));
        for (qsizetype i = 1; i < many.size(); ++i)
            m_vm->toggleSelection(many[i]);
        QList<double> fractions;
        QStringList texts;
        // Samples the fraction and the text at each progress signal.
        connect(m_vm.get(), &AppViewModel::operationProgressChanged, this, [&] {
            fractions.append(m_vm->operationProgress());
            texts.append(m_vm->operationText());
        });
        m_vm->deleteSelectedFiles();
        QVERIFY(settled());
        QVERIFY(!m_vm->appError());
        QVERIFY(!texts.isEmpty());
        QCOMPARE(texts.first(), QStringLiteral("Moving %1 files to the Trash\u2026").arg(AppViewModel::progressThreshold + 1));
        QVERIFY(fractions.size() > 3);
        // Fractions must not decrease; the last sample is left out of the order check.
        QVERIFY(std::is_sorted(fractions.cbegin(), fractions.cend() - 1));
        // The operation text is cleared once the work ends.
        QCOMPARE(m_vm->operationText(), QString());
        // One member is left, so the set is dropped and nothing is shown.
        QVERIFY(groups().isEmpty());
        QVERIFY(m_vm->undoBarText().startsWith(QStringLiteral("%1 files moved").arg(AppViewModel::progressThreshold + 1)));
    }

    // After reset() the state is idle but the history is kept. Undo then takes the record and
    // emits one history change, yet the file stays off disk and no error is raised.
    void undoAfterResetConsumesARecord()
    {
        const QList<DuplicateGroup> shown = threeGroups();
        QVERIFY(show(shown));
        const QUrl url = shown[1].fileURLs[1];
        m_vm->deleteFile(url, shown[1]);
        QVERIFY(settled());
        m_vm->reset();
        QCOMPARE(m_vm->deletionHistoryCount(), 1); // the history survives a new start
        QSignalSpy history(m_vm.get(), &AppViewModel::deletionHistoryChanged);
        m_vm->undoLastDeletion();
        QVERIFY(settled());
        QCOMPARE(history.size(), 1);
        QVERIFY(m_vm->deletionHistory().isEmpty());
        QVERIFY(!onDisk(url));
        QCOMPARE(m_vm->stateKind(), AppState::Kind::Idle);
        QVERIFY(!m_vm->appError());
        m_vm->undoLastDeletion(); // an empty history is left alone
        QVERIFY(settled());
        QCOMPARE(history.size(), 1);
    }
};

QTEST_GUILESS_MAIN(DeletionTest)
#include "tst_deletion.moc"
