/*
 * Checks that PhotoMetadata pulls a camera name and a capture time out of EXIF entries written
 * into generated JPEG and PNG pictures. The fixture builds each picture from a format name and a
 * list of tag/value pairs. Every readsCameraAndDate row is read twice: once from memory through
 * fromData, then from a temporary file through fromFile, and the two results must be equal.
 * Damaged, foreign or empty input must leave both facts empty.
 */
#include "image/photometadata.h"

#include "../support/exiffixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Entries = QList<QPair<QString, QString>>;

class PhotoMetadataTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsCameraAndDate_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<Entries>("exif");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QDateTime>("taken");

        // These are the moments the EXIF texts below must parse to. No zone is given, so they are
        // local times, and the reader's result is compared with them as such.
        const QDateTime original(QDate(2021, 7, 14), QTime(18, 35, 12));
        const QDateTime digitized(QDate(2021, 7, 15), QTime(9, 1, 2));
        // EXIF writes dates as colon-separated text, so each text spells out the same moment as
        // the QDateTime two lines above it.
        const QString originalText = QStringLiteral("2021:07:14 18:35:12");
        const QString digitizedText = QStringLiteral("2021:07:15 09:01:02");
        const auto make = [](const QString &v) { return qMakePair(QStringLiteral("Exif.Image.Make"), v); };
        const auto model = [](const QString &v) { return qMakePair(QStringLiteral("Exif.Image.Model"), v); };
        const auto takenAt = [](const QString &v) { return qMakePair(QStringLiteral("Exif.Photo.DateTimeOriginal"), v); };
        const auto digitizedAt = [](const QString &v) { return qMakePair(QStringLiteral("Exif.Photo.DateTimeDigitized"), v); };

        // Here the model already begins with the make, so the expected camera is the model alone,
        // not "Canon Canon EOS 5D Mark IV".
        QTest::addRow("model names its make") << QByteArray("JPEG") << Entries{make("Canon"), model("Canon EOS 5D Mark IV")}
                                              << QStringLiteral("Canon EOS 5D Mark IV") << QDateTime();
        // Here the model does not repeat the make, so the expected camera is the make, one space,
        // then the model.
        QTest::addRow("make put in front") << QByteArray("JPEG") << Entries{make("FUJIFILM"), model("X-T3")}
                                           << QStringLiteral("FUJIFILM X-T3") << QDateTime();
        // The make carries an extra word, yet the model already starts with NIKON, so the model
        // alone is expected.
        QTest::addRow("corporation in the make") << QByteArray("JPEG") << Entries{make("NIKON CORPORATION"), model("NIKON D750")}
                                                 << QStringLiteral("NIKON D750") << QDateTime();
        // Leading and trailing spaces are stripped from both parts before they are joined with a
        // single space.
        QTest::addRow("padding trimmed") << QByteArray("JPEG") << Entries{make("Apple  "), model(" iPhone 12   ")}
                                         << QStringLiteral("Apple iPhone 12") << QDateTime();
        QTest::addRow("make alone") << QByteArray("JPEG") << Entries{make("Ricoh")} << QStringLiteral("Ricoh") << QDateTime();
        // The digitized tag comes first in the list, yet DateTimeOriginal must still be the one
        // used.
        QTest::addRow("original date wins") << QByteArray("JPEG") << Entries{digitizedAt(digitizedText), takenAt(originalText)}
                                            << QString() << original;
        QTest::addRow("digitized when no original") << QByteArray("JPEG") << Entries{digitizedAt(digitizedText)} << QString() << digitized;
        // An all-zero date yields an invalid QDateTime, while the model in the same block is still
        // read.
        QTest::addRow("blank date is no date") << QByteArray("JPEG") << Entries{takenAt(QStringLiteral("0000:00:00 00:00:00")), model("X100")}
                                               << QStringLiteral("X100") << QDateTime();
        QTest::addRow("no EXIF at all") << QByteArray("JPEG") << Entries{} << QString() << QDateTime();
        QTest::addRow("PNG with EXIF") << QByteArray("PNG") << Entries{make("Google"), model("Pixel 7"), takenAt(originalText)}
                                       << QStringLiteral("Google Pixel 7") << original;
    }

    void readsCameraAndDate()
    {
        QFETCH(QByteArray, format);
        QFETCH(Entries, exif);
        QFETCH(QString, camera);
        QFETCH(QDateTime, taken);

        // A failed fixture gives empty bytes, which is caught here so that a broken fixture is not
        // mistaken for empty metadata.
        const QByteArray bytes = fixtures::pictureWithExif(format.constData(), exif);
        QVERIFY(!bytes.isEmpty());
        const PhotoMetadata fromData = PhotoMetadata::fromData(bytes);
        QCOMPARE(fromData.camera, camera);
        QCOMPARE(fromData.taken, taken);

        // The same through a file on disk, which is mapped rather than read.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("picture")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The whole PhotoMetadata value is compared, so the file path must agree with the
        // in-memory path on every field.
        QCOMPARE(PhotoMetadata::fromFile(file), fromData);
    }

    // Bytes exiv2 cannot make sense of give empty facts; nothing is thrown out of the reader.
    void unreadableBytesGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray jpeg = fixtures::pictureWithExif("JPEG", {{QStringLiteral("Exif.Image.Model"), QStringLiteral("X-T3")}});
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("text") << QByteArray("not a picture at all, just words");
        // Forty bytes keeps the JPEG start but ends partway through the EXIF block.
        QTest::addRow("JPEG cut inside its EXIF block") << jpeg.left(40);
        QByteArray damaged = jpeg;
        // The TIFF header inside the APP1 block points its first directory far past the end.
        qsizetype tiff = damaged.indexOf(QByteArray("II*\0", 4));
        if (tiff < 0)
            tiff = damaged.indexOf(QByteArray("MM\0*", 4));
        QVERIFY(tiff >= 0);
        // This overwrites the four bytes that follow the marker, which form the first-directory
        // offset field.
        damaged.replace(tiff + 4, 4, QByteArray("\x7f\xff\xff\x7f", 4));
        QTest::addRow("directory offset out of range") << damaged;
    }

    void unreadableBytesGiveNothing()
    {
        QFETCH(QByteArray, bytes);
        const PhotoMetadata metadata = PhotoMetadata::fromData(bytes);
        QVERIFY(metadata.camera.isEmpty());
        // Beyond an empty camera, the time must also be left invalid.
        QVERIFY(!metadata.taken.isValid());
    }

    void emptyFileGivesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("empty.jpg")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        // An empty file must give exactly a default-constructed value, not merely empty fields.
        QCOMPARE(PhotoMetadata::fromFile(file), PhotoMetadata());
    }
};

QTEST_MAIN(PhotoMetadataTest)
#include "tst_photometadata.moc"
