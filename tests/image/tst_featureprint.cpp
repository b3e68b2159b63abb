#include "image/featureprint.h"
#include "image/imagedecoder.h"
#include "imagefixtures.h"

#include <QBuffer>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace imagefixtures;

class FeaturePrintTest : public QObject
{
    Q_OBJECT

private slots:
    void editsStayWithinTheThreshold_data()
    {
        QTest::addColumn<QImage>("edited");
        const QImage photo = scene(21, QSize(400, 300));
        auto reencoded = [](const QImage &image, const char *format, int quality) {
            return QImage::fromData(encode(image, format, quality));
        };
        QTest::addRow("same image") << photo;
        QTest::addRow("resized to a quarter") << photo.scaled(100, 75, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QTest::addRow("jpeg quality 30") << reencoded(photo, "jpeg", 30);
        QTest::addRow("grayscale") << photo.convertToFormat(QImage::Format_Grayscale8);
        QTest::addRow("brighter") << [&] {
            QImage image = photo;
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(255, 255, 255, 50));
            return image;
        }();
        QTest::addRow("cropped 3 %% on each side") << photo.copy(12, 9, 376, 282);
        QTest::addRow("cropped 5 %% at the bottom-right corner") << photo.copy(20, 15, 380, 285);
        QTest::addRow("cropped 8 %% at the top-left corner") << photo.copy(0, 0, 368, 276);
        QTest::addRow("left 85 %%") << photo.copy(0, 0, 340, 300);
        QTest::addRow("mirrored") << photo.mirrored(true, false);
        QTest::addRow("with transparency") << photo.convertToFormat(QImage::Format_ARGB32);
    }

    void editsStayWithinTheThreshold()
    {
        QFETCH(QImage, edited);
        const auto original = FeaturePrint::compute(scene(21, QSize(400, 300)));
        const auto copy = FeaturePrint::compute(edited);
        QVERIFY(original && copy);
        const float d = original->distance(*copy);
        QVERIFY2(d <= FeaturePrint::similarityThreshold, qPrintable(QString::number(d)));
        QCOMPARE(d, copy->distance(*original));
    }

    // One picture gives one print whatever the pixel format it arrives in: the decoders hand
    // out RGB32 (JPEG), RGB888 (HEIC), ARGB32 (PNG with alpha) or Grayscale8 (gray JPEG).
    void printDoesNotDependOnHowThePictureIsStored_data()
    {
        QTest::addColumn<QImage>("copy");
        QTest::addColumn<float>("limit");
        const QImage photo = scene(23, QSize(400, 300));
        for (const auto &[name, format] : {std::pair{"RGB888", QImage::Format_RGB888}, {"BGR888", QImage::Format_BGR888},
                                           {"RGBX8888", QImage::Format_RGBX8888}, {"RGBA8888", QImage::Format_RGBA8888},
                                           {"ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied}})
            QTest::addRow("%s", name) << photo.convertToFormat(format) << 1e-4f;
        const QImage gray = photo.convertToFormat(QImage::Format_Grayscale8);
        QTest::addRow("gray as RGB32 against Grayscale8") << gray.convertToFormat(QImage::Format_RGB32) << 1e-4f;

        // Lossless and near-lossless files read back through the program's decoder at the size
        // a print is made from.
        auto decoded = [](QByteArray bytes) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            return ImageDecoder::decode(&buffer, QSize(FeaturePrint::decodeSide, FeaturePrint::decodeSide));
        };
        QTest::addRow("png file") << decoded(encode(photo, "png")) << 0.05f;
        QTest::addRow("jpeg file") << decoded(encode(photo, "jpeg", 95)) << 0.05f;
        QTest::addRow("heic file") << decoded(encodeHeic(photo, 0, 90)) << 0.05f;
    }

    void printDoesNotDependOnHowThePictureIsStored()
    {
        QFETCH(QImage, copy);
        QFETCH(float, limit);
        QVERIFY(!copy.isNull());
        const QImage photo = scene(23, QSize(400, 300));
        const QImage original = copy.isGrayscale() ? photo.convertToFormat(QImage::Format_Grayscale8) : photo;
        const auto a = FeaturePrint::compute(original);
        const auto b = FeaturePrint::compute(copy);
        QVERIFY(a && b);
        const float d = a->distance(*b);
        QVERIFY2(d <= limit, qPrintable(QString::number(d)));
    }

    void differentPicturesStayApart()
    {
        QList<FeaturePrint> prints;
        for (quint32 seed = 30; seed < 38; ++seed) {
            const auto print = FeaturePrint::compute(scene(seed, QSize(400, 300)));
            QVERIFY(print);
            prints.append(*print);
        }
        // The two halves of one picture are different pictures too, and neither is the whole
        // picture although each shares most of the layout of one of its 85 % strips.
        const QImage wide = scene(40, QSize(800, 300));
        prints.append(*FeaturePrint::compute(wide));
        prints.append(*FeaturePrint::compute(wide.copy(0, 0, 400, 300)));
        prints.append(*FeaturePrint::compute(wide.copy(400, 0, 400, 300)));
        for (qsizetype i = 0; i < prints.size(); ++i) {
            for (qsizetype j = i + 1; j < prints.size(); ++j) {
                const float d = prints[i].distance(prints[j]);
                QVERIFY2(d > FeaturePrint::similarityThreshold, qPrintable(QStringLiteral("%1 ~ %2: %3").arg(i).arg(j).arg(d)));
            }
        }
    }

    void distanceNotANumberWithoutAPrint()
    {
        const auto print = FeaturePrint::compute(scene(1));
        QVERIFY(print);
        QVERIFY(std::isnan(print->distance(FeaturePrint())));
        QVERIFY(std::isnan(FeaturePrint().distance(*print)));
        QVERIFY(std::isnan(FeaturePrint::fromValues({NAN}).distance(FeaturePrint::fromValues({0}))));
        QCOMPARE(FeaturePrint::fromValues({0, 3}).distance(FeaturePrint::fromValues({4, 0})), 5.0f);
    }

    void tooSmallImageHasNoPrint()
    {
        QString error;
        QVERIFY(!FeaturePrint::compute(QImage(4, 300, QImage::Format_RGB32), &error));
        QCOMPARE(error, QStringLiteral("the image has too few pixels (4 × 300)"));
        QVERIFY(!FeaturePrint::compute(QImage()));
    }
};

QTEST_GUILESS_MAIN(FeaturePrintTest)
#include "tst_featureprint.moc"
