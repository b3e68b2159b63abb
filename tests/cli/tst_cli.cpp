#include "../support/fixtures.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class CliTest : public QObject
{
    Q_OBJECT

private:
    struct Result
    {
        int exitCode;
        QByteArray out;
        QByteArray err;
    };

    static Result scan(const QStringList &arguments)
    {
        QProcess p;
        p.start(QStringLiteral(LUMASIFT_SCAN), arguments);
        p.waitForFinished(60000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    QTemporaryDir m_cacheHome;

private Q_SLOTS:
    void initTestCase()
    {
        // The tool keeps prints under $XDG_CACHE_HOME; never in the home of whoever runs the tests.
        QVERIFY(m_cacheHome.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome.path()));
    }

    void limitSetsHowManyImagesAreCompared_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("members");
        QTest::addColumn<QString>("note");
        QTest::addRow("limit 3") << QStringList{"--limit", "3"} << 3 << "Compared the first 3 of 5 images.\n";
        QTest::addRow("limit all") << QStringList{"--limit", "all"} << 5 << "";
        QTest::addRow("limit above the count") << QStringList{"--limit", "5"} << 5 << "";
        QTest::addRow("without the cache") << QStringList{"--limit", "all", "--no-cache"} << 5 << "";
    }

    void limitSetsHowManyImagesAreCompared()
    {
        QFETCH(QStringList, options);
        QFETCH(int, members);
        QFETCH(QString, note);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage image(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 4, (x * y) % 256, y * 5));
        for (int i = 0; i < 5; ++i)
            QVERIFY(image.save(dir.path() + QStringLiteral("/copy%1.png").arg(i)));
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(m_cacheHome.path() + "/lumasift/prints.sqlite" + suffix);

        const Result r = scan(QStringList{"--mode", "similar", "--json"} + options + QStringList{dir.path()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QString::fromUtf8(r.err), note);
        const QJsonArray groups = QJsonDocument::fromJson(r.out).object().value("groups").toArray();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().toObject().value("fileURLs").toArray().size(), members);
        QCOMPARE(QFile::exists(m_cacheHome.path() + "/lumasift/prints.sqlite"), !options.contains("--no-cache"));
    }

    void jsonKeepsAwkwardNamesIntact()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList names{
                "with space.jpg", "quote\"d.jpg", "back\\slash.jpg", "new\nline.jpg", "Été ü 写真.jpg", "tab\t.jpg"};
        for (const QString &name : names)
            QVERIFY(fixtures::writeFile(dir.path(), "sub/" + name, "identical bytes"));
        // A name that is not valid UTF-8 must not break the scan or the document.
        const QByteArray bad = QFile::encodeName(dir.path()) + "/sub/bad\xff.jpg";
        FILE *f = std::fopen(bad.constData(), "w");
        QVERIFY(f);
        std::fputs("identical bytes", f);
        std::fclose(f);

        const Result r = scan({"--json", dir.path()});
        QCOMPARE(r.exitCode, 0);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        const QJsonArray groups = doc.object().value("groups").toArray();
        QCOMPARE(groups.size(), 1);
        const QJsonObject group = groups.first().toObject();
        QCOMPARE(group.value("fileSize").toInteger(), 15);
        QCOMPARE(group.value("hash").toString().size(), 64);
        QStringList paths;
        for (const QJsonValue &v : group.value("fileURLs").toArray())
            paths.append(v.toString());
        for (const QString &name : names)
            QVERIFY2(paths.contains(dir.path() + "/sub/" + name), qPrintable(name));
    }

    void textListsEachGroup()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", "abc"));
        QVERIFY(fixtures::writeFile(dir.path(), "b.jpg", "abc"));
        const Result r = scan({dir.path()});
        QCOMPARE(r.exitCode, 0);
        const QString out = QString::fromUtf8(r.out);
        QVERIFY(out.contains("3 bytes  ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QVERIFY(out.contains("  " + dir.path() + "/a.jpg\n"));
        QVERIFY(out.contains("  " + dir.path() + "/b.jpg\n"));
        QVERIFY(r.err.isEmpty()); // progress only on a terminal
    }

    void similarModeGroupsLookAlikes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage image(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 255 / 320, (x * y) % 256, y * 255 / 240));
        QVERIFY(image.save(dir.path() + "/original.png"));
        QVERIFY(image.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(dir.path() + "/small.jpg", nullptr, 90));
        QImage other(320, 240, QImage::Format_RGB32);
        other.fill(Qt::white);
        for (int y = 0; y < 240; y += 16)
            for (int x = (y / 16 % 2) * 16; x < 320; x += 32)
                for (int dy = 0; dy < 16; ++dy)
                    for (int dx = 0; dx < 16 && x + dx < 320; ++dx)
                        other.setPixel(x + dx, y + dy, qRgb(0, 0, 0));
        QVERIFY(other.save(dir.path() + "/checkers.png"));

        const Result r = scan({"--mode", "similar", "--json", dir.path()});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray groups = QJsonDocument::fromJson(r.out).object().value("groups").toArray();
        QCOMPARE(groups.size(), 1);
        const QJsonObject group = groups.first().toObject();
        QVERIFY(group.value("hash").toString().startsWith("SIMILAR-"));
        QCOMPARE(group.value("fileURLs").toArray().size(), 2);
        QVERIFY(!group.value("fileURLs").toArray().contains(QJsonValue(dir.path() + "/checkers.png")));
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addRow("missing folder") << QStringList{"/no/such/folder"} << 1
                                        << "lumasift-scan: /no/such/folder: No such file or directory\n";
        QTest::addRow("not a folder") << QStringList{"/etc/hostname"} << 1
                                      << "lumasift-scan: /etc/hostname: Not a directory\n";
        QTest::addRow("no folder") << QStringList{} << 2 << "lumasift-scan: expected one FOLDER (see --help)\n";
        QTest::addRow("unknown mode") << QStringList{"--mode", "fuzzy", "/tmp"} << 2
                                      << "lumasift-scan: unknown mode 'fuzzy' (see --help)\n";
        QTest::addRow("limit of no images") << QStringList{"--mode", "similar", "--limit", "0", "/tmp"} << 2
                                            << "lumasift-scan: --limit takes a number of images or all, not '0' (see --help)\n";
        QTest::addRow("limit that is not a number") << QStringList{"--limit", "many", "/tmp"} << 2
                                                    << "lumasift-scan: --limit takes a number of images or all, not 'many' (see --help)\n";
    }

    void badArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Result r = scan(arguments);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(QString::fromUtf8(r.err), message);
        QVERIFY(r.out.isEmpty());
    }

    void helpDocumentsTheModes()
    {
        const Result r = scan({"--help"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("--mode"));
        QVERIFY(r.out.contains("--json"));
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
