#include "image/imagedecoder.h"
#include "imagefixtures.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include "../support/fixtures.h"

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

QTEST_GUILESS_MAIN(ImageDecoderTest)
#include "tst_imagedecoder.moc"
