/*
 * Checks the path text shown for an item. elideStart shortens a path from its start to fit a
 * width, dropping whole folders behind an ellipsis and only cutting into the file name when
 * nothing else fits. displayPath and folderText give a local file's path and its parent folder,
 * and empty text for a library photo.
 */
#include "filepaths.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTest>

// Paths shortened from their start: whole folders go first, so the file name and the folders
// nearest it stay.
class FilePathsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void elideStart_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("room");     // the text whose width is the room given
        QTest::addColumn<QString>("expected");
        const QString path = QStringLiteral("/home/alex/Pictures/2023/Trip/IMG_0001.jpg");
        QTest::addRow("fits whole") << path << path << path;
        QTest::addRow("one folder goes") << path << QStringLiteral("\u2026/alex/Pictures/2023/Trip/IMG_0001.jpg")
                                         << QStringLiteral("\u2026/alex/Pictures/2023/Trip/IMG_0001.jpg");
        // The room ends partway into "Pictures", so that whole folder goes too and the result is
        // narrower than the room.
        QTest::addRow("never half a folder") << path << QStringLiteral("\u2026/ictures/2023/Trip/IMG_0001.jpg")
                                             << QStringLiteral("\u2026/2023/Trip/IMG_0001.jpg");
        QTest::addRow("down to the nearest folder") << path << QStringLiteral("\u2026/Trip/IMG_0001.jpg")
                                                    << QStringLiteral("\u2026/Trip/IMG_0001.jpg");
        QTest::addRow("down to the name") << path << QStringLiteral("\u2026/IMG_0001.jpg") << QStringLiteral("\u2026/IMG_0001.jpg");
        // A path with no leading slash is shortened the same way, keeping only the name.
        QTest::addRow("a relative path") << QStringLiteral("a/b/c.png") << QStringLiteral("\u2026/c.png") << QStringLiteral("\u2026/c.png");
    }
    void elideStart()
    {
        QFETCH(QString, path);
        QFETCH(QString, room);
        QFETCH(QString, expected);
        const QFontMetricsF metrics(QFont(QStringLiteral("DejaVu Sans"), 11));
        // The half-pixel slack lets an expected result exactly as wide as the room text still fit
        // despite floating-point rounding.
        QCOMPARE(FilePaths::elideStart(path, metrics, metrics.horizontalAdvance(room) + 0.5), expected);
    }

    // A name longer than the room keeps its end, as much of it as fits.
    void aLongNameKeepsItsEnd()
    {
        const QFontMetricsF metrics(QFont(QStringLiteral("DejaVu Sans"), 11));
        const QString path = QStringLiteral("/p/a_very_long_file_name_that_goes_on_and_on_1234.jpg");
        // Room for only the tail of the name and no folder; the ellipsis must fit inside this
        // width too, so less than this text remains.
        const qreal width = metrics.horizontalAdvance(QStringLiteral("on_and_on_1234.jpg"));
        const QString shown = FilePaths::elideStart(path, metrics, width);
        QVERIFY2(shown.startsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("1234.jpg")), qPrintable(shown));
        QVERIFY(metrics.horizontalAdvance(shown) <= width);
    }

    void folders_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addRow("file") << QUrl::fromLocalFile(QStringLiteral("/home/a/b.png")) << "/home/a/b.png" << "/home/a";
        // A file at the root has "/" as its folder, not empty text.
        QTest::addRow("at the root") << QUrl::fromLocalFile(QStringLiteral("/b.png")) << "/b.png" << "/";
        // Spaces and accents come back decoded, not percent-encoded as in the URL.
        QTest::addRow("spaces and accents") << QUrl::fromLocalFile(QStringLiteral("/home/a/été 2023/b c.png"))
                                            << "/home/a/été 2023/b c.png" << "/home/a/été 2023";
        // A library photo has no local path, so both its path and its folder are empty.
        QTest::addRow("library photo") << QUrl(QStringLiteral("photos://asset?id=12")) << "" << "";
    }
    void folders()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(FilePaths::displayPath(url), path);
        QCOMPARE(FilePaths::folderText(url), folder);
    }
};

QTEST_MAIN(FilePathsTest)
#include "tst_filepaths.moc"
