/*
 * Tests MemoryPhotoLibrary, an in-memory photo library whose assets are listed at construction.
 * The tests cover fetching by identifier, resource lists, streaming asset data in chunks,
 * cloud-only assets, image requests with degraded and final deliveries, the authorization flow and
 * deletion. Several callbacks can run on another thread, so Arrival lets a test wait on a
 * semaphore and record which thread a callback ran on. The delivery setting decides whether
 * callbacks for data and images run on the calling thread.
 */
#include "photos/memoryphotolibrary.h"

#include <QSemaphore>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

// QTest data columns need a registered metatype, so this lets the optional error be used as a
// column.
Q_DECLARE_METATYPE(std::optional<ServiceError>)

namespace {

// Apart from the identifier and data bytes, every asset gets the same file name, date and 40x30
// red image.
MemoryPhotoAsset asset(const QString &id, const QByteArray &data)
{
    MemoryPhotoAsset a;
    a.localIdentifier = id;
    a.data = data;
    a.originalFilename = QStringLiteral("IMG_0001.JPG");
    a.creationDate = QDateTime(QDate(2023, 5, 1), QTime(10, 0), Qt::UTC);
    a.pixelSize = QSize(40, 30);
    a.image = QImage(40, 30, QImage::Format_RGB32);
    a.image.fill(Qt::red);
    return a;
}

// Waits for a callback that may arrive on another thread.
struct Arrival
{
    QSemaphore done;
    // Atomic because the callback writes it on its own thread while the test thread reads it.
    std::atomic<bool> onCallingThread{false};
    // Fails the check if no release arrives within five seconds, so a callback that never runs
    // cannot hang the test.
    void wait() { QVERIFY(done.tryAcquire(1, 5000)); }
};

} // namespace

class MemoryPhotoLibraryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fetchesByIdentifierInAskedOrder()
    {
        MemoryPhotoLibrary library({asset(QStringLiteral("A/L0/001"), "a"), asset(QStringLiteral("B/L0/001"), "b")});
        const QList<PhotoAsset> all = library.fetchAllImages();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].localIdentifier, QStringLiteral("A/L0/001"));
        QCOMPARE(all[0].pixelWidth, 40);
        QCOMPARE(all[0].creationDate.date(), QDate(2023, 5, 1));

        // An unknown identifier is skipped, and the results keep the order asked for, not the
        // library's order.
        const QList<PhotoAsset> some = library.fetchAssets({QStringLiteral("B/L0/001"), QStringLiteral("gone"), QStringLiteral("A/L0/001")});
        QCOMPARE(some.size(), 2);
        QCOMPARE(some[0].localIdentifier, QStringLiteral("B/L0/001"));
        QCOMPARE(some[1].localIdentifier, QStringLiteral("A/L0/001"));
    }

    void resourcesPutThePhotoAfterExtras()
    {
        MemoryPhotoAsset a = asset(QStringLiteral("A"), "12345");
        a.extraResources.append(PhotoAssetResource{PhotoAssetResource::Type::Video, QStringLiteral("IMG_0001.MOV"), 99});
        MemoryPhotoAsset unknownSize = asset(QStringLiteral("B"), "x");
        unknownSize.fileSizeUnknown = true;
        MemoryPhotoLibrary library({a, unknownSize});

        const QList<PhotoAssetResource> resources = library.resources(library.fetchAssets({QStringLiteral("A")}).first());
        QCOMPARE(resources.size(), 2);
        // Extra resources come first and the photo comes last, with its size taken from the five
        // data bytes.
        QCOMPARE(resources[1].type, PhotoAssetResource::Type::Photo);
        QCOMPARE(resources[1].originalFilename, QStringLiteral("IMG_0001.JPG"));
        QCOMPARE(resources[1].fileSize, std::optional<qint64>(5));
        // An asset marked as having an unknown file size reports nullopt instead of a size.
        QCOMPARE(library.resources(library.fetchAssets({QStringLiteral("B")}).first()).first().fileSize, std::nullopt);
    }

    void streamsDataInChunks_data()
    {
        QTest::addColumn<int>("delivery");
        QTest::addRow("other thread") << int(MemoryPhotoLibrary::Delivery::OtherThread);
        QTest::addRow("calling thread") << int(MemoryPhotoLibrary::Delivery::CallingThread);
    }

    void streamsDataInChunks()
    {
        QFETCH(int, delivery);
        const QByteArray bytes = QByteArray("0123456789").repeated(10);
        MemoryPhotoLibrary library({asset(QStringLiteral("A"), bytes)});
        library.setChunkSize(7);
        library.setCallbackDelivery(MemoryPhotoLibrary::Delivery(delivery));
        const PhotoAsset a = library.fetchAllImages().first();

        QByteArray received;
        int chunks = 0;
        Arrival arrival;
        QThread *caller = QThread::currentThread();
        library.requestData(a, library.resources(a).first(),
                            [&](const QByteArray &chunk) { received += chunk; ++chunks; },
                            [&](std::optional<ServiceError> error) {
                                QVERIFY(!error);
                                arrival.onCallingThread = QThread::currentThread() == caller;
                                arrival.done.release();
                            });
        arrival.wait();
        QCOMPARE(received, bytes);
        // 100 bytes in chunks of 7 is 14 full chunks, which make 98 bytes, plus one chunk of 2, so
        // 15 in all.
        QCOMPARE(chunks, 15);
        QCOMPARE(bool(arrival.onCallingThread), delivery == int(MemoryPhotoLibrary::Delivery::CallingThread));
    }

    void cloudOnlyAssetsHaveNoDataOrImage()
    {
        MemoryPhotoAsset a = asset(QStringLiteral("A"), "bytes");
        a.cloudOnly = true;
        MemoryPhotoLibrary library({a});
        // With calling-thread delivery, the callbacks run before each request returns, so the
        // checks below need no waiting.
        library.setCallbackDelivery(MemoryPhotoLibrary::Delivery::CallingThread);
        const PhotoAsset fetched = library.fetchAllImages().first();

        std::optional<ServiceError> dataError;
        QByteArray received;
        library.requestData(fetched, library.resources(fetched).first(), [&](const QByteArray &c) { received += c; },
                            [&](std::optional<ServiceError> e) { dataError = e; });
        QVERIFY(dataError);
        QVERIFY(received.isEmpty());

        // The image starts out non-null, so a null result proves the callback ran and replaced it.
        QImage image(1, 1, QImage::Format_RGB32);
        PhotoImageResultInfo info;
        library.requestImage(fetched, QSize(10, 10), PhotoContentMode::AspectFit, {},
                             [&](const QImage &i, const PhotoImageResultInfo &in) { image = i; info = in; });
        QVERIFY(image.isNull());
        QVERIFY(info.isInCloud);
        // A cloud-only asset gives no image data at all, so the optional is empty.
        QVERIFY(!library.requestImageData(fetched));
    }

    void imagesAndImageData()
    {
        MemoryPhotoLibrary library({MemoryPhotoAsset::fromImage(QStringLiteral("P/1"), QImage(80, 40, QImage::Format_RGB32), "PNG")});
        library.setDeliversDegradedImages(true);
        const PhotoAsset a = library.fetchAllImages().first();
        QCOMPARE(QSize(a.pixelWidth, a.pixelHeight), QSize(80, 40));

        QList<QPair<QSize, bool>> deliveries;
        PhotoImageRequestOptions sync;
        sync.synchronous = true;
        library.requestImage(a, QSize(20, 20), PhotoContentMode::AspectFit, sync,
                             [&](const QImage &i, const PhotoImageResultInfo &info) { deliveries.append({i.size(), info.isDegraded}); });
        // A synchronous request gets one final image. Fitting 80x40 inside 20x20 scales by a
        // quarter, which gives 20x10.
        QCOMPARE(deliveries, (QList<QPair<QSize, bool>>{{QSize(20, 10), false}}));

        deliveries.clear();
        library.setCallbackDelivery(MemoryPhotoLibrary::Delivery::CallingThread);
        library.requestImage(a, QSize(20, 20), PhotoContentMode::AspectFill, {},
                             [&](const QImage &i, const PhotoImageResultInfo &info) { deliveries.append({i.size(), info.isDegraded}); });
        // An async request delivers a degraded image first and then the final one.
        QCOMPARE(deliveries.size(), 2);
        QVERIFY(deliveries[0].second);
        // Filling 20x20 scales by the larger ratio, 20/40, which is one half, so 80x40 becomes
        // 40x20.
        QCOMPARE(deliveries[1], (QPair<QSize, bool>(QSize(40, 20), false)));

        const auto data = library.requestImageData(a);
        QVERIFY(data);
        // The type identifier follows the PNG format the asset was built with.
        QCOMPARE(data->typeIdentifier, QStringLiteral("public.png"));
        QVERIFY(QImage::fromData(data->data).size() == QSize(80, 40));
    }

    void authorization_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("granted");
        QTest::addColumn<int>("after");
        using S = PhotoAuthorizationStatus;
        QTest::addRow("undecided, granted") << int(S::NotDetermined) << int(S::Authorized) << int(S::Authorized);
        QTest::addRow("undecided, limited") << int(S::NotDetermined) << int(S::Limited) << int(S::Limited);
        QTest::addRow("undecided, denied") << int(S::NotDetermined) << int(S::Denied) << int(S::Denied);
        // Once the status has been decided, a request no longer changes it, whatever status would
        // be granted.
        QTest::addRow("already denied") << int(S::Denied) << int(S::Authorized) << int(S::Denied);
        QTest::addRow("restricted") << int(S::Restricted) << int(S::Authorized) << int(S::Restricted);
    }

    void authorization()
    {
        QFETCH(int, before);
        QFETCH(int, granted);
        QFETCH(int, after);
        MemoryPhotoLibrary library;
        library.setAuthorizationStatus(PhotoAuthorizationStatus(before));
        library.setStatusAfterRequest(PhotoAuthorizationStatus(granted));
        // Setting the status to apply after a request does not change the current status before
        // the request.
        QCOMPARE(int(library.authorizationStatus()), before);
        std::atomic<int> reported{-1};
        Arrival arrival;
        library.requestAuthorization([&](PhotoAuthorizationStatus s) { reported = int(s); arrival.done.release(); });
        arrival.wait();
        QCOMPARE(int(reported), after);
        QCOMPARE(int(library.authorizationStatus()), after);
        // The count proves the library recorded exactly one request.
        QCOMPARE(library.authorizationRequestCount(), 1);
    }

    void deletionCompletesOnAnotherThread_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<std::optional<ServiceError>>("error");
        QTest::addRow("accepted") << false << std::optional<ServiceError>();
        QTest::addRow("refused without error") << true << std::optional<ServiceError>();
        QTest::addRow("refused with error") << true << std::optional<ServiceError>(ServiceError(QStringLiteral("Photos"), 3072, QStringLiteral("The user declined")));
    }

    void deletionCompletesOnAnotherThread()
    {
        QFETCH(bool, refuse);
        QFETCH(std::optional<ServiceError>, error);
        MemoryPhotoLibrary library({asset(QStringLiteral("A/1"), "a"), asset(QStringLiteral("B/1"), "b")});
        // Even with callbacks on the calling thread, a deletion reports from elsewhere.
        library.setCallbackDelivery(MemoryPhotoLibrary::Delivery::CallingThread);
        if (refuse)
            library.refuseDeletions(error);

        Arrival arrival;
        bool success = !refuse;
        std::optional<ServiceError> reported;
        QThread *caller = QThread::currentThread();
        library.deleteAssets(library.fetchAssets({QStringLiteral("A/1")}), [&](bool ok, std::optional<ServiceError> e) {
            success = ok;
            reported = e;
            arrival.onCallingThread = QThread::currentThread() == caller;
            arrival.done.release();
        });
        arrival.wait();
        QVERIFY(!arrival.onCallingThread);
        QCOMPARE(success, !refuse);
        QCOMPARE(reported, error);
        // A refused deletion keeps the asset, and the other asset is never touched either way.
        QCOMPARE(library.contains(QStringLiteral("A/1")), refuse);
        QVERIFY(library.contains(QStringLiteral("B/1")));
        // Identifiers are recorded as deleted only when the deletion is accepted.
        QCOMPARE(library.deletedIdentifiers(), refuse ? QStringList() : QStringList{QStringLiteral("A/1")});
        QCOMPARE(library.deletionRequestCount(), 1);
    }
};

QTEST_GUILESS_MAIN(MemoryPhotoLibraryTest)
#include "tst_memoryphotolibrary.moc"
