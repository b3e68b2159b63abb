/*
 * Checks the text that AppViewModel::getFileMetadata builds, one "Key: value" line each. Real
 * files in a temporary folder give Name, Path, an optional Created line and Size. Assets from an
 * in-memory library give Name, Created, Dimensions and Size, or a fixed label when the URL or
 * asset cannot be resolved. Dates and sizes follow the given locale, and initTestCase pins the
 * time zone and default locale so the expected strings stay fixed.
 */
#include "appviewmodel.h"
#include "store/itemsummary.h"
#include "store/itemstores.h"
#include "model/localpath.h"
#include "photos/memoryphotolibrary.h"
#include "../support/fixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {

// A library whose "video/" assets have no photo resource at all.
class VideoLibrary : public MemoryPhotoLibrary
{
public:
    QList<PhotoAssetResource> resources(const PhotoAsset &asset) const override
    {
        QList<PhotoAssetResource> all = MemoryPhotoLibrary::resources(asset);
        // Only the Photo entries of "video/" assets are removed; their Video resource and every
        // other asset's resources stay as the base class returns them.
        if (asset.localIdentifier.startsWith("video/"))
            all.removeIf([](const PhotoAssetResource &r) { return r.type == PhotoAssetResource::Type::Photo; });
        return all;
    }
};

MemoryPhotoAsset libraryAsset(const QString &id)
{
    MemoryPhotoAsset a;
    a.localIdentifier = id;
    // 2,500,000 bytes, which the "full" row expects to read as "2.5 MB", so sizes use decimal
    // units with one decimal.
    a.data = QByteArray(2'500'000, 'j');
    a.originalFilename = "IMG_0001.HEIC";
    a.pixelSize = QSize(4032, 3024);
    a.creationDate = QDateTime(QDate(2024, 3, 5), QTime(15, 7), Qt::UTC);
    return a;
}

} // namespace

class FileMetadataTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // UTC and American English make the date and size strings in the rows below the same on
        // any machine.
        qputenv("TZ", "UTC");
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void formatsFollowTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("size");
        QTest::addRow("American English") << QLocale(QLocale::English, QLocale::UnitedStates) << "Mar 5, 2024 3:07 PM" << "2.5 MB";
        QTest::addRow("German") << QLocale(QLocale::German, QLocale::Germany) << "5. März 2024 15:07" << "2,5 MB";
    }
    void formatsFollowTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, date);
        QFETCH(QString, size);
        QCOMPARE(formatMetadataDate(QDateTime(QDate(2024, 3, 5), QTime(15, 7), Qt::UTC), locale), date);
        QCOMPARE(formatMetadataSize(2'500'000, locale), size);
        // 1000 bytes in the C locale is "1.0 kB", so the unit step is 1000 and the one decimal is
        // kept even when it is zero.
        QCOMPARE(formatMetadataSize(1000, QLocale::c()), QStringLiteral("1.0 kB"));
    }

    void fileSummaries()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "empty one.jpg", ""));
        QVERIFY(fixtures::writeFile(dir.path(), "photo.jpg", QByteArray(1500, 'p')));
        AppViewModel vm;

        const QString empty = dir.path() + "/empty one.jpg";
        const QStringList lines = vm.getFileMetadata(QUrl::fromLocalFile(empty)).split('\n');
        QCOMPARE(lines.value(0), "Name: empty one.jpg");
        QCOMPARE(lines.value(1), "Path: " + empty);
        QCOMPARE(lines.last(), QStringLiteral("Size: 0 bytes")); // a zero-byte file still has a size
        QVERIFY(lines.size() == 3 || lines.size() == 4);
        if (lines.size() == 4) // where the file system records creation times
            QVERIFY(lines[2].startsWith("Created: "));

        // 1500 bytes gives "1.5 kB", and Size is the last line.
        QVERIFY(vm.getFileMetadata(QUrl::fromLocalFile(dir.path() + "/photo.jpg")).endsWith("\nSize: 1.5 kB"));

        const QString gone = dir.path() + "/gone.jpg";
        // A file that does not exist yields only its Path line, with no name, date or size.
        QCOMPARE(vm.getFileMetadata(QUrl::fromLocalFile(gone)), "Path: " + gone);

        // A name that is not UTF-8 is found by its raw bytes (and shown with U+FFFD).
        const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9.jpg";
        QVERIFY(QFile::rename(dir.path() + "/photo.jpg", dir.path() + "/x.jpg"));
        // The last rename uses the raw bytes, so the name on disk holds the byte that is not valid
        // UTF-8.
        QCOMPARE(::rename(QFile::encodeName(dir.path() + "/x.jpg").constData(), raw.constData()), 0);
        // The URL is built from the raw bytes, so the lookup reaches the renamed file rather than
        // a decoded name.
        const QString summary = vm.getFileMetadata(fileUrlFromPath(raw));
        ::unlink(raw.constData()); // QTemporaryDir cannot remove it
        QVERIFY2(summary.startsWith(QStringLiteral("Name: caf\ufffd.jpg\n")) && summary.endsWith("\nSize: 1.5 kB"), qPrintable(summary));
    }

    void assetSummaries_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("summary");
        QTest::addRow("full") << QUrl("photos://asset?id=A/L0/001")
                              << "Name: IMG_0001.HEIC\nCreated: Mar 5, 2024 3:07 PM\nDimensions: 4032 x 3024\nSize: 2.5 MB";
        // Without a usable id (missing, empty, or no query at all) the summary is only the generic
        // label.
        QTest::addRow("no id") << QUrl("photos://asset?other=1") << "Photo Asset";
        QTest::addRow("empty id") << QUrl("photos://asset?id=") << "Photo Asset";
        QTest::addRow("no query") << QUrl("photos://asset") << "Photo Asset";
        QTest::addRow("deleted meanwhile") << QUrl("photos://asset?id=gone/L0/001") << "Unknown Asset";
        // With no photo resource the name falls back to the label and no Size line appears, but
        // the dimensions still come from the asset; there is no Created line because this asset
        // has no creation date.
        QTest::addRow("no photo resource") << QUrl("photos://asset?id=video/L0/001") << "Name: Photo Asset\nDimensions: 10 x 20";
        // A reported size of zero and an unknown size both drop the Size line, unlike a zero-byte
        // file on disk, which still shows "0 bytes".
        QTest::addRow("size zero") << QUrl("photos://asset?id=zero/L0/001") << "Name: zero.png\nDimensions: 1 x 1";
        QTest::addRow("size unknown") << QUrl("photos://asset?id=unknown/L0/001") << "Name: unknown.png\nDimensions: 1 x 1";
        // Only the "photos" scheme is looked up as an asset; anything else is handled as a file
        // and, having no local path, leaves an empty Path line.
        QTest::addRow("other scheme is a file") << QUrl("photo://asset?id=A/L0/001") << "Path: ";
    }
    void assetSummaries()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, summary);
        auto library = std::make_shared<VideoLibrary>();
        library->addAsset(libraryAsset("A/L0/001"));
        MemoryPhotoAsset video;
        video.localIdentifier = "video/L0/001";
        video.pixelSize = QSize(10, 20);
        video.extraResources = {PhotoAssetResource{PhotoAssetResource::Type::Video, "clip.mov", 99}};
        library->addAsset(video);
        MemoryPhotoAsset zero = libraryAsset("zero/L0/001");
        zero.creationDate = {};
        zero.originalFilename = "zero.png";
        zero.pixelSize = QSize(1, 1);
        zero.reportedFileSize = 0;
        library->addAsset(zero);
        // Copied from zero, so it keeps the cleared date, the 1 x 1 size and the zero reported
        // size; only the id, name and unknown-size flag differ.
        MemoryPhotoAsset unknown = zero;
        unknown.localIdentifier = "unknown/L0/001";
        unknown.originalFilename = "unknown.png";
        unknown.fileSizeUnknown = true;
        library->addAsset(unknown);
        AppViewModel vm;
        // The library is attached after construction, and getFileMetadata resolves asset ids
        // through it.
        vm.itemStores()->setLibrary(library);
        QCOMPARE(vm.getFileMetadata(url), summary);
    }
};

QTEST_MAIN(FileMetadataTest)
#include "tst_filemetadata.moc"
