#include "image/imagedecoder.h"
#include "imagefixtures.h"

#include "image/imageformat.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include "../support/fixtures.h"
#include "../support/longpaths.h"

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace imagefixtures;

class ImageDecoderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesEveryFormat_data();
    void decodesEveryFormat();
    void appliesExifOrientation_data();
    void appliesExifOrientation();
    void decodesToTheEncodedPixels_data();
    void decodesToTheEncodedPixels();
    void decodesAtReducedSize_data();
    void decodesAtReducedSize();
    void heicThumbnailUsedOnlyWhenLargeEnough();
    void readersOutsideTheDecoderReadHeic();
    void refusesBrokenFiles_data();
    void refusesBrokenFiles();
    void refusesTruncatedFiles_data();
    void refusesTruncatedFiles();
    void refusesTruncatedHeic_data();
    void refusesTruncatedHeic();
    void otherFormatsAreNeverDecoded_data();
    void otherFormatsAreNeverDecoded();
    void refusesFilesAboveTheSizeCap_data();
    void refusesFilesAboveTheSizeCap();
    void readsStreamsOnlyUpToTheCap();
    void jpegCheckReadsOnlyWhatItNeeds_data();
    void jpegCheckReadsOnlyWhatItNeeds();
    void opensOnlyRegularFilesByRawName();

private:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const bool written = fixtures::writeFile(m_dir.path(), name, bytes);
        if (!written)
            qWarning("could not write %s", qPrintable(name));
        return m_dir.filePath(name);
    }

    QTemporaryDir m_dir;
    QImage m_scene;
};

void ImageDecoderTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_scene = scene(7, QSize(240, 160));
}

// The colour at the centre of a decoded image, to see that real pixels came out.
static bool sameColour(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
            && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

void ImageDecoderTest::decodesEveryFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    const QImage flat = [] {
        QImage image(240, 160, QImage::Format_RGB32);
        image.fill(QColor(200, 80, 40));
        return image;
    }();
    QTest::addRow("jpeg") << "a.jpg" << encode(flat, "jpeg", 90);
    QTest::addRow("png") << "a.png" << encode(flat, "png");
    QTest::addRow("gif") << "a.gif" << flatGif(flat.size(), QColor(200, 80, 40));
    QTest::addRow("bmp") << "a.bmp" << encode(flat, "bmp");
    QTest::addRow("tiff") << "a.tiff" << encode(flat, "tiff");
    QTest::addRow("webp") << "a.webp" << encode(flat, "webp", 90);
    QTest::addRow("heic") << "a.heic" << encodeHeic(flat);
    QTest::addRow("jpeg with a video after its end") << "motion.jpg" << encode(flat, "jpeg", 90) + QByteArray(300000, '\x5a');
    QTest::addRow("png named .jpg") << "png.jpg" << encode(flat, "png");
    QTest::addRow("heic named .png") << "heic.png" << encodeHeic(flat);
    QTest::addRow("heic without extension") << "heic" << encodeHeic(flat);
}

void ImageDecoderTest::decodesEveryFormat()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QVERIFY(!bytes.isEmpty());
    const QImage image = ImageDecoder::decode(write(name, bytes));
    QCOMPARE(image.size(), QSize(240, 160));
    QVERIFY2(sameColour(image.pixel(120, 80), qRgb(200, 80, 40), 12), qPrintable(QColor(image.pixel(120, 80)).name()));
}

void ImageDecoderTest::appliesExifOrientation_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("maxSize");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<QPoint>("redCorner"); // where the stored image's top-left corner ends up
    QTest::addRow("upright") << 1 << QSize() << QSize(240, 160) << QPoint(0, 0);
    QTest::addRow("rotate 90 clockwise") << 6 << QSize() << QSize(160, 240) << QPoint(159, 0);
    QTest::addRow("rotate 180") << 3 << QSize() << QSize(240, 160) << QPoint(239, 159);
    QTest::addRow("rotate 270 clockwise") << 8 << QSize() << QSize(160, 240) << QPoint(0, 239);
    QTest::addRow("mirrored") << 2 << QSize() << QSize(240, 160) << QPoint(239, 0);
    QTest::addRow("rotated, bounded as shown") << 6 << QSize(80, 120) << QSize(80, 120) << QPoint(79, 0);
}

void ImageDecoderTest::appliesExifOrientation()
{
    QFETCH(int, orientation);
    QFETCH(QSize, maxSize);
    QFETCH(QSize, expectedSize);
    QFETCH(QPoint, redCorner);
    QImage stored(240, 160, QImage::Format_RGB32);
    stored.fill(Qt::white);
    QPainter(&stored).fillRect(0, 0, 40, 40, Qt::red);
    const QByteArray jpeg = withExifOrientation(encode(stored, "jpeg", 95), quint16(orientation));

    const QImage image = ImageDecoder::decode(write(QStringLiteral("exif%1.jpg").arg(orientation), jpeg), maxSize);
    QCOMPARE(image.size(), expectedSize);
    const QPoint inset((redCorner.x() ? -3 : 3), (redCorner.y() ? -3 : 3));
    QVERIFY(sameColour(image.pixel(redCorner + inset), qRgb(255, 0, 0), 40));
}

// Mean absolute difference per channel between two images of one size, compared as RGB.
static double meanDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

void ImageDecoderTest::decodesToTheEncodedPixels_data()
{
    // A picture with structure, so that a shifted, cropped, flipped, squeezed or recoloured
    // decode (a wrong plane stride, a thumbnail of another shape, limited-range colour taken
    // as full range) shows up, where a flat colour would hide it.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("maxSize");
    QTest::addColumn<double>("tolerance"); // mean difference per channel, in levels
    const QImage source = scene(11, QSize(480, 320));
    QTest::addRow("png") << encode(source, "png") << QSize() << 0.01;
    QTest::addRow("jpeg") << encode(source, "jpeg", 95) << QSize() << 2.0;
    QTest::addRow("jpeg at reduced size") << encode(source, "jpeg", 95) << QSize(120, 120) << 3.0;
    QTest::addRow("webp") << encode(source, "webp", 95) << QSize() << 2.0;
    QTest::addRow("heic") << encodeHeic(source, 0, 90) << QSize() << 2.0;
    QTest::addRow("heic at reduced size") << encodeHeic(source, 0, 90) << QSize(200, 200) << 3.0;
    QTest::addRow("heic from its thumbnail") << encodeHeic(source, 240, 90) << QSize(120, 120) << 3.0;
}

void ImageDecoderTest::decodesToTheEncodedPixels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, maxSize);
    QFETCH(double, tolerance);
    QVERIFY(!bytes.isEmpty());
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const QImage decoded = ImageDecoder::decode(&buffer, maxSize);
    const QImage source = scene(11, QSize(480, 320));
    const QSize expected = maxSize.isValid() ? source.size().scaled(maxSize, Qt::KeepAspectRatio) : source.size();
    QCOMPARE(decoded.size(), expected);
    const QImage reference = source.scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double difference = meanDifference(decoded, reference);
    QVERIFY2(difference <= tolerance, qPrintable(QString::number(difference)));
}

void ImageDecoderTest::decodesAtReducedSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("maxSize");
    QTest::addColumn<QSize>("expectedSize");
    const QImage big = scene(3, QSize(1200, 800));
    const QByteArray jpeg = encode(big, "jpeg", 85);
    QTest::addRow("jpeg, DCT-scaled then fitted") << "big.jpg" << jpeg << QSize(256, 256) << QSize(256, 170);
    QTest::addRow("jpeg, box wider than tall") << "big2.jpg" << jpeg << QSize(600, 100) << QSize(150, 100);
    QTest::addRow("jpeg, box larger than image") << "big3.jpg" << jpeg << QSize(4000, 4000) << QSize(1200, 800);
    QTest::addRow("png") << "big.png" << encode(big, "png") << QSize(300, 300) << QSize(300, 200);
    QTest::addRow("webp") << "big.webp" << encode(big, "webp", 80) << QSize(300, 300) << QSize(300, 200);
    QTest::addRow("heic without thumbnail") << "big.heic" << encodeHeic(big) << QSize(300, 300) << QSize(300, 200);
}

void ImageDecoderTest::decodesAtReducedSize()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, maxSize);
    QFETCH(QSize, expectedSize);
    QVERIFY(!bytes.isEmpty());
    const QImage image = ImageDecoder::decode(write(name, bytes), maxSize);
    QCOMPARE(image.size(), expectedSize);
}

void ImageDecoderTest::heicThumbnailUsedOnlyWhenLargeEnough()
{
    // The thumbnail is a different picture from the main image, so the result tells which one
    // was decoded.
    QImage main(800, 600, QImage::Format_RGB32);
    main.fill(QColor(20, 40, 220));
    QByteArray bytes = encodeHeic(main, 160);
    QVERIFY(!bytes.isEmpty());
    const QString path = write(QStringLiteral("thumb.heic"), bytes);

    const QImage small = ImageDecoder::decode(path, QSize(100, 100));
    QCOMPARE(small.size(), QSize(100, 75));
    QVERIFY(sameColour(small.pixel(50, 37), qRgb(20, 40, 220), 20));

    // Larger than the 160-pixel thumbnail: the main image is decoded.
    QImageReader reader(path);
    reader.setScaledSize(QSize(400, 300));
    QCOMPARE(reader.read().size(), QSize(400, 300));
    QCOMPARE(ImageDecoder::decode(path, QSize(400, 400)).size(), QSize(400, 300));
}

void ImageDecoderTest::readersOutsideTheDecoderReadHeic()
{
    // Thumbnails and previews in the interface load through QImageReader, not through us.
    const QString path = write(QStringLiteral("plain.heic"), encodeHeic(m_scene));
    QVERIFY(QImageReader::supportedImageFormats().contains("heic"));
    QImageReader reader(path);
    QCOMPARE(reader.size(), QSize(240, 160));
    QCOMPARE(reader.read().size(), QSize(240, 160));

    // AVIF shares the container; it must not be taken for HEIC.
    QByteArray avif = encodeHeic(m_scene);
    avif.replace(8, 4, "avif");
    QVERIFY(ImageDecoder::decode(write(QStringLiteral("fake.avif"), avif)).isNull());
}

void ImageDecoderTest::refusesBrokenFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray jpeg = encode(m_scene, "jpeg", 90);
    const QByteArray png = encode(m_scene, "png");
    const QByteArray heic = encodeHeic(m_scene);
    QTest::addRow("zero bytes") << "empty.jpg" << QByteArray();
    QTest::addRow("text named .heic") << "text.heic" << QByteArray("not an image at all\n");
    QTest::addRow("text named .png") << "text.png" << QByteArray(2000, 'x');
    QTest::addRow("random bytes named .webp") << "noise.webp" << [] {
        QByteArray noise(4096, '\0');
        QRandomGenerator random(1);
        for (char &c : noise)
            c = char(random.bounded(256));
        return noise;
    }();
    QTest::addRow("png header only") << "cut.png" << png.left(40);
    QTest::addRow("truncated png") << "truncated.png" << png.left(png.size() / 2);
    QTest::addRow("jpeg header only") << "cut.jpg" << jpeg.left(200);
    QTest::addRow("truncated jpeg") << "truncated.jpg" << jpeg.left(jpeg.size() / 2);
    QTest::addRow("truncated webp") << "truncated.webp" << encode(m_scene, "webp", 80).chopped(300);
    QTest::addRow("truncated tiff") << "truncated.tiff" << encode(m_scene, "tiff").chopped(5000);
    QTest::addRow("truncated heic") << "truncated.heic" << heic.left(heic.size() / 2);
    QTest::addRow("heic brand, nothing else") << "brand.heic" << QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);

    // Decompression bombs: a tiny file that claims an enormous picture.
    QByteArray gif = flatGif(QSize(1, 1), Qt::white);
    gif[6] = gif[7] = gif[8] = gif[9] = char(0xff); // 65535 × 65535 logical screen
    QTest::addRow("gif declaring 65535x65535") << "bomb.gif" << gif;
    QByteArray bigJpeg = encode(QImage(16, 16, QImage::Format_RGB32), "jpeg");
    const qsizetype sof = bigJpeg.indexOf(QByteArray("\xff\xc0", 2));
    QVERIFY(sof > 0);
    bigJpeg[sof + 5] = bigJpeg[sof + 6] = bigJpeg[sof + 7] = bigJpeg[sof + 8] = char(0xf0); // 61680 × 61680
    QTest::addRow("jpeg declaring 61680x61680") << "bomb.jpg" << bigJpeg;
}

void ImageDecoderTest::refusesBrokenFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = write(name, bytes);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(ImageDecoder::decode(path).isNull());
    QVERIFY(ImageDecoder::decode(path, QSize(64, 64)).isNull());
    QVERIFY(ImageDecoder::decode(m_dir.filePath(QStringLiteral("missing.jpg"))).isNull());
}

namespace {

// Rows for one encoded picture: the whole file decodes, and the file cut anywhere does not.
void addTruncations(const char *format, const QByteArray &bytes)
{
    QVERIFY2(!bytes.isEmpty(), format);
    QTest::addRow("%s whole", format) << bytes << true;
    for (int percent : {30, 60, 85, 95, 99})
        QTest::addRow("%s cut at %d %%", format, percent) << bytes.left(bytes.size() * percent / 100) << false;
    QTest::addRow("%s without its last byte", format) << bytes.chopped(1) << false;
}

// A sum over every pixel that the test then looks at: under valgrind, any pixel a decoder left
// unwritten shows up as a use of uninitialised memory.
quint64 pixelSum(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    quint64 sum = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            sum += line[x] & 0xffffff;
    }
    return sum;
}

void checkTruncation(const QByteArray &bytes, bool complete)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const QImage image = ImageDecoder::decode(&buffer);
    QCOMPARE(image.isNull(), !complete);
    if (complete) {
        QCOMPARE(image.size(), QSize(240, 160));
        QVERIFY(pixelSum(image) > 0);
    }
    // At reduced size too: libjpeg and libheif take other paths there.
    QVERIFY(buffer.seek(0));
    QCOMPARE(ImageDecoder::decode(&buffer, QSize(64, 64)).isNull(), !complete);
}

// Reads through to a buffer and counts what was read.
class CountingBuffer : public QBuffer
{
public:
    using QBuffer::QBuffer;
    qint64 bytesRead = 0;

protected:
    qint64 readData(char *data, qint64 length) override
    {
        const qint64 n = QBuffer::readData(data, length);
        bytesRead += qMax<qint64>(0, n);
        return n;
    }
};

// A pipe: no size, no seeking.
class StreamDevice : public QIODevice
{
public:
    explicit StreamDevice(QByteArray bytes) : m_bytes(std::move(bytes)) { open(ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 length) override
    {
        const qint64 n = qMin<qint64>(length, m_bytes.size() - m_at);
        memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return n > 0 ? n : -1;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

} // namespace

void ImageDecoderTest::refusesTruncatedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("complete");
    const QImage picture = scene(5, QSize(240, 160));
    addTruncations("jpeg", encode(picture, "jpeg", 90));
    const QByteArray progressive = [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        return writer.write(picture) ? bytes : QByteArray();
    }();
    addTruncations("progressive jpeg", progressive);
    QTest::addRow("jpeg without its end marker") << encode(picture, "jpeg", 90).chopped(2) << false;
    addTruncations("png", encode(picture, "png"));
    QTest::addRow("png without IEND") << encode(picture, "png").chopped(12) << false;
    addTruncations("gif", flatGif(picture.size(), QColor(40, 90, 200)));
    QTest::addRow("gif without its trailer") << flatGif(picture.size(), QColor(40, 90, 200)).chopped(1) << false;
    addTruncations("bmp", encode(picture, "bmp"));
    addTruncations("tiff", encode(picture, "tiff"));
    addTruncations("tiff, strips after the directory", stripTiff(picture));
    addTruncations("webp", encode(picture, "webp", 80));
    addTruncations("lossless webp", encode(picture, "webp", 100));
}

void ImageDecoderTest::refusesTruncatedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, complete);
    checkTruncation(bytes, complete);
}

// Apart from the others: encoding HEIC is slow, and the memory-checked run leaves it out.
void ImageDecoderTest::refusesTruncatedHeic_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("complete");
    addTruncations("heic", encodeHeic(scene(5, QSize(240, 160))));
    addTruncations("heic with a thumbnail", encodeHeic(scene(5, QSize(240, 160)), 64));
}

void ImageDecoderTest::refusesTruncatedHeic()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, complete);
    checkTruncation(bytes, complete);
}

void ImageDecoderTest::otherFormatsAreNeverDecoded_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    const QImage picture = scene(9, QSize(48, 32));
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"160\">"
                           "<rect width=\"240\" height=\"160\" fill=\"#c85028\"/></svg>\n";
    QTest::addRow("svg named .png") << "drawing.png" << svg;
    QTest::addRow("svg named .jpg") << "drawing.jpg" << svg;
    QTest::addRow("ico named .jpg") << "icon.jpg" << encode(picture, "ico");
    QTest::addRow("xpm named .png") << "pixmap.png" << encode(picture, "xpm");
    QTest::addRow("ppm named .jpg") << "portable.jpg" << encode(picture, "ppm");
    QTest::addRow("pbm named .png") << "bitmap.png" << encode(picture.convertToFormat(QImage::Format_Mono), "pbm");
}

void ImageDecoderTest::otherFormatsAreNeverDecoded()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QVERIFY(!bytes.isEmpty());
    // Qt itself reads each of these when left to decide by content; we must not.
    QBuffer probe(&bytes);
    QVERIFY(probe.open(QIODevice::ReadOnly));
    QImageReader qtReader(&probe);
    qtReader.setDecideFormatFromContent(true);
    QVERIFY2(!qtReader.read().isNull(), "the fixture is not readable by Qt");

    QVERIFY(ImageDecoder::decode(write(name, bytes)).isNull());
    QVERIFY(ImageDecoder::decode(write(name, bytes), QSize(32, 32)).isNull());
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QVERIFY(ImageDecoder::decode(&buffer).isNull());
    QCOMPARE(ImageFormat::sniff(&buffer), ImageFormat::Kind::Unknown);
}

void ImageDecoderTest::refusesFilesAboveTheSizeCap_data()
{
    // A valid picture followed by a hole: a few kilobytes on disk, hundreds of megabytes long.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("length");
    QTest::addRow("webp a little longer than its picture") << "longer.webp" << encode(m_scene, "webp", 80) << qint64(64 * 1024);
    const QByteArray webp = encode(m_scene, "webp", 80);
    const QByteArray jpeg = encode(m_scene, "jpeg", 80);
    QTest::addRow("webp one byte above the cap") << "above.webp" << webp << ImageDecoder::maxFileBytes + 1;
    QTest::addRow("sparse 1.5 GiB webp") << "sparse.webp" << webp << qint64(1536) * 1024 * 1024;
    QTest::addRow("sparse 3 GiB jpeg") << "sparse.jpg" << jpeg << qint64(3) * 1024 * 1024 * 1024;
    QTest::addRow("sparse 300 MiB heic") << "sparse.heic" << encodeHeic(m_scene) << qint64(300) * 1024 * 1024;
}

void ImageDecoderTest::refusesFilesAboveTheSizeCap()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, length);
    const QString path = write(name, bytes);
    QCOMPARE(::truncate(QFile::encodeName(path).constData(), length), 0);
    const bool aboveCap = length > ImageDecoder::maxFileBytes;

    const QImage image = ImageDecoder::decode(path, QSize(64, 64));
    QCOMPARE(image.isNull(), aboveCap);
    // Through a file opened elsewhere, as the scan hands it over: the size is the file system's.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QFile file;
    QVERIFY(file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(ImageDecoder::decode(&file, QSize(64, 64)).isNull(), aboveCap);
    if (aboveCap)
        QCOMPARE(file.pos(), qint64(0)); // refused before a byte was read
    QFile::remove(path);
}

void ImageDecoderTest::readsStreamsOnlyUpToTheCap()
{
    // A pipe has no size to check first: its bytes are gathered, and the structure checks run on
    // them as on a file. (An endless one stops at the cap; gathering 256 MiB is left to the
    // benchmarks.)
    StreamDevice pipe(encode(m_scene, "png"));
    QCOMPARE(ImageDecoder::decode(&pipe).size(), QSize(240, 160));
    QByteArray cut = encode(m_scene, "png");
    cut.chop(12);
    StreamDevice truncated(cut);
    QVERIFY(ImageDecoder::decode(&truncated).isNull());
}

void ImageDecoderTest::jpegCheckReadsOnlyWhatItNeeds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("mostRead");
    // Noise, so that the picture is far larger than what the check may read.
    QImage noise(640, 480, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xff000000);
    }
    const QByteArray jpeg = encode(noise, "jpeg", 95);
    QVERIFY(jpeg.size() > 300 * 1024);
    QTest::addRow("ends with its marker: the tail alone") << jpeg << qint64(64 * 1024);
    // Something appended (a motion photo's video): read up to the end of the picture, never
    // the video.
    QTest::addRow("video appended") << jpeg + QByteArray(4 * 1024 * 1024, '\x5a') << qint64(jpeg.size() + 512 * 1024);
}

void ImageDecoderTest::jpegCheckReadsOnlyWhatItNeeds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, mostRead);
    CountingBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QVERIFY(ImageFormat::isComplete(ImageFormat::Kind::Jpeg, &buffer));
    QVERIFY2(buffer.bytesRead <= mostRead, qPrintable(QString::number(buffer.bytesRead)));
    QCOMPARE(buffer.pos(), qint64(0));
}

void ImageDecoderTest::opensOnlyRegularFilesByRawName()
{
    const QByteArray png = encode(m_scene, "png");
    const QByteArray root = QFile::encodeName(m_dir.path());
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("deep")));

    // A name that is not UTF-8 cannot pass through a QString.
    const QByteArray latin1 = root + "/caf\xe9.png";
    QVERIFY(fixtures::writeFile(m_dir.path(), QStringLiteral("plain.png"), png));
    QCOMPARE(::rename((root + "/plain.png").constData(), latin1.constData()), 0);
    QCOMPARE(ImageDecoder::decodeLocalFile(latin1).size(), QSize(240, 160));
    ::unlink(latin1.constData()); // QTemporaryDir cannot remove it

    // A path longer than PATH_MAX, reached through its folders.
    const QByteArray deep = longpaths::makeDeepFolder(root + "/deep", PATH_MAX + 100);
    QVERIFY(!deep.isEmpty());
    QVERIFY(longpaths::writeDeepFile(deep, "long.png", png));
    QCOMPARE(ImageDecoder::decodeLocalFile(deep + "/long.png").size(), QSize(240, 160));
    longpaths::removeTree(root + "/deep");

    // A FIFO where a photo was: open() must not wait for a writer.
    const QByteArray fifo = root + "/pipe.jpg";
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QVERIFY(ImageDecoder::decode(QFile::decodeName(fifo)).isNull());
    QVERIFY(ImageDecoder::decodeLocalFile(root).isNull()); // a folder
}

QTEST_GUILESS_MAIN(ImageDecoderTest)
#include "tst_imagedecoder.moc"
