/*
 * Tests that ExifDate::read finds the date a picture was taken in EXIF data inside JPEG, PNG and
 * WebP files and in bare TIFF bytes, and that it yields no valid date for other tags, an all-zero
 * date, cut-off data or bytes that are not an image. The anonymous helpers build a minimal TIFF
 * directory chain and splice it into a container, mostly into images Qt has just encoded. Each
 * resulting byte array is read back through a QBuffer. The last test checks that readKeeperFacts
 * returns the date together with the pixel count and path from one file.
 */
#include "image/exifdate.h"
#include "scan/keepersuggestion.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// A TIFF-structured EXIF block: IFD0 with a pointer to the EXIF directory, which holds
// `tag` = `date`.
QByteArray tiffBlock(const QByteArray &date, bool bigEndian, quint16 tag = 0x9003)
{
    QByteArray out;
    // Both writers follow `bigEndian`, so the offsets below are the same in either byte order.
    const auto u16 = [&](quint16 v) {
        uchar b[2];
        bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        out.append(reinterpret_cast<const char *>(b), 2);
    };
    const auto u32 = [&](quint32 v) {
        uchar b[4];
        bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        out.append(reinterpret_cast<const char *>(b), 4);
    };
    // The TIFF header: the byte-order mark, then 42 written in that order.
    out.append(bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4));
    u32(8);           // IFD0 at 8
    u16(1);           // one entry
    u16(0x8769);      // ExifIFD pointer
    u16(4);           // LONG
    u32(1);
    u32(26);          // EXIF IFD right after IFD0 (8 + 2 + 12 + 4)
    u32(0);           // no next IFD
    u16(1);           // EXIF IFD: one entry
    u16(tag);
    u16(2);           // ASCII
    // The count includes the terminating NUL appended below, e.g. 19 date characters give 20.
    u32(quint32(date.size() + 1));
    u32(44);          // the text after this directory (26 + 2 + 12 + 4)
    u32(0);
    out.append(date);
    out.append('\0');
    return out;
}

QByteArray jpegWith(const QByteArray &tiff)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    // An APP1 payload opens with "Exif" and two NUL bytes before the TIFF data.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The big-endian segment length counts its own two bytes but not the FF E1 marker: a 50-byte
    // TIFF block gives a 56-byte payload and a length of 58.
    segment.append(char((payload.size() + 2) >> 8));
    segment.append(char((payload.size() + 2) & 0xFF));
    segment.append(payload);
    // The segment goes straight after the two-byte start-of-image marker.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray pngWith(const QByteArray &tiff)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // After the signature and IHDR (8 + 4 + 4 + 13 + 4 bytes).
    QByteArray chunk(4, '\0');
    // The big-endian length covers only the TIFF data; the four zero bytes appended after it sit
    // where the chunk's CRC goes.
    qToBigEndian(quint32(tiff.size()), reinterpret_cast<uchar *>(chunk.data()));
    chunk += "eXIf" + tiff + QByteArray(4, '\0');
    return png.left(33) + chunk + png.mid(33);
}

QByteArray webpWith(const QByteArray &tiff)
{
    QByteArray chunk("VP8X", 4);
    chunk += QByteArray("\x0a\0\0\0", 4) + QByteArray(10, '\0'); // 10 bytes of flags and size
    QByteArray exif("EXIF", 4);
    QByteArray length(4, '\0');
    // The little-endian chunk size leaves out the pad byte added below for odd sizes.
    qToLittleEndian(quint32(tiff.size()), reinterpret_cast<uchar *>(length.data()));
    exif += length + tiff;
    if (tiff.size() % 2)
        exif += '\0';
    const QByteArray body = "WEBP" + chunk + exif;
    QByteArray riff(4, '\0');
    // The RIFF size counts everything after the size field, starting at "WEBP".
    qToLittleEndian(quint32(body.size()), reinterpret_cast<uchar *>(riff.data()));
    return "RIFF" + riff + body;
}

} // namespace

class ExifDateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime taken(QDate(2019, 7, 14), QTime(16, 5, 30));
        const QByteArray date = "2019:07:14 16:05:30";
        QTest::addRow("JPEG, little-endian") << jpegWith(tiffBlock(date, false)) << taken;
        QTest::addRow("JPEG, big-endian") << jpegWith(tiffBlock(date, true)) << taken;
        QTest::addRow("JPEG, digitized only") << jpegWith(tiffBlock(date, false, 0x9004)) << taken;
        QTest::addRow("JPEG, another tag only") << jpegWith(tiffBlock(date, false, 0x9005)) << QDateTime();
        QTest::addRow("JPEG, a camera without a clock") << jpegWith(tiffBlock("0000:00:00 00:00:00", false)) << QDateTime();
        QTest::addRow("PNG") << pngWith(tiffBlock(date, true)) << taken;
        QTest::addRow("WebP") << webpWith(tiffBlock(date, false)) << taken;
        QTest::addRow("TIFF") << tiffBlock(date, false) << taken;
        // An empty TIFF block still adds 10 bytes at offset 2 (marker 2, length 2, "Exif\0\0" 6),
        // so removing them leaves a plain JPEG.
        QTest::addRow("JPEG without EXIF") << jpegWith(QByteArray()).remove(2, 10) << QDateTime();
        // 40 bytes keep 12 of JPEG and segment headers and 28 of TIFF, which stops right after the
        // EXIF directory's entry count.
        QTest::addRow("cut short") << jpegWith(tiffBlock(date, false)).left(40) << QDateTime();
        // Thirty TIFF bytes keep IFD0 and the EXIF directory's count and tag, but the entry's
        // value offset 44 lies past the end.
        QTest::addRow("an offset past the end") << jpegWith(tiffBlock(date, false).left(30)) << QDateTime();
        QTest::addRow("not an image") << QByteArray("hello") << QDateTime();
    }

    void read()
    {
        QFETCH(QByteArray, file);
        QFETCH(QDateTime, expected);
        QBuffer buffer(&file);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const std::optional<QDateTime> date = ExifDate::read(&buffer);
        // value_or lets an absent result and an invalid date both compare equal to an empty
        // QDateTime.
        QCOMPARE(date.value_or(QDateTime()), expected);
    }

    // The keep rules read the date with the header: both come from one reading of the file.
    void keeperFactsCarryTheDateTaken()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath("a.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(jpegWith(tiffBlock("2019:07:14 16:05:30", false))) > 0);
        file.close();
        const KeeperFacts facts = readKeeperFacts(QUrl::fromLocalFile(file.fileName()), nullptr);
        QCOMPARE(facts.taken, QDateTime(QDate(2019, 7, 14), QTime(16, 5, 30)));
        // jpegWith always encodes a 16 × 16 image.
        QCOMPARE(facts.pixels, 16 * 16);
        QCOMPARE(facts.path, QFile::encodeName(file.fileName()));
    }
};

QTEST_GUILESS_MAIN(ExifDateTest)
#include "tst_exifdate.moc"
