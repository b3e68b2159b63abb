#include "files/filedeleter.h"
#include "files/trash.h"
#include "model/photoasseturl.h"
#include "photos/memoryphotolibrary.h"
#include "../support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

// Needed so std::optional<ServiceError> can be a column of QTest data rows.
Q_DECLARE_METATYPE(std::optional<ServiceError>)

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each asset's data is its own id as UTF-8; all share the same original filename.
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
    // Kept so the test can wait for and delete the thread. Each call to deleteAssets overwrites
    // it.
    QThread *reportThread = nullptr;

    void deleteAssets(const QList<PhotoAsset> &assets,
                      std::function<void(bool, std::optional<ServiceError>)> completion) override
    {
        // The lambda copies the assets and the completion, then calls the base deletion 50 ms
        // later on its own thread. deleteFiles therefore has to block until the completion runs
        // there, and not return when deleteAssets does.
        reportThread = QThread::create([this, assets, completion] {
            QThread::msleep(50);
            MemoryPhotoLibrary::deleteAssets(assets, completion);
        });
        reportThread->start();
    }
};

// The text FileDeleter is expected to give, with code 4, when it is asked to restore to a library
// asset URL.
const QString recentlyDeletedText = QStringLiteral(
        "Cannot undo a Shotwell library deletion from here. Please restore the photo from the Trash in Shotwell.");

} // namespace

class FileDeleterTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_files;
    // The library installed as shared; the tests also read its deletion records.
    std::shared_ptr<MemoryPhotoLibrary> m_library;

    // Writes the fixture under m_files (the name may contain subfolders) and aborts the whole run
    // if it cannot be written.
    QUrl file(const QString &name, const QByteArray &contents = "bytes")
    {
        if (!fixtures::writeFile(m_files->path(), name, contents))
            qFatal("cannot write the fixture %s", qPrintable(name));
        return QUrl::fromLocalFile(m_files->filePath(name));
    }
    bool inPlace(const QUrl &url) const { return QFileInfo::exists(url.toLocalFile()); }
    // A URL counts as trashed only if it lies under the home trash's files/ folder and the file is
    // there.
    bool inTrash(const QUrl &url) const { return url.toLocalFile().startsWith(Trash::homeTrashPath() + QStringLiteral("/files/")) && QFileInfo::exists(url.toLocalFile()); }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid() && m_files->isValid());
        // With XDG_DATA_HOME inside m_home, the home trash is expected under the temporary folder,
        // so each test starts with no trash at all.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path()));
        m_library = std::make_shared<MemoryPhotoLibrary>(QList<MemoryPhotoAsset>{
                libraryAsset(QStringLiteral("A1B2/L0/001")), libraryAsset(QStringLiteral("C3D4/L0/001"))});
        PhotoLibrary::setShared(m_library);
    }

    void cleanup()
    {
        // The shared library is cleared first so nothing keeps using the test's library once
        // m_library is reset.
        PhotoLibrary::setShared(nullptr);
        m_library.reset();
    }

    void emptyBatchTouchesNothing()
    {
        // An empty batch makes no library request and does not even create the trash folder.
        QVERIFY(FileDeleter::deleteFiles({}).isEmpty());
        QCOMPARE(m_library->deletionRequestCount(), 0);
        QVERIFY(!QFileInfo::exists(Trash::homeTrashPath()));
    }

    void filesAndAssetsTogether()
    {
        const QUrl a = file(QStringLiteral("a.jpg"), "A");
        const QUrl b = file(QStringLiteral("sub/b.jpg"), "B");
        const QUrl asset = buildPhotoURL(QStringLiteral("A1B2/L0/001"));
        // Files and an asset are mixed in one batch.
        const FileDeleter::DeletionResult result = FileDeleter::deleteFiles({a, asset, b});
        QCOMPARE(result.size(), 3);
        QCOMPARE(result.value(asset), asset);
        QVERIFY(inTrash(result.value(a)));
        QVERIFY(inTrash(result.value(b)));
        // The trashed file keeps its content, including the one that came from a subfolder.
        QCOMPARE(readAll(result.value(b).toLocalFile()), QByteArray("B"));
        QVERIFY(!inPlace(a) && !inPlace(b));
        // Only the requested asset is deleted; the other stays in the library.
        QCOMPARE(m_library->deletedIdentifiers(), QStringList{QStringLiteral("A1B2/L0/001")});
        QVERIFY(m_library->contains(QStringLiteral("C3D4/L0/001")));
    }

    void refusedLibraryChangeMovesNoFile_data()
    {
        QTest::addColumn<std::optional<ServiceError>>("libraryError");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        // When the library refuses without an error of its own, FileDeleter reports domain
        // "FileDeleter", code 3, "Deletion rejected"; otherwise the library's error is passed
        // through unchanged.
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
        // The refusal is set up before the batch runs.
        m_library->refuseDeletions(libraryError);
        const QUrl a = file(QStringLiteral("a.jpg"));
        const QUrl b = file(QStringLiteral("b.jpg"));
        try {
            // Both files come before the asset in the batch, yet neither is moved: the library
            // refusal stops the batch before any file reaches the trash, and deleted() stays
            // empty.
            FileDeleter::deleteFiles({a, b, buildPhotoURL(QStringLiteral("C3D4/L0/001"))});
            QFAIL("the refusal was not reported");
        } catch (const FileDeleter::BatchError &error) {
            QCOMPARE(error.domain(), domain);
            QCOMPARE(error.code(), code);
            QCOMPARE(error.description(), description);
            QVERIFY(error.deleted().isEmpty());
        }
        QVERIFY(inPlace(a) && inPlace(b));
        QVERIFY(m_library->contains(QStringLiteral("C3D4/L0/001")));
        // The trash folder is never created.
        QVERIFY(!QFileInfo::exists(Trash::homeTrashPath()));
    }

    void batchFailingPartWayReportsWhatWasDone()
    {
        const QUrl first = file(QStringLiteral("1.jpg"), "one");
        const QUrl second = QUrl::fromLocalFile(m_files->filePath(QStringLiteral("missing.jpg")));
        const QUrl third = file(QStringLiteral("3.jpg"), "three");
        const QUrl asset = buildPhotoURL(QStringLiteral("A1B2/L0/001"));
        try {
            // The asset is removed although it comes after the missing file, while the third file
            // stays in place. deleted() therefore holds just the first file and the asset, and the
            // error carries the system's reason for the missing file.
            FileDeleter::deleteFiles({first, second, asset, third});
            QFAIL("the failure was not reported");
        } catch (const FileDeleter::BatchError &error) {
            QCOMPARE(error.description(), QStringLiteral("No such file or directory"));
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
        const QUrl noId(QStringLiteral("photos://asset?other=1"));
        const QUrl noQuery(QStringLiteral("photos://asset"));
        const QUrl emptyId(QStringLiteral("photos://asset?id="));
        const QUrl existing = buildPhotoURL(QStringLiteral("A1B2/L0/001"));
        const QUrl gone = buildPhotoURL(QStringLiteral("GONE/L0/001"));
        // URLs without a usable id (no id key, no query, an empty id) are dropped from the result,
        // and only the real asset reaches the library.
        QTest::addRow("no id in a batch") << QList<QUrl>{noId, existing, noQuery, emptyId} << QList<QUrl>{existing}
                                          << QStringList{QStringLiteral("A1B2/L0/001")};
        // An asset URL whose asset is gone is still reported as deleted, mapped to itself, when it
        // goes out in the same request as an existing asset.
        QTest::addRow("one of two assets exists") << QList<QUrl>{gone, existing} << QList<QUrl>{gone, existing}
                                                  << QStringList{QStringLiteral("A1B2/L0/001")};
        // With no existing asset at all there is no library request and an empty result.
        QTest::addRow("no asset exists") << QList<QUrl>{gone} << QList<QUrl>{} << QStringList{};
    }

    void assetURLsWithoutAnAsset()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QList<QUrl>, deleted);
        QFETCH(QStringList, libraryDeleted);
        const FileDeleter::DeletionResult result = FileDeleter::deleteFiles(urls);
        QCOMPARE(result.size(), deleted.size());
        for (const QUrl &url : deleted)
            QCOMPARE(result.value(url), url);
        QCOMPARE(m_library->deletedIdentifiers(), libraryDeleted);
        // A batch makes at most one library request.
        QCOMPARE(m_library->deletionRequestCount(), libraryDeleted.isEmpty() ? 0 : 1);
    }

    void deleteFileWithoutResult_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addRow("no id") << QUrl(QStringLiteral("photos://asset?name=x"));
        // For a single URL, both a missing id and a missing asset end in a ServiceError with
        // domain FileDeleter and code 5, not an empty result.
        QTest::addRow("asset gone") << buildPhotoURL(QStringLiteral("GONE/1"));
    }

    void deleteFileWithoutResult()
    {
        QFETCH(QUrl, url);
        try {
            FileDeleter::deleteFile(url);
            QFAIL("no error");
        } catch (const ServiceError &error) {
            QCOMPARE(error, ServiceError(QStringLiteral("FileDeleter"), 5, QStringLiteral("Deletion failed to return trashed URL")));
        }
    }

    void deleteFileReturnsTheTrashedURL()
    {
        const QUrl asset = buildPhotoURL(QStringLiteral("C3D4/L0/001"));
        // An asset deletes to its own URL; a file deletes to its trash path.
        QCOMPARE(FileDeleter::deleteFile(asset), asset);
        const QUrl a = file(QStringLiteral("a b.jpg"));
        const QUrl trashed = FileDeleter::deleteFile(a);
        QVERIFY(inTrash(trashed));
        try {
            // The file is already in the trash, so a second deletion fails with the system's
            // reason text.
            FileDeleter::deleteFile(a);
            QFAIL("a second deletion succeeded");
        } catch (const ServiceError &error) {
            QCOMPARE(error.description(), QStringLiteral("No such file or directory"));
        }
    }

    void waitsForALateReportFromAnotherThread()
    {
        auto slow = std::make_shared<SlowLibrary>(QList<MemoryPhotoAsset>{libraryAsset(QStringLiteral("S/1"))});
        PhotoLibrary::setShared(slow);
        const QUrl asset = buildPhotoURL(QStringLiteral("S/1"));
        // deleteFiles must return only after SlowLibrary's late completion, so the asset is
        // already gone when it returns.
        QCOMPARE(FileDeleter::deleteFiles({asset}).value(asset), asset);
        QVERIFY(!slow->contains(QStringLiteral("S/1")));
        // QThread::create gives a thread without a parent, so the test waits for it and deletes it
        // itself.
        slow->reportThread->wait();
        delete slow->reportThread;
    }

    void restoreRoundTrip_data()
    {
        QTest::addColumn<bool>("removeFolder");
        QTest::addRow("folder still there") << false;
        // The second row removes the original's folders while the file is in the trash, so the
        // restore has to recreate album/2023.
        QTest::addRow("folder deleted meanwhile") << true;
    }

    void restoreRoundTrip()
    {
        QFETCH(bool, removeFolder);
        const QUrl original = file(QStringLiteral("album/2023/IMG 1.jpg"), "pixels");
        const QUrl trashed = FileDeleter::deleteFile(original);
        if (removeFolder)
            QVERIFY(QDir(m_files->filePath(QStringLiteral("album"))).removeRecursively());
        FileDeleter::restoreFile(trashed, original);
        QCOMPARE(readAll(original.toLocalFile()), QByteArray("pixels"));
        // After a restore, both the trashed file and its record in info/ are gone.
        QVERIFY(!QFileInfo::exists(trashed.toLocalFile()));
        QVERIFY(QDir(Trash::homeTrashPath() + QStringLiteral("/info")).isEmpty());
    }

    void restoreFailures()
    {
        const QUrl original = file(QStringLiteral("IMG.jpg"), "old");
        const QUrl trashed = FileDeleter::deleteFile(original);
        // A new file takes the original's name while the old one sits in the trash.
        file(QStringLiteral("IMG.jpg"), "new");
        try {
            // The restore refuses to replace the new file with "File exists", and both files keep
            // their contents.
            FileDeleter::restoreFile(trashed, original);
            QFAIL("an existing file was replaced");
        } catch (const ServiceError &error) {
            QCOMPARE(error.description(), QStringLiteral("File exists"));
        }
        QCOMPARE(readAll(original.toLocalFile()), QByteArray("new"));
        QCOMPARE(readAll(trashed.toLocalFile()), QByteArray("old"));

        const QUrl asset = buildPhotoURL(QStringLiteral("A1B2/L0/001"));
        // Restoring to a library asset URL fails with code 4 whether the source is an asset URL or
        // a real trashed file, and the trashed file is left untouched.
        for (const QUrl &from : {asset, trashed}) {
            try {
                FileDeleter::restoreFile(from, asset);
                QFAIL("a library asset was restored");
            } catch (const ServiceError &error) {
                QCOMPARE(error, ServiceError(QStringLiteral("FileDeleter"), 4, recentlyDeletedText));
            }
        }
        QCOMPARE(readAll(trashed.toLocalFile()), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(FileDeleterTest)
#include "tst_filedeleter.moc"
