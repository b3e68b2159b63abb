/*
 * Tests ItemStores, which sends each URL either to a store for local files or to one for
 * photo-library assets, and moves batches of both kinds to the Trash, restores files and reports
 * details. Before each test, init makes a fresh data home and fixture folder and points
 * XDG_DATA_HOME at the home. It also builds an in-memory library of two assets that the stores
 * share. The tests cover mixed batches, a library refusal that leaves every file in place, and a
 * failure part way through a batch that still reports what was done. They also cover a library
 * that reports late from another thread, and restores, including names that are not UTF-8 and
 * paths longer than PATH_MAX.
 */
#include "store/itemstores.h"
#include "files/trash.h"
#include "model/photoasseturl.h"
#include "photos/memoryphotolibrary.h"
#include "../support/exiffixture.h"
#include "../support/fixtures.h"
#include "../support/longpaths.h"
#include "model/localpath.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <QThread>

#include <memory>

// Registered so that std::optional<ServiceError> can be a QTest data column in
// refusedLibraryChangeMovesNoFile_data.
Q_DECLARE_METATYPE(std::optional<ServiceError>)

namespace {

// A missing or unopenable file reads as an empty array, so a comparison with the expected bytes
// fails instead of stopping the test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The asset's data are its identifier's UTF-8 bytes, so each asset's contents differ and are never
// empty. Every asset gets the same original filename, which storeForPicksByKind expects as a
// library photo's name.
MemoryPhotoAsset libraryAsset(const QString &id)
{
    MemoryPhotoAsset asset;
    asset.localIdentifier = id;
    asset.data = id.toUtf8();
    asset.originalFilename = QStringLiteral("IMG.HEIC");
    return asset;
}

// A library whose deletion report comes late from a plain thread of its own, while the
// caller is already waiting.
class SlowLibrary : public MemoryPhotoLibrary
{
public:
    using MemoryPhotoLibrary::MemoryPhotoLibrary;
    // Set only once deleteAssets has run. The test has to wait for this thread and delete it
    // itself.
    QThread *reportThread = nullptr;

    void deleteAssets(const QList<PhotoAsset> &assets,
                      std::function<void(bool, std::optional<ServiceError>)> completion) override
    {
        // The lambda captures this, so the library must outlive the thread. The base deletion and
        // its completion run on this thread after 50 ms, not on the caller's thread.
        reportThread = QThread::create([this, assets, completion] {
            QThread::msleep(50);
            MemoryPhotoLibrary::deleteAssets(assets, completion);
        });
        reportThread->start();
    }
};

// The description expected with code 4 when restore is asked to bring back a library asset.
const QString recentlyDeletedText = QStringLiteral(
        "Cannot undo a Shotwell library deletion from here. Please restore the photo from the Trash in Shotwell.");

} // namespace

class ItemStoresTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // m_files holds the fixtures the tests write. m_home is the folder XDG_DATA_HOME points at
    // during each test.
    std::unique_ptr<QTemporaryDir> m_files;
    // Shared with m_stores. Tests that swap the library with setLibrary also reassign this field,
    // so it keeps naming the library in use.
    std::shared_ptr<MemoryPhotoLibrary> m_library;
    std::unique_ptr<ItemStores> m_stores;

    // Writes a fixture under m_files and returns its file URL. The name may contain subfolders,
    // which are created. If the fixture cannot be written, qFatal ends the whole run.
    QUrl file(const QString &name, const QByteArray &contents = "bytes")
    {
        if (!fixtures::writeFile(m_files->path(), name, contents))
            qFatal("cannot write the fixture %s", qPrintable(name));
        return QUrl::fromLocalFile(m_files->filePath(name));
    }
    bool inPlace(const QUrl &url) const { return QFileInfo::exists(url.toLocalFile()); }
    // Both conditions are needed: the path must be under the Trash's files folder and the file
    // must exist there, so an untouched original path or a vanished trash entry does not count.
    bool inTrash(const QUrl &url) const { return url.toLocalFile().startsWith(Trash::homeTrashPath() + QStringLiteral("/files/")) && QFileInfo::exists(url.toLocalFile()); }

private Q_SLOTS:
    void init()
    {
        // init runs before each test function, so every test starts with empty folders, a
        // two-asset library and new stores.
        m_home = std::make_unique<QTemporaryDir>();
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid() && m_files->isValid());
        // Set before the stores are built, so anything they write under the data home lands in the
        // temporary folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path()));
        m_library = std::make_shared<MemoryPhotoLibrary>(QList<MemoryPhotoAsset>{
                libraryAsset(QStringLiteral("A1B2/L0/001")), libraryAsset(QStringLiteral("C3D4/L0/001"))});
        m_stores = std::make_unique<ItemStores>(m_library);
    }

    void cleanup()
    {
        // The stores are released before the library they share.
        m_stores.reset();
        m_library.reset();
    }

    // Without an explicit library, stores.library() must still be non-null and empty. A second
    // call must give the same pointer, and setLibrary must replace it.
    void defaultStoresOpenTheDesktopLibraryWhenFirstNeeded()
    {
        // With no desktop photo library on disk, the default library holds nothing.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        // The guard puts XDG_DATA_HOME back even when a QVERIFY returns early, so later tests see
        // the value init set.
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", saved); });
        ItemStores stores;
        const auto library = stores.library();
        QVERIFY(library);
        QVERIFY(library->fetchAllImages().isEmpty());
        QCOMPARE(stores.library(), library);
        auto mine = std::make_shared<MemoryPhotoLibrary>();
        stores.setLibrary(mine);
        QCOMPARE(stores.library(), std::shared_ptr<PhotoLibrary>(mine));
    }

    void storeForPicksByKind_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("file");
        QTest::addRow("file") << QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg")) << true;
        // A URL with a bare path and no scheme still counts as a file.
        QTest::addRow("path without scheme") << QUrl(QStringLiteral("/tmp/a.jpg")) << true;
        QTest::addRow("library photo") << buildPhotoURL(QStringLiteral("A1B2/L0/001")) << false;
        // A library URL without an id still goes to the library store, whose name for it is then
        // empty.
        QTest::addRow("library URL without id") << QUrl(QStringLiteral("photos://asset?name=x")) << false;
    }

    void storeForPicksByKind()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, file);
        QCOMPARE(m_stores->storeFor(url)->itemsAreFiles(), file);
        // kindOf and storeFor must agree on the same URL.
        QCOMPARE(ItemStores::kindOf(url) == ItemStores::Kind::File, file);
        // The library's name for its photo; a file's own name.
        QCOMPARE(m_stores->storeFor(url)->name(url),
                 file ? QStringLiteral("a.jpg") : (photoAssetIdentifier(url) ? QStringLiteral("IMG.HEIC") : QString()));
    }

    // What the comparison shows, through each kind of store: the facts, the format, and the
    // camera and date taken from EXIF (a library photo's from its original's bytes, its own
    // date when the original has none).
    void detailsReadExif_data()
    {
        QTest::addColumn<bool>("library");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QDateTime>("taken");

        const QList<QPair<QString, QString>> exif{{QStringLiteral("Exif.Image.Make"), QStringLiteral("FUJIFILM")},
                                                  {QStringLiteral("Exif.Image.Model"), QStringLiteral("X-T3")},
                                                  {QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("2020:02:29 23:59:58")}};
        const QByteArray jpeg = fixtures::pictureWithExif("JPEG", exif);
        const QByteArray png = fixtures::pictureWithExif("PNG", {});
        // Matches the DateTimeOriginal entry above.
        const QDateTime exifDate(QDate(2020, 2, 29), QTime(23, 59, 58));
        // Equal to the creationDate set on the asset in detailsReadExif. It is the expected
        // fallback for the PNG, which carries no EXIF.
        const QDateTime libraryDate(QDate(2019, 5, 1), QTime(8, 0));
        QTest::addRow("file with EXIF") << false << jpeg << QStringLiteral("JPEG") << QStringLiteral("FUJIFILM X-T3") << exifDate;
        QTest::addRow("file without") << false << png << QStringLiteral("PNG") << QString() << QDateTime();
        QTest::addRow("library photo with EXIF") << true << jpeg << QStringLiteral("JPEG") << QStringLiteral("FUJIFILM X-T3") << exifDate;
        QTest::addRow("library photo without") << true << png << QStringLiteral("PNG") << QString() << libraryDate;
    }

    void detailsReadExif()
    {
        QFETCH(bool, library);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, format);
        QFETCH(QString, camera);
        QFETCH(QDateTime, taken);
        // pictureWithExif returns an empty array when it fails, so this stops the test on a broken
        // fixture rather than on a misleading comparison.
        QVERIFY(!bytes.isEmpty());

        QUrl url;
        if (library) {
            MemoryPhotoAsset asset = libraryAsset(QStringLiteral("E5F6/L0/001"));
            asset.data = bytes;
            asset.pixelSize = QSize(32, 24);
            asset.creationDate = QDateTime(QDate(2019, 5, 1), QTime(8, 0));
            m_library = std::make_shared<MemoryPhotoLibrary>(QList<MemoryPhotoAsset>{asset});
            // m_library is reassigned too, so cleanup releases this library rather than the one
            // from init.
            m_stores->setLibrary(m_library);
            url = buildPhotoURL(asset.localIdentifier);
        } else {
            url = file(QStringLiteral("picture"), bytes);
        }
        const ItemStore::Details details = m_stores->storeFor(url)->details(url);
        QCOMPARE(details.format, format);
        QCOMPARE(details.camera, camera);
        QCOMPARE(details.facts.taken, taken);
        // 32×24 is pictureWithExif's default size; in the library case it also equals the
        // pixelSize set on the asset.
        QCOMPARE(details.facts.dimensions, QSize(32, 24));
        // For both kinds, the size is the byte count of the picture data.
        QCOMPARE(details.facts.fileSize, qint64(bytes.size()));
    }

    void detailsOfWhatIsNotThere()
    {
        const QUrl gone = QUrl::fromLocalFile(m_files->filePath(QStringLiteral("gone.jpg")));
        const QUrl noAsset = buildPhotoURL(QStringLiteral("FFFF/L0/404"));
        // A missing file and a missing asset both give empty text, a size of -1 and invalid
        // dimensions.
        for (const QUrl &url : {gone, noAsset}) {
            const ItemStore::Details details = m_stores->storeFor(url)->details(url);
            QVERIFY(details.format.isEmpty());
            QVERIFY(details.camera.isEmpty());
            QCOMPARE(details.facts.fileSize, -1);
            QVERIFY(!details.facts.dimensions.isValid());
        }
    }

    void emptyBatchTouchesNothing()
    {
        // An empty batch returns no entries, sends the library no request and does not even create
        // the Trash folder.
        QVERIFY(m_stores->trash({}).isEmpty());
        QCOMPARE(m_library->deletionRequestCount(), 0);
        QVERIFY(!QFileInfo::exists(Trash::homeTrashPath()));
    }

    void filesAndAssetsTogether()
    {
        const QUrl a = file(QStringLiteral("a.jpg"), "A");
        const QUrl b = file(QStringLiteral("sub/b.jpg"), "B");
        const QUrl asset = buildPhotoURL(QStringLiteral("A1B2/L0/001"));
        // The result maps each input URL to where it went: a file to its place in the Trash, a
        // library asset to itself.
        const FileDeleter::DeletionResult result = m_stores->trash({a, asset, b});
        QCOMPARE(result.size(), 3);
        QCOMPARE(result.value(asset), asset);
        QVERIFY(inTrash(result.value(a)));
        QVERIFY(inTrash(result.value(b)));
        // The file from the subfolder keeps its contents once in the Trash.
        QCOMPARE(readAll(result.value(b).toLocalFile()), QByteArray("B"));
        QVERIFY(!inPlace(a) && !inPlace(b));
        // Only the asset named in the batch is deleted; the other library asset stays.
        QCOMPARE(m_library->deletedIdentifiers(), QStringList{QStringLiteral("A1B2/L0/001")});
        QVERIFY(m_library->contains(QStringLiteral("C3D4/L0/001")));
    }

    void refusedLibraryChangeMovesNoFile_data()
    {
        QTest::addColumn<std::optional<ServiceError>>("libraryError");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        // When the library refuses without an error, the batch error falls back to domain
        // FileDeleter, code 3. When the library gives its own error, that error passes through
        // unchanged.
        QTest::addRow("library gives no error") << std::optional<ServiceError>() << "FileDeleter" << 3 << "Deletion rejected";
        QTest::addRow("library's own error")
                << std::optional<ServiceError>(ServiceError(QStringLiteral("Photos"), 3072, QStringLiteral("The user declined.")))
                << "Photos" << 3072 << "The user declined.";
    }

    void refusedLibraryChangeMovesNoFile()
    {
        QFETCH(std::optional<ServiceError>, libraryError);
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(QString, description);
        m_library->refuseDeletions(libraryError);
        const QUrl a = file(QStringLiteral("a.jpg"));
        const QUrl b = file(QStringLiteral("b.jpg"));
        try {
            // The library's refusal is reported with nothing done: deleted() is empty, both files
            // stay in place and no Trash folder appears.
            m_stores->trash({a, b, buildPhotoURL(QStringLiteral("C3D4/L0/001"))});
            QFAIL("the refusal was not reported");
        } catch (const FileDeleter::BatchError &error) {
            QCOMPARE(error.domain(), domain);
            QCOMPARE(error.code(), code);
            QCOMPARE(error.description(), description);
            QVERIFY(error.deleted().isEmpty());
        }
        QVERIFY(inPlace(a) && inPlace(b));
        QVERIFY(m_library->contains(QStringLiteral("C3D4/L0/001")));
        QVERIFY(!QFileInfo::exists(Trash::homeTrashPath()));
    }

    void batchFailingPartWayReportsWhatWasDone()
    {
        const QUrl first = file(QStringLiteral("1.jpg"), "one");
        // Never written, so moving it fails with the system's "No such file or directory" text.
        const QUrl second = QUrl::fromLocalFile(m_files->filePath(QStringLiteral("missing.jpg")));
        const QUrl third = file(QStringLiteral("3.jpg"), "three");
        const QUrl asset = buildPhotoURL(QStringLiteral("A1B2/L0/001"));
        try {
            // The first file is trashed, then the second fails. The asset is still deleted
            // although it comes after the failure, while the third file is left in place;
            // deleted() holds exactly the first file and the asset.
            m_stores->trash({first, second, asset, third});
            QFAIL("the failure was not reported");
        } catch (const FileDeleter::BatchError &error) {
            QCOMPARE(error.description(), QStringLiteral("No such file or directory"));
            QCOMPARE(error.failedURL(), second);
            QCOMPARE(error.deleted().size(), 2);
            QCOMPARE(error.deleted().value(asset), asset);
            QVERIFY(inTrash(error.deleted().value(first)));
            QCOMPARE(readAll(error.deleted().value(first).toLocalFile()), QByteArray("one"));
        }
        QVERIFY(!inPlace(first));
        QCOMPARE(readAll(third.toLocalFile()), QByteArray("three"));
        QVERIFY(!m_library->contains(QStringLiteral("A1B2/L0/001")));
    }

    void assetURLsWithoutAnAsset_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QList<QUrl>>("deleted");
        QTest::addColumn<QStringList>("libraryDeleted");
        // A URL with no id, no query or an empty id is dropped from the batch without an error.
        const QUrl noId(QStringLiteral("photos://asset?other=1"));
        const QUrl noQuery(QStringLiteral("photos://asset"));
        const QUrl emptyId(QStringLiteral("photos://asset?id="));
        const QUrl existing = buildPhotoURL(QStringLiteral("A1B2/L0/001"));
        const QUrl gone = buildPhotoURL(QStringLiteral("GONE/L0/001"));
        QTest::addRow("no id in a batch") << QList<QUrl>{noId, existing, noQuery, emptyId} << QList<QUrl>{existing}
                                          << QStringList{QStringLiteral("A1B2/L0/001")};
        // A missing asset batched with an existing one is still reported as deleted, though the
        // library deletes only the existing one.
        QTest::addRow("one of two assets exists") << QList<QUrl>{gone, existing} << QList<QUrl>{gone, existing}
                                                  << QStringList{QStringLiteral("A1B2/L0/001")};
        // With no existing asset, the library gets no request and nothing is reported.
        QTest::addRow("no asset exists") << QList<QUrl>{gone} << QList<QUrl>{} << QStringList{};
    }

    void assetURLsWithoutAnAsset()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QList<QUrl>, deleted);
        QFETCH(QStringList, libraryDeleted);
        const FileDeleter::DeletionResult result = m_stores->trash(urls);
        QCOMPARE(result.size(), deleted.size());
        for (const QUrl &url : deleted)
            QCOMPARE(result.value(url), url);
        QCOMPARE(m_library->deletedIdentifiers(), libraryDeleted);
        // One library request per batch at most, whatever the number of assets.
        QCOMPARE(m_library->deletionRequestCount(), libraryDeleted.isEmpty() ? 0 : 1);
    }

    void deleteFileWithoutResult_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addRow("no id") << QUrl(QStringLiteral("photos://asset?name=x"));
        // In both rows trashOne gets no URL back and throws FileDeleter code 5.
        QTest::addRow("asset gone") << buildPhotoURL(QStringLiteral("GONE/1"));
    }

    void deleteFileWithoutResult()
    {
        QFETCH(QUrl, url);
        try {
            m_stores->trashOne(url);
            QFAIL("no error");
        } catch (const ServiceError &error) {
            QCOMPARE(error, ServiceError(QStringLiteral("FileDeleter"), 5, QStringLiteral("Deletion failed to return trashed URL")));
        }
    }

    void deleteFileReturnsTheTrashedURL()
    {
        const QUrl asset = buildPhotoURL(QStringLiteral("C3D4/L0/001"));
        // An asset's trashed URL is its own URL.
        QCOMPARE(m_stores->trashOne(asset), asset);
        const QUrl a = file(QStringLiteral("a b.jpg"));
        const QUrl trashed = m_stores->trashOne(a);
        QVERIFY(inTrash(trashed));
        try {
            // The file is already in the Trash, so a second move fails with ENOENT's text.
            m_stores->trashOne(a);
            QFAIL("a second deletion succeeded");
        } catch (const ServiceError &error) {
            QCOMPARE(error.description(), QStringLiteral("No such file or directory"));
        }
    }

    void waitsForALateReportFromAnotherThread()
    {
        // SlowLibrary reports 50 ms after the call from its own thread. trash must block until
        // that report, so the asset is gone as soon as it returns.
        auto slow = std::make_shared<SlowLibrary>(QList<MemoryPhotoAsset>{libraryAsset(QStringLiteral("S/1"))});
        m_stores->setLibrary(slow);
        const QUrl asset = buildPhotoURL(QStringLiteral("S/1"));
        QCOMPARE(m_stores->trash({asset}).value(asset), asset);
        QVERIFY(!slow->contains(QStringLiteral("S/1")));
        // Joined before deleting, since the thread's lambda uses slow.
        slow->reportThread->wait();
        delete slow->reportThread;
    }

    void restoreRoundTrip_data()
    {
        QTest::addColumn<bool>("removeFolder");
        QTest::addRow("folder still there") << false;
        QTest::addRow("folder deleted meanwhile") << true;
    }

    void restoreRoundTrip()
    {
        QFETCH(bool, removeFolder);
        const QUrl original = file(QStringLiteral("album/2023/IMG 1.jpg"), "pixels");
        const QUrl trashed = m_stores->trashOne(original);
        // With the parent folders removed, restore has to recreate them.
        if (removeFolder)
            QVERIFY(QDir(m_files->filePath(QStringLiteral("album"))).removeRecursively());
        m_stores->restore(trashed, original);
        QCOMPARE(readAll(original.toLocalFile()), QByteArray("pixels"));
        QVERIFY(!QFileInfo::exists(trashed.toLocalFile()));
        // Restore also removes the file's entry in the Trash's info folder, leaving that folder
        // empty.
        QVERIFY(QDir(Trash::homeTrashPath() + QStringLiteral("/info")).isEmpty());
    }

    void rawNamesAndLongPathsByURL_data()
    {
        QTest::addColumn<bool>("deep");
        QTest::addColumn<QByteArray>("name");
        // These bytes are not valid UTF-8, so the name only survives if it is handled as raw bytes
        // end to end.
        QTest::addRow("name not UTF-8") << false << QByteArray("Gr\xfc\xdf" "e \xff.jpg");
        QTest::addRow("path longer than PATH_MAX, folder gone meanwhile") << true << QByteArray("IMG_\xe9.jpg");
    }

    void rawNamesAndLongPathsByURL()
    {
        // The URLs the scan hands over: raw bytes percent-encoded, paths of any length.
        QFETCH(bool, deep);
        QFETCH(QByteArray, name);
        const QByteArray root = QFile::encodeName(m_files->path());
        QByteArray folder = root + "/album";
        // Made with mkdir on the encoded bytes, since the deeper folders are created through
        // descriptors below it.
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        if (deep)
            folder = longpaths::makeDeepFolder(folder, PATH_MAX + 100);
        QVERIFY(longpaths::writeDeepFile(folder, name, "raw"));
        // Removed through descriptors, because QDir cannot remove paths this long. The guard runs
        // even when a check fails.
        auto cleanup = qScopeGuard([&] { longpaths::removeTree(root + "/album"); });
        const QUrl original = fileUrlFromPath(folder + '/' + name);
        // The URL must give back exactly the bytes it was built from.
        QCOMPARE(localPathBytes(original), folder + '/' + name);

        const QUrl trashed = m_stores->trash({original}).value(original);
        QCOMPARE(fileNameBytes(trashed), name);
        QCOMPARE(longpaths::readDeepFile(localPathBytes(trashed)), QByteArray("raw"));
        // A null result means no file remains at the original path.
        QVERIFY(longpaths::readDeepFile(folder + '/' + name).isNull());
        if (deep)
            longpaths::removeTree(root + "/album/" + QByteArray(200, 'd'));

        m_stores->restore(trashed, original);
        QCOMPARE(longpaths::readDeepFile(folder + '/' + name), QByteArray("raw"));
        QVERIFY(longpaths::readDeepFile(localPathBytes(trashed)).isNull());
    }

    void restoreFailures()
    {
        const QUrl original = file(QStringLiteral("IMG.jpg"), "old");
        const QUrl trashed = m_stores->trashOne(original);
        // Puts a new file where the trashed one came from.
        file(QStringLiteral("IMG.jpg"), "new");
        try {
            m_stores->restore(trashed, original);
            QFAIL("an existing file was replaced");
        } catch (const ServiceError &error) {
            // Restore refuses to overwrite. Both the new file and the trashed copy keep their
            // contents.
            QCOMPARE(error.description(), QStringLiteral("File exists"));
        }
        QCOMPARE(readAll(original.toLocalFile()), QByteArray("new"));
        QCOMPARE(readAll(trashed.toLocalFile()), QByteArray("old"));

        const QUrl asset = buildPhotoURL(QStringLiteral("A1B2/L0/001"));
        // Restoring onto an asset URL fails with code 4 whether the source is the asset or a
        // trashed file, and the trashed file is left untouched.
        for (const QUrl &from : {asset, trashed}) {
            try {
                m_stores->restore(from, asset);
                QFAIL("a library asset was restored");
            } catch (const ServiceError &error) {
                QCOMPARE(error, ServiceError(QStringLiteral("FileDeleter"), 4, recentlyDeletedText));
            }
        }
        QCOMPARE(readAll(trashed.toLocalFile()), QByteArray("old"));
    }
};

// Runs the tests without a GUI application object. Each private slot is a test, with init and
// cleanup around each.
QTEST_GUILESS_MAIN(ItemStoresTest)
#include "tst_itemstores.moc"
