#include "image/imageinspector.h"

#include "image/imagedecoder.h"
#include "imagefixtures.h"

#include <QBuffer>
#include <QImageReader>
#include <QTest>

namespace {

// A photo-like JPEG large enough that a lost range falls inside its entropy-coded data.
QByteArray photoJpeg(QSize size = QSize(640, 480))
{
    return imagefixtures::encode(imagefixtures::scene(7, size), "jpeg", 90);
}

// `bytes` with `fraction` of them, from `start` on, overwritten with zeros: what an unfinished
// download or sync leaves in a file of the right size.
QByteArray zeroed(QByteArray bytes, double start, double fraction)
{
    const qsizetype from = qsizetype(bytes.size() * start);
    const qsizetype count = qsizetype(bytes.size() * fraction);
    bytes.replace(from, count, QByteArray(count, '\0'));
    return bytes;
}

// `jpeg` with `count` stray bytes before its end-of-image marker.
QByteArray paddedBeforeEnd(QByteArray jpeg, int count)
{
    jpeg.insert(jpeg.size() - 2, QByteArray(count, '\0'));
    return jpeg;
}

// `heic` whose first image-size box declares `factor` times the picture's width and height.
QByteArray withForgedSizeBox(QByteArray heic, int factor)
{
    const qsizetype at = heic.indexOf("ispe");
    if (at < 0)
        return {};
    for (int field = 0; field < 2; ++field) {
        const qsizetype p = at + 8 + field * 4;
        quint32 value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | uchar(heic.at(p + i));
        value *= quint32(factor);
        for (int i = 3; i >= 0; --i) {
            heic[p + i] = char(value & 0xff);
            value >>= 8;
        }
    }
    return heic;
}

ImageInspector::Inspection inspect(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ImageInspector::inspect(&buffer);
}

} // namespace

class ImageInspectorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ImageDecoder::registerFormats(); }

    void tellsDamagedFromIntact_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("damage"); // the start of the reason; empty for an intact file

        const QByteArray jpeg = photoJpeg();
        QVERIFY(!jpeg.isEmpty());
        QTest::addRow("intact JPEG") << jpeg << QSize(640, 480) << QString();
        QTest::addRow("JPEG with a zeroed range in its middle") << zeroed(jpeg, 0.4, 0.1) << QSize(640, 480)
                                                               << QStringLiteral("Corrupt JPEG data");
        QTest::addRow("JPEG with a zeroed range near its end") << zeroed(jpeg, 0.85, 0.1) << QSize(640, 480)
                                                              << QStringLiteral("Corrupt JPEG data");
        QTest::addRow("JPEG cut short") << jpeg.left(jpeg.size() * 2 / 3) << QSize(640, 480)
                                        << QStringLiteral("the file is cut short");
        QTest::addRow("JPEG with a writer's padding before its end") << paddedBeforeEnd(jpeg, 2) << QSize(640, 480)
                                                                    << QString();
        QTest::addRow("JPEG with a run of zeros before its end") << paddedBeforeEnd(jpeg, 4000) << QSize(640, 480)
                                                                << QStringLiteral("Corrupt JPEG data");

        const QByteArray png = imagefixtures::encode(imagefixtures::scene(3), "png");
        QTest::addRow("intact PNG") << png << QSize(320, 240) << QString();
        QTest::addRow("PNG cut short") << png.left(png.size() / 2) << QSize(320, 240)
                                       << QStringLiteral("the file is cut short");

        const QByteArray heic = imagefixtures::encodeHeic(imagefixtures::scene(5, QSize(256, 192)));
        QVERIFY(!heic.isEmpty());
        QTest::addRow("intact HEIC") << heic << QSize(256, 192) << QString();
        QTest::addRow("not an image") << QByteArray("just some text, nothing more") << QSize() << QString();
    }

    void tellsDamagedFromIntact()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QString, damage);
        const ImageInspector::Inspection inspection = inspect(bytes);
        QCOMPARE(inspection.size, size);
        if (damage.isEmpty())
            QVERIFY2(inspection.damage.isEmpty(), qPrintable(inspection.damage));
        else
            QVERIFY2(inspection.damage.startsWith(damage), qPrintable(inspection.damage));
    }

    // A HEIC's size box can say anything; the pixel count is the one of the picture its stream
    // holds, so a forged box cannot make a copy look larger than it is.
    void heicSizeIsThePictures()
    {
        const QByteArray heic = imagefixtures::encodeHeic(imagefixtures::scene(5, QSize(256, 192)));
        const QByteArray forged = withForgedSizeBox(heic, 4);
        QVERIFY(!forged.isEmpty());
        {
            // The header does claim the larger size.
            QByteArray bytes = forged;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QCOMPARE(QImageReader(&buffer, "heic").size(), QSize(1024, 768));
        }
        const ImageInspector::Inspection inspection = inspect(forged);
        QCOMPARE(inspection.size, QSize(256, 192));
        QVERIFY2(inspection.damage.isEmpty(), qPrintable(inspection.damage));
    }

    // The device is read from its position and left where it was.
    void keepsTheDevicePosition()
    {
        QByteArray bytes = QByteArray("prefix") + photoJpeg();
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QVERIFY(buffer.seek(6));
        QCOMPARE(ImageInspector::inspect(&buffer).size, QSize(640, 480));
        QCOMPARE(buffer.pos(), 6);
    }
};

QTEST_GUILESS_MAIN(ImageInspectorTest)
#include "tst_imageinspector.moc"
