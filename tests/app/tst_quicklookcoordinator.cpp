/*
 * Tests the preview coordinator: how show, step, toggle and the space bar keep a list of items, a
 * current index and a panel index clamped into that list, and how items are handed to the panel.
 * Local file URLs pass through unchanged, while library photo URLs are written as private
 * temporary files, named by an upper-case UUID with an extension taken from the asset's type
 * identifier. Those files are written on a worker, reused until a dismiss, and deleted on dismiss
 * or destruction. Tests that use a library build the coordinator over an ItemStores wrapping a
 * FakePhotoLibrary and a QTemporaryDir path, and count that directory's entries to see which files
 * exist.
 */
#include "model/localpath.h"
#include "preview/thumbnailprovider.h"
#include "preview/quicklookcoordinator.h"
#include "model/photoasseturl.h"
#include "../support/fixtures.h"
#include "fakephotolibrary.h"
#include "store/itemstores.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// URLs under /photos that are never created; the tests that use them only check positions and the
// URLs handed back.
QList<QUrl> files(int count)
{
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i)
        urls.append(QUrl::fromLocalFile(QStringLiteral("/photos/%1.jpg").arg(i)));
    return urls;
}

// Lists every file in the directory, hidden and system ones included, so a temporary file counts
// whatever its name or flags; the tests use the count to prove what exists after show, dismiss or
// destruction.
QStringList entries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class QuickLookCoordinatorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the item count, the index asked for and the index expected for both
    // currentIndex and panelIndex: with 3 items, 7 clamps to 2 and -1 clamps to 0; with no items
    // any index gives 0.
    void showClampsTheIndex_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("expected");
        QTest::addRow("past the end opens on the last") << 3 << 7 << 2;
        QTest::addRow("negative opens on the first") << 3 << -1 << 0;
        QTest::addRow("inside stays") << 3 << 1 << 1;
        QTest::addRow("no items") << 0 << 5 << 0;
    }
    void showClampsTheIndex()
    {
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(int, expected);
        QuickLookCoordinator coordinator;
        coordinator.show(files(count), index);
        QCOMPARE(coordinator.currentIndex(), expected);
        QCOMPARE(coordinator.panelIndex(), expected);
        // Show makes the panel visible even with no items.
        QVERIFY(coordinator.isPanelVisible());
        QCOMPARE(coordinator.numberOfPreviewItems(), count);
    }

    // A second show while the panel is open replaces the items (one itemsChanged) and records the
    // new current index 2, but the panel keeps the position 1 that stepping gave it, so the panel
    // item is the second URL of the new list.
    void showWhileOpenReloadsAndKeepsThePosition()
    {
        QuickLookCoordinator coordinator;
        coordinator.show(files(3), 0);
        coordinator.step(1);
        QCOMPARE(coordinator.panelIndex(), 1);
        QSignalSpy items(&coordinator, &QuickLookCoordinator::itemsChanged);
        const QList<QUrl> other = {QUrl::fromLocalFile("/x/a.png"), QUrl::fromLocalFile("/x/b.png"), QUrl::fromLocalFile("/x/c.png")};
        coordinator.show(other, 2);
        QCOMPARE(items.count(), 1);
        QCOMPARE(coordinator.previewURLs(), other);
        QCOMPARE(coordinator.currentIndex(), 2);
        QCOMPARE(coordinator.panelIndex(), 1);
        QCOMPARE(coordinator.panelItem(), other.at(1));
    }

    // Stepping clamps rather than wraps: from 1 of 2 items, +1 stays at 1, and -5 stops at 0.
    void steppingStaysWithinTheItems()
    {
        QuickLookCoordinator coordinator;
        coordinator.show(files(2), 1);
        coordinator.step(1);
        QCOMPARE(coordinator.panelIndex(), 1);
        coordinator.step(-5);
        QCOMPARE(coordinator.panelIndex(), 0);
    }

    // previewItemAt gives back a local file's URL as it is, and an empty URL for any index outside
    // 0 to count-1; no temporary file is recorded for local files.
    void dataSourceHandsFilesOverUnchanged()
    {
        QuickLookCoordinator coordinator;
        const QList<QUrl> urls = files(2);
        coordinator.show(urls, 0);
        QCOMPARE(coordinator.previewItemAt(1), urls.at(1));
        QCOMPARE(coordinator.previewItemAt(2), QUrl());
        QCOMPARE(coordinator.previewItemAt(-1), QUrl());
        QVERIFY(coordinator.tempPhotoURLs().isEmpty());
    }

    void fileNamedInRawBytesIsReadByTheProvider()
    {
        // QML cannot open a file URL whose name is not UTF-8; the provider reads it by its bytes.
        QuickLookCoordinator coordinator;
        const QUrl raw = fileUrlFromPath("/photos/caf\xe9.jpg");
        coordinator.show({raw}, 0);
        QCOMPARE(coordinator.previewItemAt(0),
                 QUrl(QStringLiteral("image://thumbnail/") + ThumbnailProvider::idFor(raw, ThumbnailProvider::Quality::Final)));
    }

    // The space bar toggles the panel; with nothing shown before, it opens on zero items and an
    // empty panel item.
    void toggleAndSpaceBar()
    {
        QuickLookCoordinator coordinator;
        // The space bar with no earlier preview opens an empty window.
        coordinator.handleSpaceBar();
        QVERIFY(coordinator.isPanelVisible());
        QCOMPARE(coordinator.numberOfPreviewItems(), 0);
        QCOMPARE(coordinator.panelItem(), QUrl());
        coordinator.handleSpaceBar();
        QVERIFY(!coordinator.isPanelVisible());

        coordinator.toggle(files(3), 2);
        QVERIFY(coordinator.isPanelVisible());
        QCOMPARE(coordinator.panelIndex(), 2);
        // A toggle while the panel is open closes it, whatever it is given.
        coordinator.toggle(files(3), 0);
        QVERIFY(!coordinator.isPanelVisible());
        // The items stay after dismiss; the space bar reopens them at the first.
        coordinator.handleSpaceBar();
        QCOMPARE(coordinator.numberOfPreviewItems(), 3);
        QCOMPARE(coordinator.panelIndex(), 0);
    }

    void extensionFromTypeIdentifier_data()
    {
        // Rows map jpeg, png and heic to their own extensions; any other identifier, and the empty
        // one, fall back to jpg.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("extension");
        QTest::addRow("jpeg") << "public.jpeg" << "jpg";
        QTest::addRow("png") << "public.png" << "png";
        QTest::addRow("heic") << "public.heic" << "heic";
        QTest::addRow("other") << "com.compuserve.gif" << "jpg";
        QTest::addRow("none") << "" << "jpg";
    }
    void extensionFromTypeIdentifier()
    {
        QFETCH(QString, type);
        QFETCH(QString, extension);
        QCOMPARE(QuickLookCoordinator::extensionForTypeIdentifier(type), extension);
    }

    void libraryPhotosBecomePrivateTemporaryFiles_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("suffix");
        QTest::addRow("heic") << "public.heic" << "heic";
        QTest::addRow("png") << "public.png" << "png";
        QTest::addRow("jpeg") << "public.jpeg" << "jpg";
    }
    // The file made for a library asset must sit in the given temporary folder, carry the type's
    // extension, have an upper-case UUID as base name, mode exactly 0600 and hold the asset's
    // bytes.
    void libraryPhotosBecomePrivateTemporaryFiles()
    {
        QFETCH(QString, type);
        QFETCH(QString, suffix);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        auto library = std::make_shared<FakePhotoLibrary>();
        library->assets.insert(QStringLiteral("A/L0/001"), FakeAsset{"image bytes", type, {}});

        const mode_t oldMask = ::umask(0); // the mode must not depend on a lenient umask
        QuickLookCoordinator coordinator(std::make_shared<ItemStores>(library), nullptr, temp.path());
        const QUrl asset = buildPhotoURL(QStringLiteral("A/L0/001"));
        coordinator.show({QUrl::fromLocalFile("/a.jpg"), asset}, 1);
        // The umask stays at zero across construction, show and previewItemAt, any of which may
        // create the file, so a 0600 mode can come only from the coordinator.
        const QUrl item = coordinator.previewItemAt(1);
        ::umask(oldMask);

        QVERIFY(item.isLocalFile());
        const QFileInfo info(item.toLocalFile());
        QCOMPARE(info.absolutePath(), QDir(temp.path()).absolutePath());
        QCOMPARE(info.suffix(), suffix);
        QVERIFY(!QUuid::fromString(info.completeBaseName()).isNull());
        QCOMPARE(info.completeBaseName(), info.completeBaseName().toUpper());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(info.filePath()).constData(), &st), 0);
        // Masking with 07777 drops the file-type bits and keeps permissions plus setuid, setgid
        // and sticky, all of which must be exactly owner read and write.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QFile file(info.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("image bytes"));

        // Asked again without a dismiss in between: the same file, no second extraction.
        QCOMPARE(coordinator.previewItemAt(1), item);
        QCOMPARE(coordinator.panelItem(), item);
        // The panel item and previewItemAt(1) share one extraction: one image-data request and one
        // file.
        QCOMPARE(library->imageDataRequests, 1);
        QCOMPARE(entries(temp).size(), 1);
    }

    // The window's item is written on a worker: until it is in, the item is empty and the
    // window is told it is loading; a preview dismissed or destroyed meanwhile leaves no file.
    void thePanelItemArrivesFromAWorker_data()
    {
        QTest::addColumn<int>("ending"); // 0 kept open, 1 dismissed at once, 2 destroyed at once
        QTest::addRow("kept open") << 0;
        QTest::addRow("dismissed while writing") << 1;
        QTest::addRow("destroyed while writing") << 2;
    }
    void thePanelItemArrivesFromAWorker()
    {
        QFETCH(int, ending);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        auto library = std::make_shared<FakePhotoLibrary>();
        library->assets.insert(QStringLiteral("one"), FakeAsset{"1", "public.jpeg", {}});
        auto coordinator = std::make_unique<QuickLookCoordinator>(std::make_shared<ItemStores>(library), nullptr, temp.path());
        QSignalSpy changed(coordinator.get(), &QuickLookCoordinator::panelItemChanged);
        coordinator->show({buildPhotoURL("one")}, 0);
        QCOMPARE(coordinator->panelItem(), QUrl());
        QVERIFY(coordinator->isPanelLoading());
        // Dismissed mid-write: loading stops at once; the worker still asks the library once, yet
        // the folder ends empty, and after a short wait no temporary URL has been recorded by a
        // late result.
        if (ending == 1) {
            coordinator->dismiss();
            QVERIFY(!coordinator->isPanelLoading());
            QTRY_COMPARE(library->imageDataRequests, 1);
            QTRY_VERIFY(entries(temp).isEmpty());
            QTest::qWait(20);
            QVERIFY(coordinator->tempPhotoURLs().isEmpty());
            return;
        }
        if (ending == 2) {
            // The folder is checked right after destruction, with no wait, so destroying the
            // coordinator must settle the pending write before it returns.
            coordinator.reset();
            QVERIFY(entries(temp).isEmpty());
            return;
        }
        QTRY_VERIFY(coordinator->panelItem().isLocalFile());
        QVERIFY(!coordinator->isPanelLoading());
        // More than one change is expected, as the item goes from empty while loading to the
        // written file.
        QVERIFY(changed.size() >= 2);
        QCOMPARE(entries(temp).size(), 1);
        // previewItemAt reuses the worker's file rather than extracting again: still one request.
        QCOMPARE(coordinator->previewItemAt(0), coordinator->panelItem());
        QCOMPARE(library->imageDataRequests, 1);
        coordinator->dismiss();
        QVERIFY(entries(temp).isEmpty());
    }

    void dismissAndDestructionDeleteTheTemporaryFiles()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        auto library = std::make_shared<FakePhotoLibrary>();
        library->assets.insert(QStringLiteral("one"), FakeAsset{"1", "public.jpeg", {}});
        library->assets.insert(QStringLiteral("two"), FakeAsset{"2", "public.png", {}});
        const QList<QUrl> urls = {buildPhotoURL("one"), buildPhotoURL("two")};
        {
            QuickLookCoordinator coordinator(std::make_shared<ItemStores>(library), nullptr, temp.path());
            coordinator.show(urls, 0);
            coordinator.previewItemAt(0);
            coordinator.previewItemAt(1);
            QCOMPARE(entries(temp).size(), 2);
            // Dismiss deletes every temporary file and forgets them, yet keeps the item list.
            coordinator.dismiss();
            QVERIFY(!coordinator.isPanelVisible());
            QVERIFY(entries(temp).isEmpty());
            QVERIFY(coordinator.tempPhotoURLs().isEmpty());
            QCOMPARE(coordinator.previewURLs(), urls); // the items stay

            // Closing the window by its own controls keeps the files until dismiss().
            coordinator.show(urls, 0);
            coordinator.previewItemAt(0);
            coordinator.closePanel();
            QCOMPARE(entries(temp).size(), 1);
            // Three requests: two before the dismiss, and one more after reopening, since the
            // dismiss forgot the earlier files.
            QCOMPARE(library->imageDataRequests, 3);
        }
        // Destruction removes the file closePanel left behind.
        QVERIFY(entries(temp).isEmpty());
    }

    void unresolvableAssetsAreHandedOverAsTheyAre_data()
    {
        // An asset URL with no id, an id the library lacks, and an asset inserted as a default
        // FakeAsset; each is handed back as it is, with no file written.
        QTest::addColumn<QUrl>("url");
        QTest::addRow("no id") << QUrl("photos://asset");
        QTest::addRow("unknown asset") << buildPhotoURL("gone");
        QTest::addRow("asset without data") << buildPhotoURL("empty");
    }
    void unresolvableAssetsAreHandedOverAsTheyAre()
    {
        QFETCH(QUrl, url);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        auto library = std::make_shared<FakePhotoLibrary>();
        library->assets.insert(QStringLiteral("empty"), FakeAsset{});
        QuickLookCoordinator coordinator(std::make_shared<ItemStores>(library), nullptr, temp.path());
        coordinator.show({url}, 0);
        QCOMPARE(coordinator.previewItemAt(0), url);
        QVERIFY(entries(temp).isEmpty());
        coordinator.dismiss(); // the asset URL in the map is not a file; nothing breaks
    }

    void aFailedWriteIsReportedAndLeavesNoFile()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        auto library = std::make_shared<FakePhotoLibrary>();
        library->assets.insert(QStringLiteral("x"), FakeAsset{"data", "public.jpeg", {}});
        const QString missing = temp.filePath(QStringLiteral("no-such-folder"));
        // The folder given for temporary files does not exist, so writing fails; previewItemAt
        // falls back to the asset URL, prints exactly one line to stdout carrying the system's
        // error text, and leaves nothing behind.
        QuickLookCoordinator coordinator(std::make_shared<ItemStores>(library), nullptr, missing);
        const QUrl url = buildPhotoURL("x");
        coordinator.show({url}, 0);
        fixtures::StdoutCapture out;
        QCOMPARE(coordinator.previewItemAt(0), url);
        const QStringList lines = out.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("Failed to write temp photo for quicklook: ")), qPrintable(lines.first()));
        QVERIFY(lines.first().contains(QStringLiteral("No such file or directory")));
        QVERIFY(entries(temp).isEmpty());
    }
};

QTEST_GUILESS_MAIN(QuickLookCoordinatorTest)
#include "tst_quicklookcoordinator.moc"
