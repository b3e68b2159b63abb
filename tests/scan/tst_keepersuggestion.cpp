/*
 * Tests keeper suggestion. suggestKeeper picks one member of a duplicate group, either from ready
 * KeeperFacts or from URLs whose facts it reads itself, and says which rule decided. The rows of
 * rules_data show the order: damaged copies are passed over when some copy is undamaged, then most
 * pixels, a name without copy marks, oldest date, largest file, and shortest path, with the first
 * member winning a full tie. readKeeperFacts gathers pixels, shown dimensions, file size,
 * modification time, path length and decode damage from a file, or from a photo library for
 * library URLs. keeperReadFor decides whether headers alone suffice for a group, and
 * keeperReasonText gives each reason's display text.
 */
#include "scan/keepersuggestion.h"
#include "model/duplicategroup.h"
#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "photos/memoryphotolibrary.h"
#include "../image/imagefixtures.h"
#include "../support/fixtures.h"
#include "../image/imagefixtures.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Lets the enum values be stored in QTest data columns.
Q_DECLARE_METATYPE(KeeperReason)
Q_DECLARE_METATYPE(KeeperRead)

namespace {

// Builds facts for "/p/name". A negative ageDays leaves the date invalid, that is unknown;
// otherwise the date lies that many days before one fixed instant. The default path length counts
// "/p/" plus the name, so "a" gives 4 and "long/name" gives 12.
KeeperFacts facts(const QString &name, qint64 pixels, qint64 size, qint64 ageDays, qsizetype pathLength = -1)
{
    KeeperFacts f;
    f.url = QUrl::fromLocalFile(QStringLiteral("/p/") + name);
    f.pixels = pixels;
    f.fileSize = size;
    if (ageDays >= 0)
        f.modified = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC).addDays(-ageDays);
    f.pathLength = pathLength >= 0 ? pathLength : 3 + name.size();
    return f;
}

// A non-empty damage text marks the copy as damaged.
KeeperFacts damaged(KeeperFacts f)
{
    f.damage = QStringLiteral("Corrupt JPEG data: premature end of data segment");
    return f;
}

// Encodes the image in memory, in the given format, so tests can write real image files or feed
// bytes directly.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Sets both the access and the modification time to the given second. The call follows symlinks
// and returns true only on success.
bool setModified(const QByteArray &path, qint64 secondsSinceEpoch)
{
    const struct timespec times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    return ::utimensat(AT_FDCWD, path.constData(), times, 0) == 0;
}

} // namespace

class KeeperSuggestionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rules_data()
    {
        QTest::addColumn<QList<KeeperFacts>>("members");
        QTest::addColumn<int>("keep");
        QTest::addColumn<KeeperReason>("reason");

        // b has 400 pixels against a's 100, so resolution wins before age or size are looked at.
        QTest::addRow("most pixels wins over a larger, older file")
                << QList{facts("a", 100, 900, 30), facts("b", 400, 100, 1)} << 1 << KeeperReason::HighestResolution;
        // The default rules put the age before the size: a lossless re-export is larger than
        // its original, and newer.
        QTest::addRow("equal pixels: the oldest before the largest file")
                << QList{facts("a", 400, 100, 30), facts("b", 400, 300, 1), facts("c", 100, 900, 90)} << 0
                << KeeperReason::Oldest;
        // a and b have equal pixels and the same age of 3 days, so size picks b (300 bytes).
        QTest::addRow("equal pixels and age: the largest file")
                << QList{facts("a", 400, 100, 3), facts("b", 400, 300, 3), facts("c", 100, 900, 90)} << 1
                << KeeperReason::LargestFile;
        QTest::addRow("a name without copy marks before the age")
                << QList{facts("a (1)", 400, 100, 30), facts("a", 400, 100, 1)} << 1 << KeeperReason::NoCopyName;
        QTest::addRow("byte-identical copies: the oldest")
                << QList{facts("a", 400, 100, 1), facts("b", 400, 100, 20), facts("c", 400, 100, 5)} << 1
                << KeeperReason::Oldest;
        // Path lengths are 12 for "long/name" and 4 for "a".
        QTest::addRow("same age: the shortest path")
                << QList{facts("long/name", 400, 100, 3), facts("a", 400, 100, 3)} << 1 << KeeperReason::ShortestPath;
        // The first member wins a full tie, but the reason reported is the last rule,
        // ShortestPath.
        QTest::addRow("everything tied: the first member")
                << QList{facts("a", 400, 100, 3), facts("b", 400, 100, 3)} << 0 << KeeperReason::ShortestPath;
        // a is by far the oldest but has only 400 pixels. Only b and c (900 each) go on to the
        // later rules. They are the same age, so c's 60 bytes beat b's 50.
        QTest::addRow("a tie is broken among the tied only")
                << QList{facts("a", 400, 100, 99), facts("b", 900, 50, 1), facts("c", 900, 60, 1)} << 2
                << KeeperReason::LargestFile;
        // A pixel count of 0 means unknown, and it loses even with a 900-byte file.
        QTest::addRow("unknown pixels lose to known ones")
                << QList{facts("a", 0, 900, 99), facts("b", 4, 10, 1)} << 1 << KeeperReason::HighestResolution;
        QTest::addRow("unknown pixels everywhere: the next rule decides")
                << QList{facts("a", 0, 10, 1), facts("b", 0, 20, 1)} << 1 << KeeperReason::LargestFile;
        QTest::addRow("an unknown date loses to a known one")
                << QList{facts("a", 4, 10, -1), facts("b", 4, 10, 1)} << 1 << KeeperReason::Oldest;
        // A lone member is kept with reason HighestResolution even when its size and date are
        // unknown.
        QTest::addRow("one member") << QList{facts("a", 0, -1, -1)} << 0 << KeeperReason::HighestResolution;
        QTest::addRow("a damaged copy is not kept, however large")
                << QList{damaged(facts("a", 900, 900, 30)), facts("b", 100, 100, 1)} << 1 << KeeperReason::OnlyUndamaged;
        // With two undamaged copies, the reason is the rule that separated them: c's 400 pixels
        // beat b's 100.
        QTest::addRow("the rules decide among the undamaged copies")
                << QList{damaged(facts("a", 900, 900, 30)), facts("b", 100, 500, 1), facts("c", 400, 100, 1)} << 2
                << KeeperReason::HighestResolution;
        QTest::addRow("every copy damaged: the rules decide among them all")
                << QList{damaged(facts("a", 100, 900, 30)), damaged(facts("b", 400, 100, 1))} << 1
                << KeeperReason::HighestResolution;
        // A single damaged member is still kept. Its reason is HighestResolution, not
        // OnlyUndamaged.
        QTest::addRow("one damaged member alone") << QList{damaged(facts("a", 10, 10, 1))} << 0
                                                  << KeeperReason::HighestResolution;
    }
    void rules()
    {
        QFETCH(QList<KeeperFacts>, members);
        QFETCH(int, keep);
        QFETCH(KeeperReason, reason);
        const KeeperSuggestion suggestion = suggestKeeper(members);
        QCOMPARE(suggestion.keep, members.at(keep).url);
        QCOMPARE(suggestion.reason, reason);
    }

    // An empty list suggests no keeper and gives an empty URL.
    void noMembers() { QCOMPARE(suggestKeeper(QList<KeeperFacts>{}).keep, QUrl()); }

    void reasonTexts_data()
    {
        QTest::addColumn<KeeperReason>("reason");
        QTest::addColumn<QString>("text");
        QTest::addRow("pixels") << KeeperReason::HighestResolution << "Highest resolution";
        QTest::addRow("size") << KeeperReason::LargestFile << "Largest file";
        QTest::addRow("date") << KeeperReason::Oldest << "Oldest";
        QTest::addRow("path") << KeeperReason::ShortestPath << "Shortest path";
        QTest::addRow("name") << KeeperReason::NoCopyName << "Name without copy marks";
        QTest::addRow("undamaged") << KeeperReason::OnlyUndamaged << "Only undamaged copy";
    }
    void reasonTexts()
    {
        QFETCH(KeeperReason, reason);
        QFETCH(QString, text);
        QCOMPARE(keeperReasonText(reason), text);
    }

    // Facts come from the file system and the header; a JPEG with an EXIF turn has the same
    // pixel count either way, and a name that is not UTF-8 is still read.
    void fileFacts()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray root = QFile::encodeName(dir.path());
        // A 40×30 image, so 1200 pixels.
        const QByteArray png = encoded(QImage(40, 30, QImage::Format_RGB32), "PNG");
        QVERIFY(fixtures::writeFile(dir.path(), "small.png", png));
        QVERIFY(fixtures::writeFile(dir.path(), "notes.png", "not an image at all"));
        const QByteArray oddName = root + "/caf\xe9.png";
        {
            // The file is created through open() with the raw byte name, so that its name on disk
            // keeps a byte that is not valid UTF-8.
            const int fd = ::open(oddName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, png.constData(), size_t(png.size())), ssize_t(png.size()));
            ::close(fd);
        }
        QVERIFY(setModified(root + "/small.png", 1'600'000'000));

        // Path length is counted in bytes: the root plus "/small.png", which is 10 bytes. For the
        // odd name, the single 0xe9 byte counts once.
        const KeeperFacts small = readKeeperFacts(fileUrlFromPath(root + "/small.png"), nullptr);
        QCOMPARE(small.pixels, 1200);
        QCOMPARE(small.fileSize, png.size());
        QCOMPARE(small.modified, QDateTime::fromSecsSinceEpoch(1'600'000'000));
        QCOMPARE(small.pathLength, root.size() + 10);

        const KeeperFacts odd = readKeeperFacts(fileUrlFromPath(oddName), nullptr);
        QCOMPARE(odd.pixels, 1200);
        QCOMPARE(odd.pathLength, oddName.size());

        // Contents that are not an image give 0 pixels, while the size is still the file's 19
        // bytes.
        const KeeperFacts notes = readKeeperFacts(QUrl::fromLocalFile(dir.filePath("notes.png")), nullptr);
        QCOMPARE(notes.pixels, 0);
        QCOMPARE(notes.fileSize, 19);

        // A missing file gives 0 pixels, a size of -1 and an invalid date.
        const KeeperFacts gone = readKeeperFacts(QUrl::fromLocalFile(dir.filePath("gone.png")), nullptr);
        QCOMPARE(gone.pixels, 0);
        QCOMPARE(gone.fileSize, -1);
        QVERIFY(!gone.modified.isValid());
    }

    // The dimensions the cards show are those of the picture as shown: an EXIF turn by a
    // quarter swaps width and height, a half turn does not; what is no picture has none.
    void dimensions_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("dimensions");
        const QByteArray jpeg = encoded(QImage(40, 30, QImage::Format_RGB32), "JPEG");
        QTest::addRow("png") << encoded(QImage(40, 30, QImage::Format_RGB32), "PNG") << QSize(40, 30);
        QTest::addRow("jpeg upright") << imagefixtures::withExifOrientation(jpeg, 1) << QSize(40, 30);
        QTest::addRow("jpeg turned a quarter") << imagefixtures::withExifOrientation(jpeg, 6) << QSize(30, 40);
        QTest::addRow("jpeg turned a quarter back") << imagefixtures::withExifOrientation(jpeg, 8) << QSize(30, 40);
        QTest::addRow("jpeg upside down") << imagefixtures::withExifOrientation(jpeg, 3) << QSize(40, 30);
        QTest::addRow("not a picture") << QByteArray("just text") << QSize();
    }

    void dimensions()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, dimensions);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "picture", bytes));
        const KeeperFacts facts = readKeeperFacts(QUrl::fromLocalFile(dir.filePath("picture")), nullptr);
        QCOMPARE(facts.dimensions, dimensions);
        // The pixel count is width × max(0, height). For the "not a picture" row, QSize() is -1 ×
        // -1, which gives -1 × 0 = 0.
        QCOMPARE(facts.pixels, qint64(dimensions.width()) * qMax(0, dimensions.height()));
    }

    // A real pair on disk: the larger picture wins although its file is smaller and newer.
    void filesOnDisk()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The 20×20 noisy image (400 pixels) compresses poorly, while the 64×64 flat image (4096
        // pixels) compresses well. The noisy file is also made the older of the two, so only
        // resolution can favour the flat one.
        QImage noisy(20, 20, QImage::Format_RGB32);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                noisy.setPixel(x, y, qRgb(x * 13 % 256, y * 29 % 256, (x * y) % 256));
        QVERIFY(fixtures::writeFile(dir.path(), "a/noisy.png", encoded(noisy, "PNG")));
        QVERIFY(fixtures::writeFile(dir.path(), "b/flat.png", encoded(QImage(64, 64, QImage::Format_RGB32), "PNG")));
        QVERIFY(setModified(QFile::encodeName(dir.filePath("a/noisy.png")), 1'000'000'000));
        const QList<QUrl> members{QUrl::fromLocalFile(dir.filePath("a/noisy.png")), QUrl::fromLocalFile(dir.filePath("b/flat.png"))};
        const KeeperSuggestion suggestion = suggestKeeper(members, nullptr);
        QCOMPARE(suggestion.keep, members.at(1));
        QCOMPARE(suggestion.reason, KeeperReason::HighestResolution);
    }

    // An unfinished copy of a photo (a range of it lost to zeros), larger than the intact copy
    // beside it: read through, it is known as damaged and the intact copy is kept. Its header
    // alone says nothing of it, which is why look-alike groups are read through.
    void damagedCopyOnDisk()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QImage photo = imagefixtures::scene(11, QSize(640, 480));
        QByteArray large = imagefixtures::encode(photo, "jpeg", 92);
        // Zeroes a tenth of the bytes, starting two fifths of the way in, without changing the
        // file size. For a 10000-byte file, bytes 4000 to 4999 become zero, and the header at the
        // start stays intact.
        large.replace(large.size() * 2 / 5, large.size() / 10, QByteArray(large.size() / 10, '\0'));
        QVERIFY(fixtures::writeFile(dir.path(), "unfinished.jpg", large));
        // The intact copy is half the size on each side at a lower quality, so it has fewer
        // pixels. It can win only because the larger copy is damaged.
        QVERIFY(fixtures::writeFile(dir.path(), "intact.jpg", imagefixtures::encode(photo.scaled(320, 240), "jpeg", 80)));
        const QList<QUrl> members{QUrl::fromLocalFile(dir.filePath("unfinished.jpg")),
                                  QUrl::fromLocalFile(dir.filePath("intact.jpg"))};

        // Reading headers only still reports the full 640×480 and no damage.
        const KeeperFacts headers = readKeeperFacts(members.at(0), nullptr, KeeperRead::Headers);
        QCOMPARE(headers.pixels, 640 * 480);
        QVERIFY(headers.damage.isEmpty());

        // Reading the whole picture keeps the pixel count and adds the decoder's damage text.
        const KeeperFacts read = readKeeperFacts(members.at(0), nullptr, KeeperRead::Pictures);
        QCOMPARE(read.pixels, 640 * 480);
        QVERIFY2(read.damage.startsWith(QLatin1String("Corrupt JPEG data")), qPrintable(read.damage));
        QVERIFY(readKeeperFacts(members.at(1), nullptr, KeeperRead::Pictures).damage.isEmpty());

        const KeeperSuggestion suggestion = suggestKeeper(members, nullptr, KeeperRead::Pictures);
        QCOMPARE(suggestion.keep, members.at(1));
        QCOMPARE(suggestion.reason, KeeperReason::OnlyUndamaged);
    }

    // Byte-identical copies share whatever a decode would find; look-alikes are read through.
    void howMuchIsRead_data()
    {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<KeeperRead>("read");
        // Sixty-four lowercase hex characters mark an exact-content group, whose byte-identical
        // copies need only their headers read.
        QTest::addRow("exact group") << QString(64, QLatin1Char('a')) << KeeperRead::Headers;
        QTest::addRow("exact group, another digest")
                << QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef") << KeeperRead::Headers;
        QTest::addRow("folder look-alikes") << QStringLiteral("SIMILAR-8D5B2A34-9F0C-4C47-8A51-0D5F7F1C2B3A")
                                            << KeeperRead::Pictures;
        QTest::addRow("library look-alikes") << QStringLiteral("visual-8D5B2A34-9F0C-4C47-8A51-0D5F7F1C2B3A")
                                             << KeeperRead::Pictures;
        // The right length but non-hex characters is not taken as a digest, so the pictures are
        // read.
        QTest::addRow("64 characters that are not a digest") << QString(64, QLatin1Char('G')) << KeeperRead::Pictures;
    }
    void howMuchIsRead()
    {
        QFETCH(QString, hash);
        QFETCH(KeeperRead, read);
        // Every row uses the same size and no members, so only the hash decides.
        QCOMPARE(keeperReadFor(DuplicateGroup::make(hash, 1, {})), read);
    }

    // Library members are judged by the library's stored dimensions, size and date.
    void libraryFacts()
    {
        MemoryPhotoLibrary library;
        MemoryPhotoAsset wide = MemoryPhotoAsset::fromImage(QStringLiteral("A/L0/001"), QImage(8, 8, QImage::Format_RGB32));
        // The stored size of 4000×3000 is used rather than the 8×8 image data, which gives
        // 12,000,000 pixels.
        wide.pixelSize = QSize(4000, 3000);
        wide.creationDate = QDateTime::fromSecsSinceEpoch(2'000'000'000);
        MemoryPhotoAsset narrow = MemoryPhotoAsset::fromImage(QStringLiteral("B/L0/002"), QImage(8, 8, QImage::Format_RGB32));
        narrow.pixelSize = QSize(400, 300);
        // narrow is older and claims a far larger file, but with 120,000 pixels it loses on
        // resolution.
        narrow.reportedFileSize = 99'000'000;
        narrow.creationDate = QDateTime::fromSecsSinceEpoch(1'000'000'000);
        library.addAsset(wide);
        library.addAsset(narrow);

        const QUrl wideUrl = buildPhotoURL(QStringLiteral("A/L0/001"));
        const KeeperFacts f = readKeeperFacts(wideUrl, &library);
        QCOMPARE(f.pixels, 12'000'000);
        QCOMPARE(f.dimensions, QSize(4000, 3000));
        QCOMPARE(f.modified, QDateTime::fromSecsSinceEpoch(2'000'000'000));
        // wide has no reported file size, yet its fact is still positive.
        QVERIFY(f.fileSize > 0);

        // The "gone" URL has no asset in the library, and it is not kept.
        const QList<QUrl> members{buildPhotoURL(QStringLiteral("B/L0/002")), wideUrl, buildPhotoURL(QStringLiteral("gone"))};
        const KeeperSuggestion suggestion = suggestKeeper(members, &library);
        QCOMPARE(suggestion.keep, wideUrl);
        QCOMPARE(suggestion.reason, KeeperReason::HighestResolution);
    }
};

QTEST_GUILESS_MAIN(KeeperSuggestionTest)
#include "tst_keepersuggestion.moc"
