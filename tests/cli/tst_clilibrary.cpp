/*
 * Runs the scan program named by LUMASIFT_SCAN as a child process against a Shotwell library built
 * by ShotwellFixture, and checks its JSON and text output, exit code and standard error. Each test
 * builds a fixture, adds photos in order (addPhoto returns 1, 2, 3…), then calls scan with
 * command-line arguments; groups parses the JSON "groups" array from the captured output. picture
 * draws two kinds of generated images, so that similar mode has a lookalike pair and one distinct
 * image to tell apart. The exit codes exercised are 0 for a finished scan, 1 for an unreadable
 * library and 2 for a usage error.
 */
#include "../photos/shotwellfixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTest>

class CliLibraryTest : public QObject
{
    Q_OBJECT

private:
    // Everything a scan run leaves behind, captured after the child process ends.
    struct Result
    {
        int exitCode;
        QByteArray out;
        QByteArray err;
    };

    // Points XDG_DATA_HOME and XDG_CACHE_HOME into the fixture's root, so the child looks for its
    // library data and writes its cache there and not under the real user's folders. Waits up to
    // 60 seconds before reading the exit code and both output streams.
    static Result scan(const ShotwellFixture &f, const QStringList &arguments)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", f.root() + "/data");
        env.insert("XDG_CACHE_HOME", f.root() + "/cache");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LUMASIFT_SCAN), arguments);
        p.waitForFinished(60000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // On a parse failure the error and the raw output are logged, and the null document yields an
    // empty object, so the result is an empty array and the caller's size check fails with that
    // context printed.
    static QJsonArray groups(const Result &r)
    {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        if (error.error != QJsonParseError::NoError)
            qWarning() << error.errorString() << r.out;
        return doc.object().value("groups").toArray();
    }

    // A 320x240 diagonal gradient from black to white. With stripes it gets eight dark red bars 20
    // pixels wide every 40 pixels (x = 0, 40, …, 280); without, a 120x120 yellow square centred at
    // (160, 120). The two variants differ enough that similar mode must not group them.
    static QImage picture(bool stripes)
    {
        QImage image(320, 240, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 320, 240);
        gradient.setColorAt(0, Qt::black);
        gradient.setColorAt(1, Qt::white);
        painter.fillRect(image.rect(), gradient);
        if (stripes) {
            for (int x = 0; x < 320; x += 40)
                painter.fillRect(x, 0, 20, 240, Qt::darkRed);
        } else {
            painter.fillRect(100, 60, 120, 120, Qt::yellow);
        }
        return image;
    }

private Q_SLOTS:
    void exactScanNamesAssetsByUrl()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        // The content "identical photo bytes" is 21 bytes long, which is the fileSize the group
        // must report.
        QVERIFY(f.addPhoto({.filename = f.writeBytes("a.jpg", "identical photo bytes")}) == 1);
        QVERIFY(f.addPhoto({.filename = f.writeBytes("b.jpg", "different photo bytes")}) == 2);
        QVERIFY(f.addPhoto({.filename = f.writeBytes("copy of a.jpg", "identical photo bytes")}) == 3);
        // Same bytes as photos 1 and 3, but added with flags 0x4; the scan is expected to leave it
        // out of the group.
        QVERIFY(f.addPhoto({.filename = f.writeBytes("trashed.jpg", "identical photo bytes"), .flags = 0x4}) == 4);

        const Result r = scan(f, {"--library", "--json"});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray found = groups(r);
        QCOMPARE(found.size(), 1);
        const QJsonObject group = found[0].toObject();
        QCOMPARE(group.value("fileSize").toInteger(), 21);
        // Only the hash string's length is checked.
        QCOMPARE(group.value("hash").toString().size(), 64);
        // The members in either order: the keeper comes first.
        const QJsonArray members = group.value("fileURLs").toArray();
        QCOMPARE(members.size(), 2);
        QVERIFY(members.contains("photos://asset?id=thumb0000000000000001"));
        QVERIFY(members.contains("photos://asset?id=thumb0000000000000003"));
        QCOMPARE(group.value("suggestedKeep"), members.first());

        // Without --json the same scan prints plain text, with each member URL on its own line
        // indented by two spaces.
        const Result text = scan(f, {"--library"});
        QCOMPARE(text.exitCode, 0);
        QVERIFY2(text.out.contains("  photos://asset?id=thumb0000000000000003\n"), text.out.constData());
    }

    // A library photo whose file lies in a reference folder is the keeper of its group; a
    // group of such photos only is left out.
    void referenceFoldersHoldForLibraryPhotos()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        QVERIFY(QDir().mkpath(f.photosDir() + "/archive"));
        QVERIFY(f.addPhoto({.filename = f.writeBytes("a.jpg", "first photo bytes")}) == 1);
        // Same bytes as photo 1, but inside the folder later passed as --reference.
        QVERIFY(f.addPhoto({.filename = f.writeBytes("archive/a longer name.jpg", "first photo bytes")}) == 2);
        QVERIFY(f.addPhoto({.filename = f.writeBytes("archive/b.jpg", "other photo bytes")}) == 3);
        // Photos 3 and 4 share content and both lie in the reference folder.
        QVERIFY(f.addPhoto({.filename = f.writeBytes("archive/b copy.jpg", "other photo bytes")}) == 4);

        const Result r = scan(f, {"--library", "--json", "--reference", f.photosDir() + "/archive"});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray found = groups(r);
        QCOMPARE(found.size(), 1);
        const QJsonObject group = found[0].toObject();
        // The order is exact here: photo 2, from the reference folder, comes before photo 1 even
        // though it was added later and has the longer name.
        QCOMPARE(group.value("fileURLs").toArray(),
                 (QJsonArray{"photos://asset?id=thumb0000000000000002", "photos://asset?id=thumb0000000000000001"}));
        QCOMPARE(group.value("references").toArray(), QJsonArray{"photos://asset?id=thumb0000000000000002"});
        QCOMPARE(group.value("suggestedReason").toString(), "reference");
    }

    void similarScanGroupsLookAlikes()
    {
        ShotwellFixture f;
        QVERIFY(f.create());
        const QString png = f.photosDir() + "/scene.png";
        const QString jpeg = f.photosDir() + "/scene.jpg";
        const QString other = f.photosDir() + "/other.png";
        // The PNG and the JPEG at quality 90 hold the same picture but different bytes, so only a
        // visual comparison can group them; the striped image must stay out.
        QVERIFY(picture(false).save(png));
        QVERIFY(picture(false).save(jpeg, "JPEG", 90));
        QVERIFY(picture(true).save(other));
        QVERIFY(f.addPhoto({.filename = png, .width = 320, .height = 240}) == 1);
        QVERIFY(f.addPhoto({.filename = other, .width = 320, .height = 240}) == 2);
        QVERIFY(f.addPhoto({.filename = jpeg, .width = 320, .height = 240}) == 3);

        const Result r = scan(f, {"--library", "--mode", "similar", "--json"});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray found = groups(r);
        QCOMPARE(found.size(), 1);
        const QJsonObject group = found[0].toObject();
        QVERIFY(group.value("hash").toString().startsWith("visual-"));
        // The members in either order: the keeper comes first.
        const QJsonArray members = group.value("fileURLs").toArray();
        QCOMPARE(members.size(), 2);
        QVERIFY(members.contains("photos://asset?id=thumb0000000000000001"));
        QVERIFY(members.contains("photos://asset?id=thumb0000000000000003"));
        QCOMPARE(group.value("suggestedKeep"), members.first());
        // The group's fileSize is checked against the PNG file's size on disk.
        QCOMPARE(group.value("fileSize").toInteger(), QFileInfo(png).size());
    }

    // A photo whose original is gone (its disk unplugged) is named on standard error with the
    // reason, like an unreadable file of a folder; the scan's result stays what it is.
    void missingOriginalsAreNamed_data()
    {
        // The same check runs once for each scan mode.
        QTest::addColumn<QString>("mode");
        QTest::addRow("exact") << "exact";
        QTest::addRow("similar") << "similar";
    }
    void missingOriginalsAreNamed()
    {
        QFETCH(QString, mode);
        ShotwellFixture f;
        QVERIFY(f.create());
        const QString png = f.photosDir() + "/scene.png";
        QVERIFY(picture(false).save(png));
        QVERIFY(QFile::copy(png, f.photosDir() + "/copy.png"));
        QVERIFY(f.addPhoto({.filename = png, .width = 320, .height = 240}) == 1);
        QVERIFY(f.addPhoto({.filename = f.photosDir() + "/copy.png", .width = 320, .height = 240}) == 2);
        // Photo 3 points at a path that does not exist and is recorded with the PNG's file size,
        // the same as the two real copies.
        QVERIFY(f.addPhoto({.filename = "/media/unplugged/DCIM/IMG_0042.JPG", .width = 320, .height = 240,
                            .filesize = QFileInfo(png).size()})
                == 3);

        const Result r = scan(f, {"--library", "--mode", mode, "--json"});
        QCOMPARE(r.exitCode, 0);
        // The two real copies still form their group; the missing one only adds a line to standard
        // error.
        QCOMPARE(groups(r).size(), 1);
        // The missing path is printed indented by two spaces, followed by the system's reason
        // text.
        QVERIFY2(r.err.contains("  /media/unplugged/DCIM/IMG_0042.JPG: No such file or directory\n"), r.err.constData());
    }

    void anUnreadableLibraryIsOneLine_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        // Each row names a setup for the fixture and a text the one-line error must contain. With
        // "none" the fixture is never created, so there is no database at all.
        QTest::addRow("missing") << "none" << "There is no Shotwell photo library at ";
        QTest::addRow("not a database") << "garbage" << "file is not a database";
        QTest::addRow("newer Shotwell") << "schema30" << "database version 30";
        // Shotwell writing (an import) holds the database locked: said at once, as such.
        QTest::addRow("locked by Shotwell") << "locked" << "Shotwell is busy";
    }
    void anUnreadableLibraryIsOneLine()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        ShotwellFixture f;
        // Each setup leaves the database in a different unreadable state before the scan runs.
        if (setup == "garbage") {
            QFile file(f.databasePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 4096 bytes of 'z' are not a database, so opening it fails.
            file.write(QByteArray(4096, 'z'));
        } else if (setup == "schema30") {
            // A library created at schema version 30.
            QVERIFY(f.create(30));
        } else if (setup == "locked") {
            QVERIFY(f.create());
            QVERIFY(f.addPhoto({.filename = f.writeBytes("a.jpg", "a")}) == 1);
            // A library with one photo, held locked by the fixture while the scan runs.
            QVERIFY(f.lock());
        }
        const Result r = scan(f, {"--library", "--json"});
        // Exit code 1, nothing on standard output, and exactly one line on standard error: it
        // starts with "lumasift-scan: " and names both the reason and the database path.
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith("lumasift-scan: ") && r.err.count('\n') == 1, r.err.constData());
        QVERIFY2(r.err.contains(reason.toUtf8()), r.err.constData());
        QVERIFY2(r.err.contains(f.databasePath().toUtf8()), r.err.constData());
    }

    // Both argument mistakes give exit code 2 even though no library was ever created: a stray
    // folder argument alongside --library, and an unknown --mode value.
    void usageErrors()
    {
        ShotwellFixture f;
        QCOMPARE(scan(f, {"--library", f.root()}).exitCode, 2);
        QCOMPARE(scan(f, {"--library", "--mode", "fuzzy"}).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(CliLibraryTest)
#include "tst_clilibrary.moc"
