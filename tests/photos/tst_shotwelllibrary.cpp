/*
 * Tests ShotwellLibrary against databases built by ShotwellFixture. It covers photo identifiers
 * and how they parse, which rows are listed or fetched, how rows map to assets and resources, and
 * reading originals and cached thumbnails. It also covers access checks, trash-style deletion with
 * its backup, waiting on a locked database, and files that are not regular files or have names
 * that are not UTF-8. Tests that need a database create their own fixture, add rows through
 * addPhoto or raw SQL, and open the library with open(), whose running check is stubbed. Several
 * pass the library to PhotoLibraryScanner to check groups and problems end to end.
 */
#include "photos/photolibraryscanner.h"
#include "photos/shotwelllibrary.h"
#include "scan/imagehasher.h"
#include "shotwellfixture.h"

#include <QFileInfo>
#include <QPainter>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Registers these enums as metatypes so data-driven rows can carry them.
Q_DECLARE_METATYPE(PhotoAuthorizationStatus)
Q_DECLARE_METATYPE(ScanMode)

namespace {

// Reduces assets to their identifiers in the given order, so order is part of every comparison
// made with this helper.
QStringList identifiers(const QList<PhotoAsset> &assets)
{
    QStringList ids;
    for (const PhotoAsset &asset : assets)
        ids.append(asset.localIdentifier);
    return ids;
}

// What the deletion callback reported, copied out once it has run.
struct DeleteOutcome
{
    bool success = false;
    std::optional<ServiceError> error;
};

DeleteOutcome deleteAndWait(ShotwellLibrary &library, const QList<PhotoAsset> &assets)
{
    // Held by shared_ptr so the callback's captured copies keep the outcome and the semaphore
    // alive wherever and whenever the library runs it.
    auto outcome = std::make_shared<DeleteOutcome>();
    auto done = std::make_shared<QSemaphore>();
    library.deleteAssets(assets, [outcome, done](bool success, std::optional<ServiceError> error) {
        outcome->success = success;
        outcome->error = std::move(error);
        done->release();
    });
    // Blocks until the callback releases. If the callback already ran inside deleteAssets, the
    // permit is waiting and acquire returns at once.
    done->acquire();
    return *outcome;
}

// A picture with enough in it for a print (a flat colour has none): a gradient and two shapes.
QString writeScene(const ShotwellFixture &f, const QString &name)
{
    QImage image(160, 120, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 160, 120);
    gradient.setColorAt(0, QColor(20, 40, 90));
    gradient.setColorAt(1, QColor(240, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(20, 30, 50, 40), QColor(200, 30, 30));
    painter.setBrush(QColor(30, 160, 60));
    painter.drawEllipse(QPoint(110, 70), 30, 25);
    painter.end();
    const QString path = f.photosDir() + QLatin1Char('/') + name;
    // Returns an empty path if saving fails, which callers check with isEmpty.
    return image.save(path, "PNG") ? path : QString();
}

} // namespace

class ShotwellLibraryTest : public QObject
{
    Q_OBJECT

private:
    // Opens the fixture's database and thumbnail directory with a running check that always
    // answers running, so each test decides whether the library behaves as if the other program
    // were open.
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
        // A valid identifier is thumb followed by 16 lowercase hex digits; ff parses to 255.
        QTest::addRow("one") << "thumb0000000000000001" << qint64(1);
        QTest::addRow("hex digits") << "thumb00000000000000ff" << qint64(255);
        // Rows with -1 must fail to parse: another prefix, upper-case digits, too few digits, a
        // sign, a value past 63 bits, or an empty string.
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
        // Only identifiers that parse must also be rebuilt exactly from their id.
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
        // Rows with flags 0x4, 0x8 or 0x1, or with a rating of -1, are left out of the listing.
        QVERIFY(f.addPhoto({.filename = f.photosDir() + "/trashed.jpg", .flags = 0x4}) > 0);
        QVERIFY(f.addPhoto({.filename = f.photosDir() + "/offline.jpg", .flags = 0x8}) > 0);
        QVERIFY(f.addPhoto({.filename = f.photosDir() + "/obsolete.jpg", .flags = 0x1}) > 0);
        QVERIFY(f.addPhoto({.filename = f.photosDir() + "/rejected.jpg", .rating = -1}) > 0);
        // This row's file is never written, yet it is still listed.
        const qint64 missing = f.addPhoto({.filename = f.photosDir() + "/gone.jpg", .filesize = 77});
        const qint64 favourite = f.addPhoto({.filename = b, .flags = 0x10, .rating = 5}); // other flags stay visible
        QVERIFY(visible > 0 && missing > 0 && favourite > 0);

        auto library = open(f);
        // Expected in id order: visible, missing, favourite.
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
        // The date is the first positive value among exposure time, timestamp and time created. In
        // row 5, exposure is 0, so the timestamp 2000 wins. In row 8, exposure is -5 and the
        // timestamp is 0, so created 3000 wins. Orientations 5, 6 and 8 turn the stored 40 by 30
        // into 30 by 40.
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
        // The file holds 1234 bytes while the row stores a filesize of 99, which shows which of
        // the two the resource reports.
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
        // The resource's original name is the file's base name.
        QCOMPARE(resources[0].originalFilename, QStringLiteral("photo one.jpg"));
        QCOMPARE(resources[0].fileSize, std::optional<qint64>(1234)); // the file's size, not the stored one
    }

    void aMissingFileBehavesLikeACloudAsset()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        // The file is never written, so only the stored filesize of 4321 can supply the resource's
        // size.
        QVERIFY(f.addPhoto({.filename = f.photosDir() + "/gone.jpg", .filesize = 4321}) > 0);
        auto library = open(f);
        const QList<PhotoAsset> assets = library->fetchAllImages();
        QCOMPARE(assets.size(), 1);
        QCOMPARE(library->resources(assets[0]).value(0).fileSize, std::optional<qint64>(4321));

        bool completed = false;
        int chunks = 0;
        // Completes before returning, with no chunks and an error whose description names the
        // missing file.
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
        // Answers exactly once, with a null image flagged as in the cloud, the same way an asset
        // that is not on disk is reported.
        library->requestImage(assets[0], QSize(256, 256), PhotoContentMode::AspectFit, {},
                              [&](const QImage &image, const PhotoImageResultInfo &info) {
                                  ++calls;
                                  QVERIFY(image.isNull());
                                  QVERIFY(info.isInCloud);
                              });
        QCOMPARE(calls, 1);
        // No image data either, since there is no file to read.
        QVERIFY(!library->requestImageData(assets[0]));
    }

    void streamsTheOriginalsBytes()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        QByteArray content;
        // 3 MiB plus 17 bytes following the pattern i*7, so a lost, short or reordered chunk would
        // change the received bytes.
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
        // cached is an 800 by 600 red picture that gets a green thumbnail below; plain is 800 by
        // 400 blue with no thumbnail.
        const QString cached = f.writeImage("cached.png", QSize(800, 600), Qt::red);
        const QString plain = f.writeImage("plain.png", QSize(800, 400), Qt::blue);
        const qint64 cachedId = f.addPhoto({.filename = cached, .width = 800, .height = 600});
        QVERIFY(cachedId > 0 && f.addPhoto({.filename = plain, .width = 800, .height = 400}) > 0);
        QImage thumb(360, 270, QImage::Format_RGB32);
        thumb.fill(Qt::green);
        // The thumbnail lives at thumbs360/ plus the photo's identifier plus .jpg, under the
        // thumbnail directory.
        QVERIFY(thumb.save(f.thumbnailDirectory() + "/thumbs360/" + ShotwellLibrary::identifierForPhotoId(cachedId) + ".jpg"));

        auto library = open(f);
        const QList<PhotoAsset> assets = library->fetchAllImages();
        QCOMPARE(assets.size(), 2);
        QList<QImage> images;
        for (const PhotoAsset &asset : assets) {
            // requestImage calls back before it returns, so both images are present right after
            // the loop.
            library->requestImage(asset, QSize(256, 256), PhotoContentMode::AspectFit, {},
                                  [&](const QImage &image, const PhotoImageResultInfo &info) {
                                      QVERIFY(!info.isInCloud);
                                      images.append(image);
                                  });
        }
        QCOMPARE(images.size(), 2);
        // 800 by 600 fitted into 256 by 256 gives 256 by 192. The green centre shows that the 360
        // thumbnail was used instead of the red original.
        QCOMPARE(images[0].size(), QSize(256, 192));
        QVERIFY(qGreen(images[0].pixel(100, 100)) > 200 && qRed(images[0].pixel(100, 100)) < 60);
        // plain has no thumbnail, so its blue original is fitted to 256 by 128.
        QCOMPARE(images[1].size(), QSize(256, 128));
        QCOMPARE(QColor(images[1].pixel(10, 10)), QColor(Qt::blue));

        // Too small a cache for the target: the original is decoded.
        library->requestImage(assets[0], QSize(500, 500), PhotoContentMode::AspectFit, {},
                              [&](const QImage &image, const PhotoImageResultInfo &) {
                                  // A 500 by 500 target exceeds the 360 thumbnail, so the red
                                  // original is decoded and fitted to 500 by 375.
                                  QCOMPARE(image.size(), QSize(500, 375));
                                  QCOMPARE(QColor(image.pixel(10, 10)), QColor(Qt::red));
                              });

        const std::optional<PhotoImageData> data = library->requestImageData(assets[1]);
        QVERIFY(data);
        // The image data is the original file's bytes, with the type identifier public.png.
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
        // Only rows that exist and are not trashed come back, each once and in the order first
        // asked. The rejected row can be fetched by identifier even though the listing omits it;
        // nonsense, the trashed row, id 999 and the repeated idA are dropped.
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
        // Each row gives the database setup, whether the other program is running, the expected
        // status, and text the reason must contain.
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
        // garbage writes 4096 bytes of z in place of a database; other drops PhotoTable from a
        // created one; schemaN creates database version N; none creates nothing.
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
        // requestAuthorization answers before it returns, with the same status the access check
        // gives.
        library->requestAuthorization([&](PhotoAuthorizationStatus s) { requested = s; });
        QCOMPARE(requested, std::optional(status));
        // Refused access yields an empty listing.
        if (status == PhotoAuthorizationStatus::Restricted || status == PhotoAuthorizationStatus::Denied)
            QVERIFY(library->fetchAllImages().isEmpty());
    }

    void aReadOnlyLibraryIsLimited()
    {
        // Root ignores file permissions, so a read-only database cannot be produced this way.
        if (geteuid() == 0)
            QSKIP("file permissions do not bind root");
        ShotwellFixture f;
        QVERIFY(f.create());
        // With the database file readable only, access is Limited and the reason mentions
        // read-only.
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
        // Photos 1 and 2 belong to event 7 and photo 3 to event 8. The tag lists below name photos
        // by identifier, each followed by a comma.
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

        // Deletes photos 1 and 3, which touches photo rows, tag lists and event covers.
        const DeleteOutcome outcome = deleteAndWait(*library, toDelete);
        QVERIFY2(outcome.success, outcome.error ? qPrintable(outcome.error->description()) : "");

        // Photo 1 gets flag 0x4, the value that drops a row from the listing, and leaves its event
        // (-1). Its backlinks record the tags 4 and 6 and the event 7 it was taken out of.
        QCOMPARE(f.value("SELECT flags FROM PhotoTable WHERE id = 1")->toLongLong(), 0x4);
        QCOMPARE(f.value("SELECT event_id FROM PhotoTable WHERE id = 1")->toLongLong(), -1);
        QCOMPARE(f.value("SELECT backlinks FROM PhotoTable WHERE id = 1")->toString(), QStringLiteral("tag=4|6|\nevent=7|\n"));
        QCOMPARE(f.value("SELECT backlinks FROM PhotoTable WHERE id = 3")->toString(), QStringLiteral("tag=9|\nevent=8|\n"));
        QCOMPARE(f.value("SELECT flags FROM PhotoTable WHERE id = 2")->toLongLong(), 0);
        QCOMPARE(f.value("SELECT event_id FROM PhotoTable WHERE id = 2")->toLongLong(), 7);
        // Tags lose only the deleted identifiers: tag 6 held only photo 1 and becomes empty, and
        // tag 9 keeps its video entry.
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
        // The second pass keeps the backlinks written the first time instead of overwriting them
        // with nothing.
        QCOMPARE(f.value("SELECT backlinks FROM PhotoTable WHERE id = 1")->toString(), QStringLiteral("tag=4|6|\nevent=7|\n"));
    }

    void deletionIsRefusedWhileShotwellRuns()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        QVERIFY(f.addPhoto({.filename = f.writeBytes("1.jpg", "1"), .eventId = 7}) == 1);
        // The running check answers true, so the delete must be refused.
        auto library = open(f, true);
        const DeleteOutcome outcome = deleteAndWait(*library, library->fetchAllImages());
        QVERIFY(!outcome.success);
        QVERIFY(outcome.error);
        QVERIFY2(outcome.error->description().contains("Close Shotwell"), qPrintable(outcome.error->description()));
        // Photo 1's flags are unchanged and no backup file was written.
        QCOMPARE(f.value("SELECT flags FROM PhotoTable WHERE id = 1")->toLongLong(), 0);
        QVERIFY(!QFileInfo::exists(library->backupPath()));
    }

    // A row that names a FIFO, a device, or a link to one: the scan neither hangs nor reads
    // it, tells it as a problem, and finds the real copies.
    void originalsThatAreNoFilesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<ScanMode>("mode");
        for (const char *kind : {"fifo", "device", "link to a fifo", "link to a device"}) {
            QTest::addRow("%s, exact", kind) << QString::fromLatin1(kind) << ScanMode::Exact;
            QTest::addRow("%s, similar", kind) << QString::fromLatin1(kind) << ScanMode::Similar;
        }
    }
    void originalsThatAreNoFilesAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(ScanMode, mode);
        ShotwellFixture f;
        QVERIFY(f.create());
        const QString a = writeScene(f, "a.png");
        QVERIFY(!a.isEmpty());
        QVERIFY(QFile::copy(a, f.photosDir() + "/b.png"));
        const QString odd = f.photosDir() + "/odd.png";
        const QByteArray oddBytes = QFile::encodeName(odd);
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(oddBytes.constData(), 0600), 0);
        } else if (kind == "device") {
            QVERIFY(QFile::link("/dev/zero", odd)); // the row names the device through its own path below
        } else if (kind == "link to a fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(f.photosDir() + "/pipe").constData(), 0600), 0);
            QVERIFY(QFile::link(f.photosDir() + "/pipe", odd));
        } else {
            QVERIFY(QFile::link("/dev/zero", odd));
        }
        // For a device, the row names /dev/zero itself; otherwise it names odd, which is the FIFO
        // or a link.
        const QString stored = kind == "device" ? QStringLiteral("/dev/zero") : odd;
        QVERIFY(f.addPhoto({.filename = a, .width = 160, .height = 120}) == 1);
        // The stored filesize equals a's, which puts the odd row in the same size bucket as the
        // real copies, so exact mode would try to read it.
        QVERIFY(f.addPhoto({.filename = stored, .width = 160, .height = 120, .filesize = QFileInfo(a).size()}) == 2);
        QVERIFY(f.addPhoto({.filename = f.photosDir() + "/b.png", .width = 160, .height = 120}) == 3);

        // A shared_ptr, the form PhotoLibraryScanner takes.
        auto library = std::shared_ptr<ShotwellLibrary>(open(f));
        QList<ScanProblem> problems;
        ScanControl control;
        control.onProblem = [&problems](const ScanProblem &p) { problems.append(p); };
        PhotoLibraryScanner scanner(mode, library);
        // Cache off, so every row is read during this run.
        scanner.setUseCache(false);
        const QList<DuplicateGroup> groups = scanner.run({}, [](double, const QString &) {}, control);
        // The real copies a and b form the group, and the odd row is the single problem, reported
        // under its stored path.
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].fileURLs.size(), 2);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0].path, stored);
        // Image data for the odd row is refused outside a scan as well.
        QVERIFY(!library->requestImageData(library->fetchAssets({"thumb0000000000000002"}).value(0)));
    }

    // Shotwell stores a file's name as the file system gives it; a Latin-1 name from an old
    // camera or archive is not UTF-8, and is read by its bytes all the same.
    void namesThatAreNotUtf8AreRead_data()
    {
        QTest::addColumn<ScanMode>("mode");
        QTest::addRow("exact") << ScanMode::Exact;
        QTest::addRow("similar") << ScanMode::Similar;
    }
    void namesThatAreNotUtf8AreRead()
    {
        QFETCH(ScanMode, mode);
        ShotwellFixture f;
        QVERIFY(f.create());
        const QString a = writeScene(f, "a.png");
        QVERIFY(!a.isEmpty());
        // A path of raw bytes that are not valid UTF-8, built outside QString so the name on disk
        // keeps exactly these bytes.
        const QByteArray latin1 = QFile::encodeName(f.photosDir()) + "/Caf\xe9 \xe0 Paris.png";
        // A copy, not a link: hard links to one file are one photo.
        {
            QFile source(a);
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QByteArray bytes = source.readAll();
            // Written through the C library with the byte path, so no encoding step can change the
            // name.
            FILE *out = std::fopen(latin1.constData(), "wb");
            QVERIFY(out);
            QCOMPARE(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out), size_t(bytes.size()));
            std::fclose(out);
        }
        QVERIFY(f.addPhoto({.filename = a, .width = 160, .height = 120}) == 1);
        // The row stores the name as bytes through filenameBytes.
        QVERIFY(f.addPhoto({.filenameBytes = latin1, .width = 160, .height = 120}) == 2);

        auto library = std::shared_ptr<ShotwellLibrary>(open(f));
        const PhotoAsset latinAsset = library->fetchAssets({"thumb0000000000000002"}).value(0);
        const std::optional<PhotoFileInfo> info = library->fileInfo(latinAsset);
        QVERIFY(info);
        // fileInfo hands back the path as the same bytes that were stored.
        QCOMPARE(info->path, latin1);
        QVERIFY(library->requestImageData(latinAsset));
        PhotoLibraryScanner scanner(mode, library);
        scanner.setUseCache(false);
        const QList<DuplicateGroup> groups = scanner.run({}, [](double, const QString &) {});
        // a and its copy under the Latin-1 name form one group in both modes.
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].fileURLs.size(), 2);
    }

    // While Shotwell holds its database locked (an import), the check before a scan says it is
    // busy at once, and the fetch of a scan waits, says so, and fails past its limit rather
    // than give part of the library.
    void aLockIsWaitedOutOrSaidToBeBusy()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        QVERIFY(f.addPhoto({.filename = f.writeBytes("1.jpg", "1")}) == 1);
        QVERIFY(f.addPhoto({.filename = f.writeBytes("2.jpg", "2")}) == 2);
        auto library = open(f);
        // A busy timeout of 100 and a lock wait of 400 keep the refused fetch short.
        library->setBusyTimeout(100);
        library->setLockWait(400);
        // From here on, the fixture holds the database locked.
        QVERIFY(f.lock());

        const ShotwellLibrary::Access access = library->access();
        // The access check reports Denied at once rather than waiting.
        QVERIFY(access.status == PhotoAuthorizationStatus::Denied);
        QVERIFY2(access.reason.startsWith("Shotwell is busy"), qPrintable(access.reason));

        int waits = 0;
        QString failure;
        QVERIFY(library->fetchAllImagesForScan([&waits] { ++waits; }, &failure).isEmpty());
        // The scan fetch signals its wait exactly once, then fails past the lock wait with an
        // empty list and the busy message.
        QCOMPARE(waits, 1);
        QVERIFY2(failure.startsWith("Shotwell is busy"), qPrintable(failure));

        // Let go while the fetch waits: it gets the whole library.
        failure.clear();
        std::atomic<int> waiting{0};
        // A long lock wait, so the fetch cannot give up before the unlock below.
        library->setLockWait(30000);
        QList<PhotoAsset> assets;
        std::thread fetch([&] { assets = library->fetchAllImagesForScan([&waiting] { ++waiting; }, &failure); });
        // Unlocks only after the fetch has signalled its wait, so the release happens during the
        // wait rather than before it starts; QTRY polls for up to 10000.
        QTRY_COMPARE_WITH_TIMEOUT(waiting.load(), 1, 10000);
        QVERIFY(f.unlock());
        fetch.join();
        // The fetch then returns the whole library in id order with no failure.
        QCOMPARE(identifiers(assets), (QStringList{"thumb0000000000000001", "thumb0000000000000002"}));
        QVERIFY(failure.isEmpty());
    }

    void deletionWaitsForALockThenGivesUp()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        QVERIFY(f.addPhoto({.filename = f.writeBytes("1.jpg", "1")}) == 1);
        auto library = open(f);
        // A busy timeout of 200; the exclusive transaction below is held until after the delete
        // returns.
        library->setBusyTimeout(200);
        const QList<PhotoAsset> assets = library->fetchAssets({"thumb0000000000000001"});
        QCOMPARE(assets.size(), 1);
        // Another writer holds the database for longer than the busy timeout.
        QVERIFY(f.exec("BEGIN EXCLUSIVE"));
        // The delete gives up while the lock is held and reports failure.
        const DeleteOutcome outcome = deleteAndWait(*library, assets);
        QVERIFY(!outcome.success);
        // Releases the lock; photo 1's flags are still 0, so the failed delete changed nothing.
        QVERIFY(f.exec("ROLLBACK"));
        QCOMPARE(f.value("SELECT flags FROM PhotoTable WHERE id = 1")->toLongLong(), 0);
    }
};

QTEST_GUILESS_MAIN(ShotwellLibraryTest)
#include "tst_shotwelllibrary.moc"
