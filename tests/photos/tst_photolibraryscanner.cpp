/*
 * Drives PhotoLibraryScanner over in-memory libraries (MemoryPhotoLibrary) built from small
 * assets. It checks the groups the scanner returns, the progress text and fractions it sends to a
 * ProgressSink, and the problems, failures and cancellation it reports through ScanControl.
 * Similar-mode pictures are filled with one colour, so the stub engine from levelPrints turns each
 * into a single value, its red level, and a visual distance is a plain difference of levels.
 * Exact-mode cases use byte assets, whose sizes and contents decide the groups. Before any test
 * runs, the cache home is pointed at a temporary directory.
 */
#include "photos/memoryphotolibrary.h"
#include "photos/photolibraryscanner.h"
#include "model/photoasseturl.h"
#include "scan/imagehasher.h"
#include "../support/fixtures.h"
#include "../support/problems.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>

// Registers these enums as metatypes so addColumn and QFETCH can carry them in data-driven rows.
Q_DECLARE_METATYPE(PhotoAuthorizationStatus)
Q_DECLARE_METATYPE(ScanMode)
Q_DECLARE_METATYPE(MemoryPhotoLibrary::Delivery)

namespace {

// One progress call, holding the fraction and text exactly as the scanner passed them.
struct Report
{
    double fraction;
    QString text;
};

// Collects every progress report in arrival order so tests can compare the whole sequence of texts
// and fractions.
struct Recorder
{
    QList<Report> reports;
    // The returned sink captures this, so the Recorder must stay alive and in place for as long as
    // the scanner may call it; a copy of the Recorder would receive nothing.
    ProgressSink sink()
    {
        return [this](double fraction, const QString &text) { reports.append({fraction, text}); };
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Report &r : reports)
            out.append(r.text);
        return out;
    }
};

// Expected fractions such as 0.09 can differ from computed ones in the last bits of a double, so
// they are compared within 1e-9 rather than with ==.
bool sameFraction(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

// Builds an exact-mode asset from raw bytes. Its original file name is the identifier up to the
// first slash plus .jpg, so "A1B2/L0/001" becomes "A1B2.jpg". Every such asset claims a 4 by 3
// picture.
MemoryPhotoAsset bytesAsset(const QString &id, const QByteArray &data)
{
    MemoryPhotoAsset asset;
    asset.localIdentifier = id;
    asset.data = data;
    asset.originalFilename = id.section('/', 0, 0) + ".jpg";
    asset.pixelSize = QSize(4, 3);
    return asset;
}

// A picture whose stub print is its red level; the stub distance is the difference of levels.
MemoryPhotoAsset levelAsset(const QString &id, int level, std::optional<qint64> size = 1000)
{
    // A flat 16 by 16 fill, so the centre pixel that levelPrints samples has the given level as
    // its red channel.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(level, 0, 0));
    MemoryPhotoAsset asset = MemoryPhotoAsset::fromImage(id, image);
    // The default size of 1000 puts every level asset into one size bucket; passing std::nullopt
    // marks the size as unknown instead.
    asset.reportedFileSize = size;
    asset.fileSizeUnknown = !size;
    return asset;
}

// The stub print is a picture's red level as a print of one value, so the distance between two
// pictures is the difference of their levels. Level 255 cannot be printed; the distances of
// levels 254 and 253 are not numbers.
PhotoPrintEngine levelPrints(float threshold = 8.0f)
{
    // Pairs the print function with the match threshold. With the default of 8, levels 0 and 8
    // match and levels 0 and 9 do not.
    return PhotoPrintEngine{[](const QImage &image) -> std::optional<FeaturePrint> {
                                const int level = qRed(image.pixel(image.width() / 2, image.height() / 2));
                                if (level == 255)
                                    return std::nullopt; // a picture the stub cannot print
                                if (level == 254 || level == 253)
                                    return FeaturePrint::fromValues({NAN});
                                return FeaturePrint::fromValues({float(level)});
                            },
                            threshold};
}

// Maps a group's URLs back to asset identifiers in group order, so groups can be compared by
// identifier; a URL without one shows as "?" and makes the comparison fail.
QStringList members(const DuplicateGroup &group)
{
    QStringList ids;
    for (const QUrl &url : group.fileURLs)
        ids.append(photoAssetIdentifier(url).value_or(QStringLiteral("?")));
    return ids;
}

// A library that another program keeps locked: its fetch for a scan waits, then gives up.
class LockedLibrary : public MemoryPhotoLibrary
{
public:
    using MemoryPhotoLibrary::MemoryPhotoLibrary;
    // When true, the fetch succeeds after signalling the wait; when false, it fails with the busy
    // message and an empty list.
    bool letGo = false;
    QList<PhotoAsset> fetchAllImagesForScan(const std::function<void()> &waiting, QString *failure) const override
    {
        // Signals the wait before either outcome, so both rows pass through the scanner's waiting
        // report.
        waiting();
        if (letGo)
            return fetchAllImages();
        *failure = QStringLiteral("Shotwell is busy: try again later.");
        return {};
    }
};

} // namespace

// Each private slot is one test; a slot ending in _data supplies rows that the slot of the same
// name reads with QFETCH.
class PhotoLibraryScannerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_cacheHome;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_cacheHome.isValid());
        // Set before any scanner runs, so a cache kept under XDG_CACHE_HOME lands in the temporary
        // directory and is shared by every test in this run.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome.path()));
    }

    void assetsOfOneFileCountOnce_data()
    {
        QTest::addColumn<ScanMode>("mode");
        QTest::addRow("exact") << ScanMode::Exact;
        QTest::addRow("similar") << ScanMode::Similar;
    }

    void assetsOfOneFileCountOnce()
    {
        // Two library entries for one file (a hard link imported twice), and a real copy.
        QFETCH(ScanMode, mode);
        // All three assets are level 40, so by picture alone they are duplicates in either mode.
        MemoryPhotoAsset first = levelAsset("link/1", 40);
        MemoryPhotoAsset second = levelAsset("link/2", 40);
        MemoryPhotoAsset copy = levelAsset("copy/3", 40);
        // first and second carry identical file info, making them one file listed twice; copy
        // differs only in the second value, so it counts as another file.
        first.file = PhotoFileInfo{5, 100, 1000, 1, {}, 0};
        second.file = PhotoFileInfo{5, 100, 1000, 1, {}, 0};
        copy.file = PhotoFileInfo{5, 101, 1000, 1, {}, 0};
        MemoryPhotoAsset lone = levelAsset("lone/4", 90);
        auto library = std::make_shared<MemoryPhotoLibrary>(QList{first, second, lone});
        // Without the copy, the candidates are the two entries of one file plus a lone level 90,
        // so no group forms in either mode.
        QVERIFY(PhotoLibraryScanner(mode, library, {}, levelPrints()).run({}, [](double, const QString &) {}).isEmpty());

        library->addAsset(copy);
        // With the copy added, one group forms from the shared file's first entry and the copy;
        // link/2 is not listed separately.
        const auto groups = PhotoLibraryScanner(mode, library, {}, levelPrints()).run({}, [](double, const QString &) {});
        QCOMPARE(groups.size(), 1);
        QCOMPARE(members(groups[0]), (QStringList{"link/1", "copy/3"}));
    }

    // A rebuilt library numbers its photos from 1 again. A cached print is kept under the
    // photo's file path as well as its identifier, so the photo that now has an old photo's
    // identifier (and, by chance, its file's size and times) is printed afresh.
    void aRebuiltLibraryIsPrintedAfresh()
    {
        // Level 40 against other's 200 is a distance of 160, far over the threshold of 8, so the
        // first scan groups nothing.
        MemoryPhotoAsset before = levelAsset("thumb/1", 40);
        before.file = PhotoFileInfo{5, 300, 1000, 7, "/photos/2019/IMG_0001.JPG", 9};
        MemoryPhotoAsset other = levelAsset("thumb/2", 200);
        other.file = PhotoFileInfo{5, 301, 1000, 7, "/photos/2019/IMG_0002.JPG", 9};
        // Each call builds a fresh library and scanner, so the cache is the only thing that
        // carries over between the two scans.
        const auto scan = [](QList<MemoryPhotoAsset> assets) {
            PhotoLibraryScanner scanner(ScanMode::Similar, std::make_shared<MemoryPhotoLibrary>(assets), {}, levelPrints());
            return scanner.run({}, [](double, const QString &) {});
        };
        QVERIFY(scan({before, other}).isEmpty());

        // Same identifier and same file values as before, except for the path, but now at level
        // 200. A print reused by identifier alone would still read 40 and miss the match with
        // other.
        MemoryPhotoAsset after = levelAsset("thumb/1", 200);
        after.file = PhotoFileInfo{5, 300, 1000, 7, "/photos/2023/IMG_0002 copy.JPG", 9};
        const auto groups = scan({after, other});
        QCOMPARE(groups.size(), 1);
        QCOMPARE(members(groups[0]), (QStringList{"thumb/1", "thumb/2"}));
    }

    // A photo whose file cannot be read (its disk unplugged) is left out and told, in both modes.
    void unreadableOriginalsAreTold_data()
    {
        QTest::addColumn<ScanMode>("mode");
        QTest::addRow("exact") << ScanMode::Exact;
        QTest::addRow("similar") << ScanMode::Similar;
    }
    void unreadableOriginalsAreTold()
    {
        QFETCH(ScanMode, mode);
        // gone is level 40 like the other two, so it would join their group if its file could be
        // read.
        MemoryPhotoAsset gone = levelAsset("gone/1", 40);
        gone.originalFilename = QStringLiteral("/media/disk/IMG_0001.JPG");
        gone.fileProblem = QStringLiteral("No such file or directory");
        auto library = std::make_shared<MemoryPhotoLibrary>(QList{gone, levelAsset("a/2", 40), levelAsset("b/3", 40)});
        QList<ScanProblem> problems;
        ScanControl control;
        control.onProblem = [&problems](const ScanProblem &p) { problems.append(p); };
        PhotoLibraryScanner scanner(mode, library, {}, levelPrints());
        // With the cache off, the problem has to come from reading the file, not from a print
        // stored by an earlier test.
        scanner.setUseCache(false);
        const auto groups = scanner.run({}, [](double, const QString &) {}, control);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(members(groups[0]), (QStringList{"a/2", "b/3"}));
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0].path, QStringLiteral("/media/disk/IMG_0001.JPG"));
        QCOMPARE(problems[0].reason, QStringLiteral("No such file or directory"));
    }

    // A library kept locked past its limit fails the scan: it says so, reports the wait, and
    // gives no result that could pass for a complete one. Let go in time, the scan completes.
    void aLockedLibraryFailsTheScan_data()
    {
        QTest::addColumn<bool>("letGo");
        QTest::addRow("kept locked") << false;
        QTest::addRow("let go in time") << true;
    }
    void aLockedLibraryFailsTheScan()
    {
        QFETCH(bool, letGo);
        // Both assets show the same level-40 picture with the default size, so a completed exact
        // scan groups them.
        auto library = std::make_shared<LockedLibrary>(QList{levelAsset("a/1", 40), levelAsset("b/2", 40)});
        library->letGo = letGo;
        QString failure;
        ScanControl control;
        control.onFailed = [&failure](const QString &reason) { failure = reason; };
        Recorder recorder;
        const auto groups = PhotoLibraryScanner(ScanMode::Exact, library).run({}, recorder.sink(), control);
        // Both rows must show the waiting text, because the library signals the wait before it
        // succeeds or fails.
        QVERIFY(recorder.texts().contains(QStringLiteral("Waiting for Shotwell\u2026")));
        if (letGo) {
            QCOMPARE(groups.size(), 1);
            QVERIFY(failure.isEmpty());
            QCOMPARE(recorder.texts().last(), QStringLiteral("Complete"));
        } else {
            // A failed fetch gives an empty result, a reason through onFailed and no Complete
            // report, so it cannot be mistaken for a library without duplicates.
            QVERIFY(groups.isEmpty());
            QVERIFY2(failure.startsWith(QLatin1String("Shotwell is busy")), qPrintable(failure));
            QVERIFY(!recorder.texts().contains(QStringLiteral("Complete")));
        }
    }

    void withoutAccessReportsDenied_data()
    {
        QTest::addColumn<PhotoAuthorizationStatus>("status");
        QTest::addColumn<PhotoAuthorizationStatus>("afterRequest");
        QTest::addColumn<ScanMode>("mode");
        QTest::addRow("denied") << PhotoAuthorizationStatus::Denied << PhotoAuthorizationStatus::Authorized << ScanMode::Exact;
        QTest::addRow("restricted") << PhotoAuthorizationStatus::Restricted << PhotoAuthorizationStatus::Authorized << ScanMode::Similar;
        QTest::addRow("refused when asked") << PhotoAuthorizationStatus::NotDetermined << PhotoAuthorizationStatus::Denied << ScanMode::Exact;
    }
    void withoutAccessReportsDenied()
    {
        QFETCH(PhotoAuthorizationStatus, status);
        QFETCH(PhotoAuthorizationStatus, afterRequest);
        QFETCH(ScanMode, mode);
        // Both assets hold the same single byte, so any scan that got past the access step would
        // group them.
        auto library = std::make_shared<MemoryPhotoLibrary>(QList{bytesAsset("a", "x"), bytesAsset("b", "x")});
        // status is the answer before any request, and afterRequest is what a request returns. The
        // denied and restricted rows pair an Authorized answer with the refusal, yet still expect
        // Access Denied.
        library->setAuthorizationStatus(status);
        library->setStatusAfterRequest(afterRequest);
        Recorder r;
        const auto groups = PhotoLibraryScanner(mode, library, {}, levelPrints()).run(photoLibraryPlaceholderURL(), r.sink());
        QVERIFY(groups.isEmpty());
        // Exactly two reports, at 0 and 1: the scan ends at the access step without fetching.
        QCOMPARE(r.texts(), (QStringList{"Requesting Photo Library Access...", "Access Denied"}));
        QCOMPARE(r.reports[0].fraction, 0.0);
        QCOMPARE(r.reports[1].fraction, 1.0);
    }

    void anEmptyLibraryEndsAfterTheFetch_data()
    {
        QTest::addColumn<ScanMode>("mode");
        QTest::addRow("exact") << ScanMode::Exact;
        QTest::addRow("similar") << ScanMode::Similar;
    }
    void anEmptyLibraryEndsAfterTheFetch()
    {
        QFETCH(ScanMode, mode);
        auto library = std::make_shared<MemoryPhotoLibrary>();
        // Limited access still lets the scan fetch, but an empty fetch stops right there, with no
        // size pass and no Complete report.
        library->setAuthorizationStatus(PhotoAuthorizationStatus::Limited);
        Recorder r;
        QVERIFY(PhotoLibraryScanner(mode, library, {}, levelPrints()).run({}, r.sink()).isEmpty());
        QCOMPARE(r.texts(), (QStringList{"Requesting Photo Library Access...", "Fetching assets..."}));
        QCOMPARE(r.reports[1].fraction, 0.05);
    }

    void sizePassReportsEveryHundredth()
    {
        QList<MemoryPhotoAsset> assets;
        // Sizes run from 1 to 250 bytes, all different, so the size pass finds no candidates and
        // nothing is hashed.
        for (int i = 0; i < 250; ++i)
            assets.append(bytesAsset(QStringLiteral("asset/%1").arg(i), QByteArray(i + 1, 'x'))); // no shared size
        auto library = std::make_shared<MemoryPhotoLibrary>(assets);
        Recorder r;
        QVERIFY(PhotoLibraryScanner(ScanMode::Exact, library).run({}, r.sink()).isEmpty());
        // The size pass reports at items 0, 100 and 200 of 250, not at every item.
        QCOMPARE(r.texts(), (QStringList{"Requesting Photo Library Access...", "Fetching assets...",
                                         "Grouping by size: 0/250", "Grouping by size: 100/250",
                                         "Grouping by size: 200/250", "Complete"}));
        // The size pass moves from 0.05 towards 0.15: 100 of 250 gives 0.05 + 0.1 * 0.4 = 0.09,
        // and 200 gives 0.13. With no candidates, the next report is Complete at 1.
        const QList<double> fractions{0.0, 0.05, 0.05, 0.09, 0.13, 1.0};
        for (int i = 0; i < fractions.size(); ++i)
            QVERIFY2(sameFraction(r.reports[i].fraction, fractions[i]), qPrintable(QString::number(i)));
    }

    void identicalPhotosGroupByTheirDigest_data()
    {
        QTest::addColumn<MemoryPhotoLibrary::Delivery>("delivery");
        QTest::addRow("callbacks on the library's threads") << MemoryPhotoLibrary::Delivery::OtherThread;
        QTest::addRow("callbacks on the calling thread") << MemoryPhotoLibrary::Delivery::CallingThread;
    }
    void identicalPhotosGroupByTheirDigest()
    {
        QFETCH(MemoryPhotoLibrary::Delivery, delivery);
        // 18 bytes repeated 5000 times make 90000 bytes, so with the 4096-byte chunk size below,
        // each read spans many chunks.
        const QByteArray photo = QByteArray("\xff\xd8 the same photo ", 18).repeated(5000);
        // C3 matches the size but not the bytes, and tiny has a size of its own, so only A1B2 and
        // D4 share a digest. D4's identifier holds URL-special characters, which the asset URL
        // must carry intact.
        auto library = std::make_shared<MemoryPhotoLibrary>(QList{
                bytesAsset("A1B2/L0/001", photo),
                bytesAsset("C3/L0/001", QByteArray(photo.size(), 'd')), // same size, other bytes
                bytesAsset("tiny", "xyz"),
                bytesAsset("D4 & ?=#/L0/001", photo),
        });
        // One row delivers callbacks on other threads and the other on the calling thread; the
        // result must be the same either way.
        library->setCallbackDelivery(delivery);
        library->setChunkSize(4096);
        Recorder r;
        const auto groups = PhotoLibraryScanner(ScanMode::Exact, library).run({}, r.sink());

        QCOMPARE(groups.size(), 1);
        QCOMPARE(members(groups[0]), (QStringList{"A1B2/L0/001", "D4 & ?=#/L0/001"}));
        QCOMPARE(groups[0].fileSize, photo.size());
        // The identifier appears unescaped as id=A1B2/L0/001 in the group's first URL.
        QVERIFY2(groups[0].fileURLs[0].toString().contains("id=A1B2/L0/001"), qPrintable(groups[0].fileURLs[0].toString()));
        // The digest is the one the folder scan computes for the same bytes in a file.
        QTemporaryDir dir;
        QVERIFY(fixtures::writeFile(dir.path(), "photo.jpg", photo));
        QCOMPARE(groups[0].hash, ImageHasher::computeHash(QUrl::fromLocalFile(dir.path() + "/photo.jpg")).value());

        // After the access, fetch and size-pass reports come three hashing reports, one per
        // same-size candidate; tiny is not hashed.
        QCOMPARE(r.texts().mid(3), (QStringList{"Hashing asset 1/3", "Hashing asset 2/3", "Hashing asset 3/3", "Complete"}));
    }

    void hashPassProgressAndUnreadableAssets()
    {
        // Four candidates in two sizes; the cloud-only one is counted but never grouped.
        MemoryPhotoAsset cloud = bytesAsset("cloud", "aaaa");
        // cloud shares size 4 with one, so both are candidates, but cloud's bytes cannot be read,
        // which leaves one without a partner.
        cloud.cloudOnly = true;
        MemoryPhotoAsset unknownSize = bytesAsset("unknown", "aaaa");
        // With its size unknown, this asset stays out of the size buckets altogether.
        unknownSize.fileSizeUnknown = true;
        auto library = std::make_shared<MemoryPhotoLibrary>(QList{
                bytesAsset("one", "aaaa"), cloud, bytesAsset("two", "bb"), bytesAsset("three", "bb"), unknownSize,
                bytesAsset("empty", ""), bytesAsset("empty2", "")});
        Recorder r;
        const auto groups = PhotoLibraryScanner(ScanMode::Exact, library).run({}, r.sink());
        QCOMPARE(groups.size(), 1);
        QCOMPARE(members(groups[0]), (QStringList{"two", "three"}));
        QCOMPARE(groups[0].fileSize, 2);
        // An exact group's key is 64 characters long.
        QCOMPARE(groups[0].hash.size(), 64);

        const QList<Report> hashing = r.reports.mid(3);
        QCOMPARE(hashing.size(), 5);
        // Hashing spans 0.15 to 1 in four steps of 0.2125: step 1 gives 0.3625, step 3 gives
        // 0.7875, and Complete repeats 1.
        const QList<double> fractions{0.3625, 0.575, 0.7875, 1.0, 1.0};
        const QStringList texts{"Hashing asset 1/4", "Hashing asset 2/4", "Hashing asset 3/4", "Hashing asset 4/4", "Complete"};
        for (int i = 0; i < hashing.size(); ++i) {
            QCOMPARE(hashing[i].text, texts[i]);
            QVERIFY2(sameFraction(hashing[i].fraction, fractions[i]), qPrintable(texts[i]));
        }
    }

    void cancellingEndsWithNothing_data()
    {
        QTest::addColumn<ScanMode>("mode");
        QTest::addColumn<QString>("cancelAt");
        QTest::addRow("mid-hash") << ScanMode::Exact << "Hashing asset 2/4";
        QTest::addRow("size pass") << ScanMode::Exact << "Grouping by size: 0/4";
        QTest::addRow("print pass") << ScanMode::Similar << "Analyzing visually: 1/4";
        QTest::addRow("grouping") << ScanMode::Similar << "Comparing images...";
    }
    void cancellingEndsWithNothing()
    {
        QFETCH(ScanMode, mode);
        QFETCH(QString, cancelAt);
        // The pairs a/b and c/d would each form a group if the scan ran to the end.
        auto library = std::make_shared<MemoryPhotoLibrary>(QList{
                levelAsset("a", 10), levelAsset("b", 10), levelAsset("c", 50), levelAsset("d", 50)});
        // Shared by the sink, which raises it on the row's text, and the cancel check handed to
        // the scanner, which reads it.
        std::atomic<bool> cancelled{false};
        QList<Report> reports;
        const ProgressSink sink = [&](double fraction, const QString &text) {
            // Any report after the flag is raised fails the row, so the scanner must check for
            // cancellation before it reports again.
            QVERIFY2(!cancelled, "reported after the cancellation");
            reports.append({fraction, text});
            if (text == cancelAt)
                cancelled = true;
        };
        const auto groups = PhotoLibraryScanner(mode, library, [&] { return cancelled.load(); }, levelPrints()).run({}, sink);
        QVERIFY(cancelled);
        QVERIFY(groups.isEmpty());
        // The last report is the one that triggered the cancel, with no later step and no
        // Complete.
        QCOMPARE(reports.last().text, cancelAt);
    }

    void similarPhotosGroupAroundTheirSeed()
    {
        // Levels against the threshold of 8: seed 0, edge 8, far 9, nosize 20 with no size, near
        // 27, two pairs whose distances are not numbers (254 and 253), and alone at 100.
        auto library = std::make_shared<MemoryPhotoLibrary>(QList{
                levelAsset("seed/1", 0, 111), levelAsset("edge/2", 8, 222), levelAsset("far/3", 9, 333),
                levelAsset("nosize/4", 20, std::nullopt), levelAsset("near/5", 27, 555), levelAsset("nan/6", 254),
                levelAsset("nan/7", 254), levelAsset("fail/8", 253), levelAsset("fail/9", 253),
                levelAsset("alone/10", 100)});
        Recorder r;
        const auto groups = PhotoLibraryScanner(ScanMode::Similar, library, {}, levelPrints()).run({}, r.sink());

        // 0 takes 8 (exactly at the threshold) but not 9, which finds no partner of its own;
        // distances that are not a number, or cannot be computed, never join.
        QCOMPARE(groups.size(), 2);
        QCOMPARE(members(groups[0]), (QStringList{"seed/1", "edge/2"}));
        QCOMPARE(groups[0].fileSize, 111); // the seed's size, not a mean
        QCOMPARE(members(groups[1]), (QStringList{"nosize/4", "near/5"}));
        QCOMPARE(groups[1].fileSize, 0); // a seed without a size
        for (const DuplicateGroup &g : groups) {
            QVERIFY(g.hash.startsWith("visual-"));
            // Each visual key is "visual-" followed by 36 characters that are upper case, and the
            // two groups' keys differ.
            QCOMPARE(g.hash.size(), 43);
            QCOMPARE(g.hash, g.hash.toUpper().replace("VISUAL-", "visual-"));
        }
        QVERIFY(groups[0].hash != groups[1].hash);
    }

    void similarProgress()
    {
        QList<MemoryPhotoAsset> assets;
        // Levels alternate between 0 and 100, sixty of each, so exactly two groups of 60 form.
        for (int i = 0; i < 120; ++i)
            assets.append(levelAsset(QStringLiteral("p/%1").arg(i), (i % 2) * 100));
        auto library = std::make_shared<MemoryPhotoLibrary>(assets);
        Recorder r;
        const auto groups = PhotoLibraryScanner(ScanMode::Similar, library, {}, levelPrints()).run({}, r.sink());
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].fileURLs.size(), 60);

        // Reports 2 to 121 are the print pass, one before each picture. Picture i reports i/120 at
        // 0.05 + 0.4 * i / 120, so picture 60 reports 0.25.
        const QList<Report> printing = r.reports.mid(2, 120);
        for (int i = 0; i < 120; ++i) {
            QCOMPARE(printing[i].text, QStringLiteral("Analyzing visually: %1/120").arg(i));
            QVERIFY(sameFraction(printing[i].fraction, i / 120.0 * 0.4 + 0.05));
        }
        // Seeds 0 and 1 take everything; later positions are no longer seeds and report nothing.
        const QList<Report> rest = r.reports.mid(122);
        // Comparing and grouping both report 0.5, then Complete follows; across the whole run,
        // fractions never decrease.
        QCOMPARE(rest.size(), 3);
        QCOMPARE(rest[0].text, QStringLiteral("Comparing images..."));
        QCOMPARE(rest[0].fraction, 0.5);
        QCOMPARE(rest[1].text, QStringLiteral("Grouping similar matches..."));
        QCOMPARE(rest[1].fraction, 0.5);
        QCOMPARE(rest[2].text, QStringLiteral("Complete"));
        for (int i = 1; i < r.reports.size(); ++i)
            QVERIFY(r.reports[i].fraction >= r.reports[i - 1].fraction);
    }

    void picturesThatCannotBePrintedAreLeftOut()
    {
        // The two cloud-only assets and a white one, which the stub cannot print, so no picture
        // gets a print.
        MemoryPhotoAsset cloud = levelAsset("cloud/1", 10);
        cloud.cloudOnly = true;
        MemoryPhotoAsset cloud2 = levelAsset("cloud/2", 10);
        cloud2.cloudOnly = true;
        auto library = std::make_shared<MemoryPhotoLibrary>(QList{cloud, levelAsset("white/3", 255), cloud2});
        // Captures standard output to check that the problem goes only to the ScanControl and
        // nothing is printed.
        fixtures::StdoutCapture out;
        Recorder r;
        Problems problems;
        qsizetype compared = -1;
        ScanControl control = problems.control();
        control.onCompared = [&](qsizetype images) { compared = images; };
        const auto groups = PhotoLibraryScanner(ScanMode::Similar, library, {}, levelPrints()).run({}, r.sink(), control);
        QVERIFY(groups.isEmpty());
        QCOMPARE(out.lines(), QStringList());
        // Only the white picture is reported as a problem; the cloud-only assets are skipped
        // without one.
        QCOMPARE(problems.seen, QStringList{"white.png: no print could be made of its picture"});
        QCOMPARE(compared, 0);
        // The print pass still counts all three assets. With nothing to compare, no "Grouping
        // similar matches..." step follows.
        QCOMPARE(r.texts(), (QStringList{"Requesting Photo Library Access...", "Fetching assets...",
                                         "Analyzing visually: 0/3", "Analyzing visually: 1/3", "Analyzing visually: 2/3",
                                         "Comparing images...", "Complete"}));
    }

    void groupKindsKeepTheirKeys()
    {
        // Two identical level-10 pictures group in both modes, so the two modes' keys and ids can
        // be compared.
        auto library = std::make_shared<MemoryPhotoLibrary>(QList{levelAsset("x/1", 10), levelAsset("x/2", 10)});
        const auto exact = PhotoLibraryScanner(ScanMode::Exact, library).run({}, [](double, const QString &) {});
        const auto similar = PhotoLibraryScanner(ScanMode::Similar, library, {}, levelPrints()).run({}, [](double, const QString &) {});
        QCOMPARE(exact.size(), 1);
        QCOMPARE(similar.size(), 1);
        QVERIFY(!exact[0].hash.contains('-'));
        QVERIFY(similar[0].hash.startsWith("visual-"));
        // The same pair gets different group ids in exact and similar mode.
        QVERIFY(exact[0].id != similar[0].id);
    }
};

QTEST_MAIN(PhotoLibraryScannerTest)
#include "tst_photolibraryscanner.moc"
