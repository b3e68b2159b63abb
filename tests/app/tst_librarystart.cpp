/*
 * Exercises how the view model starts a scan of a photo library: access refused up front, the
 * Shotwell library faults named with their path, a finished scan publishing its groups, access
 * refused when asked, cancelling while hashing, and a mode switch during a scan. Each test
 * installs a library in s_installed and hands that same pointer to the view model's item stores
 * before starting. The cleanup step resets it, so no test starts with the library of the one
 * before.
 */
#include "appviewmodel.h"
#include "store/itemstores.h"
#include "photos/memoryphotolibrary.h"
#include "photos/shotwelllibrary.h"
#include "../photos/shotwellfixture.h"

#include "../support/datahome.h"
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Expected error text once access is refused after being asked; it differs from the text for a
// status that is refused before any request.
const QString secondMessage = QStringLiteral(
        "An unrecoverable error occurred: The Shotwell photo library could no longer be read when the scan ended.");

// Every asset is 2 by 2 pixels and named IMG.jpg, so only the id and the bytes tell assets apart;
// assets with equal bytes are the ones grouped, as the test that publishes groups shows.
MemoryPhotoAsset asset(const QString &id, const QByteArray &data)
{
    MemoryPhotoAsset a;
    a.localIdentifier = id;
    a.data = data;
    a.originalFilename = "IMG.jpg";
    a.pixelSize = QSize(2, 2);
    return a;
}

// The library the next view model of a test uses.
std::shared_ptr<PhotoLibrary> s_installed;

// Keeps the library for the next view model and returns it with its concrete type, so a test can
// still set its authorization status or read its request count.
std::shared_ptr<MemoryPhotoLibrary> installLibrary(QList<MemoryPhotoAsset> assets)
{
    auto library = std::make_shared<MemoryPhotoLibrary>(std::move(assets));
    s_installed = library;
    return library;
}

} // namespace

class LibraryStartTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { useTemporaryDataHome(); }
    void cleanup() { s_installed.reset(); }

    void refusedAccessKeepsTheStartScreen_data()
    {
        QTest::addColumn<int>("status");
        QTest::addRow("denied") << int(PhotoAuthorizationStatus::Denied);
        QTest::addRow("restricted") << int(PhotoAuthorizationStatus::Restricted);
    }
    // A denied or restricted status keeps the Idle state without a single state change, sets an
    // Unknown error with fixed text, and never asks the library for access: the request count
    // stays at zero.
    void refusedAccessKeepsTheStartScreen()
    {
        QFETCH(int, status);
        auto library = installLibrary({asset("a", "x"), asset("b", "x")});
        library->setAuthorizationStatus(PhotoAuthorizationStatus(status));
        AppViewModel vm;
        vm.itemStores()->setLibrary(s_installed);
        QSignalSpy states(&vm, &AppViewModel::stateChanged);
        vm.startPhotosScanning();
        QCOMPARE(vm.stateKind(), AppState::Kind::Idle);
        QCOMPARE(states.count(), 0);
        QVERIFY(vm.appError());
        QCOMPARE(vm.appError()->kind(), AppError::Kind::Unknown);
        const QString text = vm.appErrorText();
        QCOMPARE(text, QStringLiteral("An unrecoverable error occurred: The Shotwell photo library cannot be used."));
        QCOMPARE(library->authorizationRequestCount(), 0);
    }

    // The message says what is wrong with the desktop's library and where it is, and nothing
    // of another platform's services.
    void theShotwellReasonAndPathAreNamed_data()
    {
        // The setup names how the database path is damaged: "none" leaves nothing there, "garbage"
        // writes 4096 bytes of 'x', "folder" makes a directory in its place, and "newer" creates a
        // library of database version 99.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::addRow("not found") << "none" << "There is no Shotwell photo library at %1.";
        QTest::addRow("not a library") << "garbage" << "%1 is not a Shotwell photo library";
        QTest::addRow("a folder in its place") << "folder" << "The Shotwell photo library at %1 cannot be read";
        QTest::addRow("newer than we know") << "newer"
                                            << "The Shotwell photo library at %1 was written by a newer Shotwell "
                                               "(database version 99; versions up to 24 can be read).";
    }
    void theShotwellReasonAndPathAreNamed()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        ShotwellFixture fixture;
        const QString path = fixture.databasePath();
        if (setup == "garbage") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(QByteArray(4096, 'x')) == 4096);
        } else if (setup == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (setup == "newer") {
            QVERIFY(fixture.create(99));
        }
        s_installed = std::make_shared<ShotwellLibrary>(path, fixture.thumbnailDirectory());
        AppViewModel vm;
        vm.itemStores()->setLibrary(s_installed);
        vm.startPhotosScanning();
        QCOMPARE(vm.stateKind(), AppState::Kind::Idle);
        const QString text = vm.appErrorText();
        // Only the start of the text is checked: the common prefix, then the reason with the
        // database path put in for %1.
        QVERIFY2(text.startsWith("An unrecoverable error occurred: The Shotwell photo library cannot be used. "
                                 + reason.arg(path)),
                 qPrintable(text));
        for (const char *word : {"Apple", "macOS", "System Settings", ".app", "iCloud"})
            QVERIFY2(!text.contains(QLatin1String(word)), qPrintable(text));
    }

    void aScanPublishesLibraryGroups()
    {
        installLibrary({asset("A/L0/001", "same"), asset("B/L0/001", "diff"), asset("C/L0/001", "same")});
        AppViewModel vm;
        vm.itemStores()->setLibrary(s_installed);
        // An error is set first so the test can see that starting a scan clears it.
        vm.setAppError(AppError::scanCancelled());
        QList<QString> texts;
        connect(&vm, &AppViewModel::currentFileChanged, this, [&] { texts.append(vm.currentFile()); });
        vm.startPhotosScanning();
        QCOMPARE(vm.stateKind(), AppState::Kind::Scanning);
        QVERIFY(!vm.appError());
        QTRY_COMPARE(vm.stateKind(), AppState::Kind::Results);
        QCOMPARE(vm.duplicateCount(), 1);
        const DuplicateGroup group = vm.state().groups().value(0);
        QCOMPARE(group.fileURLs, (QList<QUrl>{QUrl("photos://asset?id=A/L0/001"), QUrl("photos://asset?id=C/L0/001")}));
        QCOMPARE(texts.first(), QStringLiteral("Requesting Photo Library Access..."));
        QCOMPARE(texts.last(), QStringLiteral("Complete"));
        QCOMPARE(vm.scanProgress(), 1.0);
    }

    void refusedWhenAskedReturnsToTheStartScreen()
    {
        auto library = installLibrary({asset("a", "x"), asset("b", "x")});
        library->setAuthorizationStatus(PhotoAuthorizationStatus::NotDetermined);
        library->setStatusAfterRequest(PhotoAuthorizationStatus::Denied);
        AppViewModel vm;
        vm.itemStores()->setLibrary(s_installed);
        QList<QString> order;
        connect(&vm, &AppViewModel::appErrorChanged, this, [&] { order.append("error"); });
        connect(&vm, &AppViewModel::stateChanged, this, [&] { order.append("state"); });
        vm.startPhotosScanning();
        QCOMPARE(vm.stateKind(), AppState::Kind::Scanning);
        QTRY_COMPARE(vm.stateKind(), AppState::Kind::Idle);
        QCOMPARE(vm.appErrorText(), secondMessage);
        QCOMPARE(vm.currentFile(), QStringLiteral("Access Denied"));
        // The scan first enters Scanning, then the error is set, and only then does the state
        // return to Idle.
        QCOMPARE(order, (QList<QString>{"state", "error", "state"})); // the error comes before the state
        QCOMPARE(vm.duplicateCount(), 0);
    }

    void cancellingDropsTheScan()
    {
        QList<MemoryPhotoAsset> assets;
        // The 400 assets alternate between two 64-byte contents, so the scan has many assets still
        // to hash when it is cancelled at the second.
        for (int i = 0; i < 400; ++i)
            assets.append(asset(QString::number(i), QByteArray(64, char(i % 2))));
        installLibrary(assets);
        AppViewModel vm;
        vm.itemStores()->setLibrary(s_installed);
        QStringList texts;
        connect(&vm, &AppViewModel::currentFileChanged, this, [&] {
            texts.append(vm.currentFile());
            // Cancelling inside the handler of this report means the scan is stopped before it can
            // move on to the third asset.
            if (vm.currentFile() == QLatin1String("Hashing asset 2/400"))
                vm.cancelScanning(); // while the worker waits for this report
        });
        vm.startPhotosScanning();
        QTRY_VERIFY(texts.contains("Hashing asset 2/400"));
        QCOMPARE(vm.stateKind(), AppState::Kind::Idle);
        // The scanner stops before the next asset, and the task publishes nothing.
        QTest::qWait(200);
        QCOMPARE(texts.last(), QStringLiteral("Hashing asset 2/400"));
        QCOMPARE(vm.stateKind(), AppState::Kind::Idle);
        QCOMPARE(vm.appError()->kind(), AppError::Kind::ScanCancelled);
    }

    void switchingModeDoesNotChangeARunningScan()
    {
        installLibrary({asset("a", "same"), asset("b", "same")});
        AppViewModel vm;
        vm.itemStores()->setLibrary(s_installed);
        // The mode is Exact when the scan starts; switching to Similar afterwards must not alter
        // it, and a 64-character hash marks the resulting group as exact.
        vm.setScanMode(ScanMode::Exact);
        vm.startPhotosScanning();
        vm.setScanMode(ScanMode::Similar);
        QTRY_COMPARE(vm.stateKind(), AppState::Kind::Results);
        QCOMPARE(vm.duplicateCount(), 1);
        QCOMPARE(vm.state().groups().value(0).hash.size(), 64); // an exact group
    }
};

QTEST_MAIN(LibraryStartTest)
#include "tst_librarystart.moc"
