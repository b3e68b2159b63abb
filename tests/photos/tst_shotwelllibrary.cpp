#include "photos/shotwelllibrary.h"
#include "scan/imagehasher.h"
#include "shotwellfixture.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QTest>

#include <unistd.h>

Q_DECLARE_METATYPE(PhotoAuthorizationStatus)

namespace {

QStringList identifiers(const QList<PhotoAsset> &assets)
{
    QStringList ids;
    for (const PhotoAsset &asset : assets)
        ids.append(asset.localIdentifier);
    return ids;
}

struct DeleteOutcome
{
    bool success = false;
    std::optional<ServiceError> error;
};

DeleteOutcome deleteAndWait(ShotwellLibrary &library, const QList<PhotoAsset> &assets)
{
    auto outcome = std::make_shared<DeleteOutcome>();
    auto done = std::make_shared<QSemaphore>();
    library.deleteAssets(assets, [outcome, done](bool success, std::optional<ServiceError> error) {
        outcome->success = success;
        outcome->error = std::move(error);
        done->release();
    });
    done->acquire();
    return *outcome;
}

} // namespace

class ShotwellLibraryTest : public QObject
{
    Q_OBJECT

private:
    static std::unique_ptr<ShotwellLibrary> open(const ShotwellFixture &f, bool running = false)
    {
        auto library = std::make_unique<ShotwellLibrary>(f.databasePath(), f.thumbnailDirectory());
        library->setRunningCheck([running] { return running; });
        return library;
    }

private Q_SLOTS:
    void identifiersRoundTrip_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<qint64>("id");
        QTest::addRow("one") << "thumb0000000000000001" << qint64(1);
        QTest::addRow("hex digits") << "thumb00000000000000ff" << qint64(255);
        QTest::addRow("video is not a photo") << "video-0000000000000001" << qint64(-1);
        QTest::addRow("upper case") << "thumb00000000000000FF" << qint64(-1);
        QTest::addRow("too short") << "thumb01" << qint64(-1);
        QTest::addRow("sign") << "thumb-000000000000001" << qint64(-1);
        QTest::addRow("beyond 63 bits") << "thumbffffffffffffffff" << qint64(-1);
        QTest::addRow("empty") << "" << qint64(-1);
    }
    void identifiersRoundTrip()
    {
        QFETCH(QString, identifier);
        QFETCH(qint64, id);
        const auto parsed = ShotwellLibrary::photoIdForIdentifier(identifier);
        QCOMPARE(parsed.value_or(-1), id);
        if (id >= 0)
            QCOMPARE(ShotwellLibrary::identifierForPhotoId(id), identifier);
    }

    void listsVisiblePhotosInIdOrder()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        const QString a = f.writeBytes("a.jpg", "aaaa");
        const QString b = f.writeBytes("b.jpg", "bbbb");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        const qint64 visible = f.addPhoto({.filename = a});
        QVERIFY(f.addPhoto({.filename = f.photosDir() + "/trashed.jpg", .flags = 0x4}) > 0);
        QVERIFY(f.addPhoto({.filename = f.photosDir() + "/offline.jpg", .flags = 0x8}) > 0);
        QVERIFY(f.addPhoto({.filename = f.photosDir() + "/obsolete.jpg", .flags = 0x1}) > 0);
        QVERIFY(f.addPhoto({.filename = f.photosDir() + "/rejected.jpg", .rating = -1}) > 0);
        const qint64 missing = f.addPhoto({.filename = f.photosDir() + "/gone.jpg", .filesize = 77});
        const qint64 favourite = f.addPhoto({.filename = b, .flags = 0x10, .rating = 5}); // other flags stay visible
        QVERIFY(visible > 0 && missing > 0 && favourite > 0);

        auto library = open(f);
        QCOMPARE(identifiers(library->fetchAllImages()),
                 (QStringList{ShotwellLibrary::identifierForPhotoId(visible), ShotwellLibrary::identifierForPhotoId(missing),
                              ShotwellLibrary::identifierForPhotoId(favourite)}));
    }

    void mapsRows_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QVariant>("exposure");
        QTest::addColumn<QVariant>("timestamp");
        QTest::addColumn<QVariant>("created");
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<qint64>("date"); // seconds since the epoch, 0 for none
        QTest::addRow("upright, capture time") << 1 << QVariant(1000) << QVariant(2000) << QVariant(3000) << QSize(40, 30) << qint64(1000);
        QTest::addRow("upside down keeps size") << 3 << QVariant(1000) << QVariant(2000) << QVariant(3000) << QSize(40, 30) << qint64(1000);
        QTest::addRow("mirrored, turned (5)") << 5 << QVariant(0) << QVariant(2000) << QVariant(3000) << QSize(30, 40) << qint64(2000);
        QTest::addRow("turned right (6)") << 6 << QVariant() << QVariant(2000) << QVariant(3000) << QSize(30, 40) << qint64(2000);
        QTest::addRow("turned left (8)") << 8 << QVariant(-5) << QVariant(0) << QVariant(3000) << QSize(30, 40) << qint64(3000);
        QTest::addRow("no date at all") << 1 << QVariant() << QVariant() << QVariant(0) << QSize(40, 30) << qint64(0);
    }
    void mapsRows()
    {
        QFETCH(int, orientation);
        QFETCH(QVariant, exposure);
        QFETCH(QVariant, timestamp);
        QFETCH(QVariant, created);
        QFETCH(QSize, pixels);
        QFETCH(qint64, date);
        ShotwellFixture f;
        QVERIFY(f.create());
        const QString path = f.writeBytes("photo one.jpg", QByteArray(1234, 'x'));
        QVERIFY(f.addPhoto({.filename = path, .width = 40, .height = 30, .orientation = orientation, .filesize = 99,
                            .timestamp = timestamp, .exposureTime = exposure, .timeCreated = created})
                > 0);

        auto library = open(f);
        const QList<PhotoAsset> assets = library->fetchAllImages();
        QCOMPARE(assets.size(), 1);
        QCOMPARE(QSize(assets[0].pixelWidth, assets[0].pixelHeight), pixels);
        if (date == 0)
            QVERIFY(!assets[0].creationDate.isValid());
        else
            QCOMPARE(assets[0].creationDate.toSecsSinceEpoch(), date);

        const QList<PhotoAssetResource> resources = library->resources(assets[0]);
        QCOMPARE(resources.size(), 1);
        QCOMPARE(resources[0].type, PhotoAssetResource::Type::Photo);
        QCOMPARE(resources[0].originalFilename, QStringLiteral("photo one.jpg"));
        QCOMPARE(resources[0].fileSize, std::optional<qint64>(1234)); // the file's size, not the stored one
    }

    void aMissingFileBehavesLikeACloudAsset()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        QVERIFY(f.addPhoto({.filename = f.photosDir() + "/gone.jpg", .filesize = 4321}) > 0);
        auto library = open(f);
        const QList<PhotoAsset> assets = library->fetchAllImages();
        QCOMPARE(assets.size(), 1);
        QCOMPARE(library->resources(assets[0]).value(0).fileSize, std::optional<qint64>(4321));

        bool completed = false;
        int chunks = 0;
        library->requestData(
                assets[0], library->resources(assets[0])[0], [&](const QByteArray &) { ++chunks; },
                [&](std::optional<ServiceError> error) {
                    completed = true;
                    QVERIFY(error);
                    QVERIFY2(error->description().contains("gone.jpg"), qPrintable(error->description()));
                });
        QVERIFY(completed);
        QCOMPARE(chunks, 0);

        int calls = 0;
        library->requestImage(assets[0], QSize(256, 256), PhotoContentMode::AspectFit, {},
                              [&](const QImage &image, const PhotoImageResultInfo &info) {
                                  ++calls;
                                  QVERIFY(image.isNull());
                                  QVERIFY(info.isInCloud);
                              });
        QCOMPARE(calls, 1);
        QVERIFY(!library->requestImageData(assets[0]));
    }

    void streamsTheOriginalsBytes()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        QByteArray content;
        for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
            content.append(char(i * 7));
        const QString path = f.writeBytes("big.jpg", content);
        QVERIFY(f.addPhoto({.filename = path}) > 0);
        auto library = open(f);
        const PhotoAsset asset = library->fetchAllImages().value(0);
        QByteArray received;
        int chunks = 0;
        bool ok = false;
        library->requestData(
                asset, library->resources(asset)[0],
                [&](const QByteArray &chunk) {
                    received += chunk;
                    ++chunks;
                },
                [&](std::optional<ServiceError> error) { ok = !error; });
        QVERIFY(ok);
        QVERIFY(chunks > 1); // streamed, not read whole
        QCOMPARE(received, content);
    }

    void picturesComeFromTheCacheOrTheOriginal()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        const QString cached = f.writeImage("cached.png", QSize(800, 600), Qt::red);
        const QString plain = f.writeImage("plain.png", QSize(800, 400), Qt::blue);
        const qint64 cachedId = f.addPhoto({.filename = cached, .width = 800, .height = 600});
        QVERIFY(cachedId > 0 && f.addPhoto({.filename = plain, .width = 800, .height = 400}) > 0);
        QImage thumb(360, 270, QImage::Format_RGB32);
        thumb.fill(Qt::green);
        QVERIFY(thumb.save(f.thumbnailDirectory() + "/thumbs360/" + ShotwellLibrary::identifierForPhotoId(cachedId) + ".jpg"));

        auto library = open(f);
        const QList<PhotoAsset> assets = library->fetchAllImages();
        QCOMPARE(assets.size(), 2);
        QList<QImage> images;
        for (const PhotoAsset &asset : assets) {
            library->requestImage(asset, QSize(256, 256), PhotoContentMode::AspectFit, {},
                                  [&](const QImage &image, const PhotoImageResultInfo &info) {
                                      QVERIFY(!info.isInCloud);
                                      images.append(image);
                                  });
        }
        QCOMPARE(images.size(), 2);
        QCOMPARE(images[0].size(), QSize(256, 192));
        QVERIFY(qGreen(images[0].pixel(100, 100)) > 200 && qRed(images[0].pixel(100, 100)) < 60);
        QCOMPARE(images[1].size(), QSize(256, 128));
        QCOMPARE(QColor(images[1].pixel(10, 10)), QColor(Qt::blue));

        // Too small a cache for the target: the original is decoded.
        library->requestImage(assets[0], QSize(500, 500), PhotoContentMode::AspectFit, {},
                              [&](const QImage &image, const PhotoImageResultInfo &) {
                                  QCOMPARE(image.size(), QSize(500, 375));
                                  QCOMPARE(QColor(image.pixel(10, 10)), QColor(Qt::red));
                              });

        const std::optional<PhotoImageData> data = library->requestImageData(assets[1]);
        QVERIFY(data);
        QCOMPARE(data->typeIdentifier, QStringLiteral("public.png"));
        QFile file(plain);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(data->data, file.readAll());
    }

    void fetchesByIdentifier()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        const qint64 a = f.addPhoto({.filename = f.writeBytes("a.jpg", "a")});
        const qint64 trashed = f.addPhoto({.filename = f.writeBytes("t.jpg", "t"), .flags = 0x4});
        const qint64 rejected = f.addPhoto({.filename = f.writeBytes("r.jpg", "r"), .rating = -1});
        auto library = open(f);
        const QString idA = ShotwellLibrary::identifierForPhotoId(a);
        const QString idRejected = ShotwellLibrary::identifierForPhotoId(rejected);
        QCOMPARE(identifiers(library->fetchAssets({idRejected, "nonsense", idA, ShotwellLibrary::identifierForPhotoId(trashed),
                                                   ShotwellLibrary::identifierForPhotoId(999), idA})),
                 (QStringList{idRejected, idA}));
        // Text that looks like SQL is only ever a value.
        QVERIFY(library->fetchAssets({"thumb0000000000000001' OR 1=1 --"}).isEmpty());
    }

    void authorization_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("running");
        QTest::addColumn<PhotoAuthorizationStatus>("status");
        QTest::addColumn<QString>("reasonPart");
        QTest::addRow("no library") << "none" << false << PhotoAuthorizationStatus::Restricted << "no Shotwell photo library";
        QTest::addRow("not a database") << "garbage" << false << PhotoAuthorizationStatus::Denied << "photo.db";
        QTest::addRow("some other database") << "other" << false << PhotoAuthorizationStatus::Denied << "not a Shotwell photo library";
        QTest::addRow("newer Shotwell") << "schema25" << false << PhotoAuthorizationStatus::Denied << "database version 25";
        QTest::addRow("newest known") << "schema24" << false << PhotoAuthorizationStatus::Authorized << "";
        QTest::addRow("Shotwell running") << "schema20" << true << PhotoAuthorizationStatus::Limited << "Close Shotwell";
        QTest::addRow("usable") << "schema20" << false << PhotoAuthorizationStatus::Authorized << "";
    }
    void authorization()
    {
        QFETCH(QString, setup);
        QFETCH(bool, running);
        QFETCH(PhotoAuthorizationStatus, status);
        QFETCH(QString, reasonPart);
        ShotwellFixture f;
        if (setup == "garbage") {
            QFile file(f.databasePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'z'));
        } else if (setup == "other") {
            QVERIFY(f.create());
            QVERIFY(f.exec("DROP TABLE PhotoTable"));
        } else if (setup.startsWith("schema")) {
            QVERIFY(f.create(setup.mid(6).toInt()));
        }
        auto library = open(f, running);
        const ShotwellLibrary::Access access = library->access();
        QCOMPARE(access.status, status);
        QVERIFY2(access.reason.contains(reasonPart, Qt::CaseInsensitive), qPrintable(access.reason));
        QCOMPARE(library->authorizationStatus(), status);
        std::optional<PhotoAuthorizationStatus> requested;
        library->requestAuthorization([&](PhotoAuthorizationStatus s) { requested = s; });
        QCOMPARE(requested, std::optional(status));
        if (status == PhotoAuthorizationStatus::Restricted || status == PhotoAuthorizationStatus::Denied)
            QVERIFY(library->fetchAllImages().isEmpty());
    }

    void aReadOnlyLibraryIsLimited()
    {
        if (geteuid() == 0)
            QSKIP("file permissions do not bind root");
        ShotwellFixture f;
        QVERIFY(f.create());
        QVERIFY(QFile::setPermissions(f.databasePath(), QFile::ReadOwner));
        auto library = open(f);
        QCOMPARE(library->access().status, PhotoAuthorizationStatus::Limited);
        QVERIFY(library->access().reason.contains("read-only"));
        QVERIFY(QFile::setPermissions(f.databasePath(), QFile::ReadOwner | QFile::WriteOwner));
    }

    void deletionDoesWhatShotwellsTrashDoes()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        const qint64 p1 = f.addPhoto({.filename = f.writeBytes("1.jpg", "1"), .eventId = 7});
        const qint64 p2 = f.addPhoto({.filename = f.writeBytes("2.jpg", "2"), .eventId = 7});
        const qint64 p3 = f.addPhoto({.filename = f.writeBytes("3.jpg", "3"), .eventId = 8});
        QVERIFY(p1 == 1 && p2 == 2 && p3 == 3);
        QVERIFY(f.exec("INSERT INTO EventTable (id, name, primary_source_id) VALUES "
                       "(7, 'Trip', 'thumb0000000000000001'), (8, 'Party', 'thumb0000000000000003')"));
        QVERIFY(f.exec("INSERT INTO TagTable (id, name, photo_id_list) VALUES "
                       "(4, 'sea', 'thumb0000000000000001,thumb0000000000000002,'), "
                       "(5, 'sun', 'thumb0000000000000002,'), "
                       "(6, 'solo', 'thumb0000000000000001,'), "
                       "(9, 'video', 'video-0000000000000001,thumb0000000000000003,')"));
        auto library = open(f);
        const QList<PhotoAsset> toDelete = library->fetchAssets({"thumb0000000000000001", "thumb0000000000000003"});
        QCOMPARE(toDelete.size(), 2);

        const DeleteOutcome outcome = deleteAndWait(*library, toDelete);
        QVERIFY2(outcome.success, outcome.error ? qPrintable(outcome.error->description()) : "");

        QCOMPARE(f.value("SELECT flags FROM PhotoTable WHERE id = 1")->toLongLong(), 0x4);
        QCOMPARE(f.value("SELECT event_id FROM PhotoTable WHERE id = 1")->toLongLong(), -1);
        QCOMPARE(f.value("SELECT backlinks FROM PhotoTable WHERE id = 1")->toString(), QStringLiteral("tag=4|6|\nevent=7|\n"));
        QCOMPARE(f.value("SELECT backlinks FROM PhotoTable WHERE id = 3")->toString(), QStringLiteral("tag=9|\nevent=8|\n"));
        QCOMPARE(f.value("SELECT flags FROM PhotoTable WHERE id = 2")->toLongLong(), 0);
        QCOMPARE(f.value("SELECT event_id FROM PhotoTable WHERE id = 2")->toLongLong(), 7);
        QCOMPARE(f.value("SELECT photo_id_list FROM TagTable WHERE id = 4")->toString(), QStringLiteral("thumb0000000000000002,"));
        QCOMPARE(f.value("SELECT photo_id_list FROM TagTable WHERE id = 5")->toString(), QStringLiteral("thumb0000000000000002,"));
        QCOMPARE(f.value("SELECT photo_id_list FROM TagTable WHERE id = 6")->toString(), QString());
        QCOMPARE(f.value("SELECT photo_id_list FROM TagTable WHERE id = 9")->toString(), QStringLiteral("video-0000000000000001,"));
        // The event's cover moves to a photo that is still in it; an emptied event keeps its own.
        QCOMPARE(f.value("SELECT primary_source_id FROM EventTable WHERE id = 7")->toString(), QStringLiteral("thumb0000000000000002"));
        QCOMPARE(f.value("SELECT primary_source_id FROM EventTable WHERE id = 8")->toString(), QStringLiteral("thumb0000000000000003"));
        // The files stay on disk; the library no longer lists the photos.
        QVERIFY(QFileInfo::exists(f.photosDir() + "/1.jpg"));
        QCOMPARE(identifiers(library->fetchAllImages()), QStringList{"thumb0000000000000002"});
        QVERIFY(library->fetchAssets({"thumb0000000000000001"}).isEmpty());

        // The backup holds the library as it was before the change.
        ShotwellLibrary backup(library->backupPath(), f.thumbnailDirectory());
        backup.setRunningCheck([] { return false; });
        QCOMPARE(backup.fetchAllImages().size(), 3);

        // Trashing again changes nothing.
        QVERIFY(deleteAndWait(*library, toDelete).success);
        QCOMPARE(f.value("SELECT backlinks FROM PhotoTable WHERE id = 1")->toString(), QStringLiteral("tag=4|6|\nevent=7|\n"));
    }

    void deletionIsRefusedWhileShotwellRuns()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        QVERIFY(f.addPhoto({.filename = f.writeBytes("1.jpg", "1"), .eventId = 7}) == 1);
        auto library = open(f, true);
        const DeleteOutcome outcome = deleteAndWait(*library, library->fetchAllImages());
        QVERIFY(!outcome.success);
        QVERIFY(outcome.error);
        QVERIFY2(outcome.error->description().contains("Close Shotwell"), qPrintable(outcome.error->description()));
        QCOMPARE(f.value("SELECT flags FROM PhotoTable WHERE id = 1")->toLongLong(), 0);
        QVERIFY(!QFileInfo::exists(library->backupPath()));
    }

    void deletionWaitsForALockThenGivesUp()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        QVERIFY(f.addPhoto({.filename = f.writeBytes("1.jpg", "1")}) == 1);
        auto library = open(f);
        library->setBusyTimeout(200);
        const QList<PhotoAsset> assets = library->fetchAssets({"thumb0000000000000001"});
        QCOMPARE(assets.size(), 1);
        // Another writer holds the database for longer than the busy timeout.
        QVERIFY(f.exec("BEGIN EXCLUSIVE"));
        const DeleteOutcome outcome = deleteAndWait(*library, assets);
        QVERIFY(!outcome.success);
        QVERIFY(f.exec("ROLLBACK"));
        QCOMPARE(f.value("SELECT flags FROM PhotoTable WHERE id = 1")->toLongLong(), 0);
    }
};

QTEST_GUILESS_MAIN(ShotwellLibraryTest)
#include "tst_shotwelllibrary.moc"
