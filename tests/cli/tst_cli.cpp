/*
 * Runs the scanner executable (its path comes from the LUMASIFT_SCAN macro) as a child process and
 * checks its exit code, standard output and standard error for each feature of its command line.
 * Each test builds files in its own QTemporaryDir, runs scan() and reads the result either as JSON
 * through groupsOf() or as text lines. initTestCase must run first: it points XDG_CACHE_HOME and
 * XDG_DATA_HOME at two temporary folders shared by every later test. Tests that depend on those
 * stores being absent delete the SQLite file and its -wal and -shm companions before they scan.
 */
#include "../image/imagefixtures.h"
#include "../support/fixtures.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

// A test object whose private slots QTest runs in order; each slot named X_data supplies the rows
// that the slot X runs once each.
class CliTest : public QObject
{
    Q_OBJECT

private:
    // What one finished run of the scanner produced; both streams are collected whole after the
    // process ends.
    struct Result
    {
        int exitCode;
        QByteArray out;
        QByteArray err;
    };

    // The default environment is taken when each call is made, so it already holds the XDG
    // variables set in initTestCase. Waits up to 60 seconds and then reads both pipes in full.
    static Result scan(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral(LUMASIFT_SCAN), arguments);
        p.waitForFinished(60000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // Both folders live as long as the test object, so every slot sees the same cache and decision
    // store unless it deletes their files itself.
    QTemporaryDir m_cacheHome;
    QTemporaryDir m_dataHome;

    // Output that is not a JSON object, or that has no "groups" key, yields an empty array, so a
    // failed run reads as zero groups rather than an error here.
    static QJsonArray groupsOf(const Result &r)
    {
        return QJsonDocument::fromJson(r.out).object().value("groups").toArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The tool keeps prints under $XDG_CACHE_HOME; never in the home of whoever runs the tests.
        QVERIFY(m_cacheHome.isValid());
        // Set in this process so that each child inherits it through systemEnvironment() in
        // scan().
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome.path()));
        // Nor are "not duplicates" decisions read from, or written to, the user's own.
        QVERIFY(m_dataHome.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
    }

    // A decision recorded from a script leaves its group out of later scans of either mode,
    // says so on standard error, and --all-groups brings it back. A copy found later is news:
    // the group with it is shown.
    void notDuplicatesAreLeftOut_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addRow("exact") << "exact";
        QTest::addRow("similar") << "similar";
    }
    void notDuplicatesAreLeftOut()
    {
        QFETCH(QString, mode);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Both data rows share m_dataHome, so a decision recorded by the "exact" row would hide
        // the group in the "similar" row; removing the store and its WAL files gives each row a
        // clean start.
        const QString store = m_dataHome.filePath("lumasift/decisions.sqlite");
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(store + suffix);
        // Two byte-identical PNGs form one group in either mode.
        const QByteArray png = imagefixtures::encode(imagefixtures::scene(3), "PNG");
        QVERIFY(fixtures::writeFile(dir.path(), "a.png", png));
        QVERIFY(fixtures::writeFile(dir.path(), "b.png", png));

        const QStringList scanArguments{"--mode", mode, "--json", dir.path()};
        // A plain scan must find the group and, with no decision recorded yet, must not create the
        // store.
        QCOMPARE(groupsOf(scan(scanArguments)).size(), 1);
        QVERIFY(!QFileInfo::exists(store)); // reading creates nothing

        // The files are named in the opposite order from how they are listed, so the decision must
        // not depend on argument order; nothing is printed on standard output.
        const Result recorded = scan({"--not-duplicates", dir.filePath("b.png"), dir.filePath("a.png")});
        QCOMPARE(recorded.exitCode, 0);
        QVERIFY(recorded.out.isEmpty());
        QVERIFY(QFileInfo::exists(store));

        const Result hidden = scan(scanArguments);
        QCOMPARE(hidden.exitCode, 0);
        QCOMPARE(groupsOf(hidden).size(), 0);
        QCOMPARE(hidden.err, "1 group hidden as not duplicates (--all-groups shows it).\n");

        // The option comes before the mode and folder arguments; the group returns and the
        // hidden-group note disappears.
        const Result all = scan(QStringList{"--all-groups"} + scanArguments);
        QCOMPARE(groupsOf(all).size(), 1);
        QVERIFY(all.err.isEmpty());

        // A third identical file joins the same group, and the recorded pair no longer hides it:
        // the group is shown with all three files.
        QVERIFY(fixtures::writeFile(dir.path(), "c.png", png));
        const Result grown = scan(scanArguments);
        QCOMPARE(groupsOf(grown).size(), 1);
        QCOMPARE(groupsOf(grown).first().toObject().value("fileURLs").toArray().size(), 3);
    }

    // Several folders are one scan; a reference folder's files are the keepers of their groups
    // and come first, and a group made only of them is left out. Each row's files are
    // "path=picture number" (the same number: byte-identical copies; a number with "big": the
    // same picture at twice the size), its groups the members in order, "*" marking references.
    void severalFoldersAndReferences_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QString>("reason");
        QTest::addRow("two folders") << "exact" << QStringList{"A/x.png=1", "B/y.png=1", "B/z.png=2"}
                                     << QStringList{"A", "B"} << QStringList{"A/x.png B/y.png"} << "";
        QTest::addRow("a reference folder keeps") << "exact" << QStringList{"A/a.png=1", "B/longer name.png=1"}
                                                  << QStringList{"A", "--reference", "B"}
                                                  << QStringList{"*B/longer name.png A/a.png"} << "reference";
        QTest::addRow("a group of references only is left out")
                << "exact" << QStringList{"A/a.png=1", "B/b.png=2", "B/c.png=2"} << QStringList{"A", "--reference", "B"}
                << QStringList{} << "";
        QTest::addRow("a reference folder inside a folder")
                << "exact" << QStringList{"A/a.png=1", "A/archive/b.png=1"} << QStringList{"A", "--reference", "A/archive"}
                << QStringList{"*A/archive/b.png A/a.png"} << "reference";
        QTest::addRow("references only, no other folder")
                << "exact" << QStringList{"A/a.png=1", "B/b.png=1", "B/c.png=2"}
                << QStringList{"--reference", "A", "--reference", "B"} << QStringList{} << "";
        QTest::addRow("similar: the reference beats more pixels")
                << "similar" << QStringList{"A/big.png=1big", "B/small.png=1"} << QStringList{"A", "--reference", "B"}
                << QStringList{"*B/small.png A/big.png"} << "reference";
    }
    void severalFoldersAndReferences()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, files);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, groups);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Each entry is "path=N" or "path=Nbig"; only the first character of N is read, so picture
        // numbers are single digits. For example "A/big.png=1big" writes scene(1) scaled to twice
        // its size at dir/A/big.png.
        for (const QString &file : files) {
            const QStringList parts = file.split('=');
            QImage picture = imagefixtures::scene(parts[1].left(1).toInt());
            if (parts[1].endsWith("big"))
                picture = picture.scaled(picture.size() * 2);
            QVERIFY(fixtures::writeFile(dir.path(), parts[0], imagefixtures::encode(picture, "PNG")));
        }
        QStringList args{"--mode", mode, "--json"};
        for (const QString &argument : arguments)
            args.append(argument.startsWith("--") ? argument : dir.filePath(argument));
        const Result r = scan(args);
        QCOMPARE(r.exitCode, 0);
        QStringList got;
        // Rebuilds each group as one string of paths relative to dir, with "*" before members also
        // listed in "references". For example the reference row gives "*B/longer name.png
        // A/a.png".
        for (const QJsonValue &value : groupsOf(r)) {
            const QJsonObject group = value.toObject();
            const QJsonArray members = group.value("fileURLs").toArray();
            const QJsonArray references = group.value("references").toArray();
            QStringList names;
            for (const QJsonValue &member : members)
                names.append((references.contains(member) ? "*" : "") + QDir(dir.path()).relativeFilePath(member.toString()));
            got.append(names.join(' '));
            // In every group the suggested keeper is the first member, whatever the reason.
            QCOMPARE(group.value("suggestedKeep"), members.first());
            // Rows with an empty reason do not check suggestedReason, because they expect no group
            // or only ordinary ones.
            if (!reason.isEmpty())
                QCOMPARE(group.value("suggestedReason").toString(), reason);
        }
        // Comparing whole lists checks the group count, the member order and the group order
        // together.
        QCOMPARE(got, groups);
    }

    void notDuplicatesRefusesBadFiles_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addRow("one file") << QStringList{"a.jpg"} << 2
                                  << "lumasift-scan: --not-duplicates takes two files or more (see --help)\n";
        QTest::addRow("one file twice") << QStringList{"a.jpg", "./a.jpg"} << 2
                                        << "lumasift-scan: --not-duplicates takes two different files or more (see --help)\n";
        QTest::addRow("missing file") << QStringList{"a.jpg", "gone.jpg"} << 1
                                      << "lumasift-scan: DIR/gone.jpg: No such file or directory\n";
        QTest::addRow("a folder") << QStringList{"a.jpg", "sub"} << 1 << "lumasift-scan: DIR/sub: Not a regular file\n";
    }
    void notDuplicatesRefusesBadFiles()
    {
        QFETCH(QStringList, files);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Writing sub/b.jpg creates the folder "sub" that the "a folder" row passes as a file.
        QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", "abc"));
        QVERIFY(fixtures::writeFile(dir.path(), "sub/b.jpg", "abc"));
        const QString store = m_dataHome.filePath("lumasift/decisions.sqlite");
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(store + suffix);
        QStringList arguments{"--not-duplicates"};
        for (const QString &file : files)
            arguments.append(dir.filePath(file));
        const Result r = scan(arguments);
        QCOMPARE(r.exitCode, exitCode);
        // Messages carry the absolute path; "DIR" in the expected text stands for the temporary
        // folder.
        QCOMPARE(QString::fromUtf8(r.err), QString(message).replace("DIR", dir.path()));
        // No refused call may create the decision store, whether the usage error exits 2 or the
        // file error exits 1.
        QVERIFY(!QFileInfo::exists(store));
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
        // A gradient picture saved five times gives five identical PNGs, so a similar scan finds
        // one group whose size shows how many images were compared.
        QImage image(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 4, (x * y) % 256, y * 5));
        for (int i = 0; i < 5; ++i)
            QVERIFY(image.save(dir.path() + QStringLiteral("/copy%1.png").arg(i)));
        // Removing the prints cache makes each row start without stored prints, so the existence
        // check at the end reflects only this row's run.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(m_cacheHome.path() + "/lumasift/prints.sqlite" + suffix);

        // With "--limit 3" only three of the five copies are compared and a note on standard error
        // says so; a limit equal to or above the count, or "all", compares all five silently.
        const Result r = scan(QStringList{"--mode", "similar", "--json"} + options + QStringList{dir.path()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QString::fromUtf8(r.err), note);
        const QJsonArray groups = QJsonDocument::fromJson(r.out).object().value("groups").toArray();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().toObject().value("fileURLs").toArray().size(), members);
        // The cache file exists after the run exactly when --no-cache was not given.
        QCOMPARE(QFile::exists(m_cacheHome.path() + "/lumasift/prints.sqlite"), !options.contains("--no-cache"));
    }

    void jsonKeepsAwkwardNamesIntact()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList names{
                "with space.jpg", "quote\"d.jpg", "back\\slash.jpg", "new\nline.jpg", "Été ü 写真.jpg", "tab\t.jpg"};
        // Every file holds the same 15 bytes, so all of them, including the one with a name that
        // is not UTF-8, form a single group.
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
        // The content hash is written as 64 characters.
        QCOMPARE(group.value("hash").toString().size(), 64);
        QStringList paths;
        for (const QJsonValue &v : group.value("fileURLs").toArray())
            paths.append(v.toString());
        // Names holding quotes, backslashes, newlines, tabs and non-ASCII text must come back as
        // plain paths once the JSON is decoded.
        for (const QString &name : names)
            QVERIFY2(paths.contains(dir.path() + "/sub/" + name), qPrintable(name));
        // The name that is not UTF-8 comes as a file URL that keeps its bytes.
        QVERIFY2(paths.contains("file://" + dir.path() + "/sub/bad%FF.jpg"), qPrintable(paths.join('|')));
    }

    void jsonIsLaidOutAsOneDocument()
    {
        // The document is written group by group; it must read back to the same bytes.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char *name : {"a.jpg", "b/a.jpg", "c.jpg", "d/c.jpg", "d/e.jpg"})
            QVERIFY(fixtures::writeFile(dir.path(), name, QByteArray(name).right(5) == "a.jpg" ? "one" : "three"));
        // Scanning dir/b checks that a document with no groups has the same layout as one with
        // groups.
        for (const QString &folder : {dir.path(), dir.path() + "/b"}) {
            const Result r = scan({"--json", folder});
            QCOMPARE(r.exitCode, 0);
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
            // The output must be byte for byte what Qt's indented writer makes of the parsed
            // document, so writing group by group must not add or drop any whitespace.
            QCOMPARE(r.out, doc.toJson(QJsonDocument::Indented));
        }
    }

    void textCannotBeForged()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A file name holding newlines that imitate a group header and a member line; left
        // unescaped, it would show up as an extra group in the text output.
        const QString forged = "x.jpg\n\n4242 bytes  forged-group\n  y.jpg";
        QVERIFY(fixtures::writeFile(dir.path(), forged, "abc"));
        QVERIFY(fixtures::writeFile(dir.path(), "z.jpg", "abc"));
        // A name with an escape sequence and the byte 0xFF is made with rename, since writeFile
        // takes a QString path and could not hold these raw bytes.
        const QByteArray bad = QFile::encodeName(dir.path()) + "/esc\x1b[2J\xff.jpg";
        QVERIFY(fixtures::writeFile(dir.path(), "tmp", "abc"));
        QCOMPARE(::rename(QFile::encodeName(dir.path() + "/tmp").constData(), bad.constData()), 0);
        const Result r = scan({dir.path()});
        QCOMPARE(r.exitCode, 0);
        // The output ends with a newline, so splitting leaves a final empty element.
        const QList<QByteArray> lines = r.out.split('\n');
        QCOMPARE(lines.size(), 6); // header, three members, the blank line, the end
        QVERIFY(lines[0].startsWith("3 bytes  "));
        // The members in any order (the keeper comes first), each on one line of its own.
        QList<QByteArray> members = lines.mid(1, 3);
        // The keeper is listed first, so the order of the members is not fixed; sorting by bytes
        // puts "esc..." before "x.jpg..." before "z.jpg".
        std::sort(members.begin(), members.end());
        // Control characters and bytes that are not UTF-8 appear as backslash escapes, so each
        // member stays on one line.
        QCOMPARE(members[0], "  " + QFile::encodeName(dir.path()) + "/esc\\x1b[2J\\xff.jpg");
        QCOMPARE(members[1], "  " + QFile::encodeName(dir.path()) + "/x.jpg\\n\\n4242 bytes  forged-group\\n  y.jpg");
        QCOMPARE(members[2], "  " + QFile::encodeName(dir.path()) + "/z.jpg");
    }

    void whatWasLeftOutIsSaid()
    {
        // Out of descriptors, the scan cannot open the deepest folders (root included): it goes
        // on with the rest and names them at the end.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::writeFile(dir.path(), "a.jpg", "same"));
        QVERIFY(fixtures::writeFile(dir.path(), "b.jpg", "same"));
        QString deep = dir.path();
        QString relativeDeep;
        // Nests folders with 200-character names until the path is over 3800 characters; mkdir may
        // fail only once the path is past 4000 characters.
        const QString component(200, 'd');
        for (int i = 0; i < 30; ++i) {
            deep += '/' + component;
            QVERIFY(QDir().mkdir(deep) || deep.size() > 4000);
            if (deep.size() > 3800)
                break;
        }
        QProcess p;
        // Runs in the child before the scanner starts and caps it at 24 open descriptors, so the
        // deepest folders cannot be opened.
        p.setChildProcessModifier([] {
            const rlimit low{24, 24};
            setrlimit(RLIMIT_NOFILE, &low);
        });
        p.start(QStringLiteral(LUMASIFT_SCAN), {dir.path()});
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Folders that cannot be read do not fail the scan: the exit code stays 0 and the two
        // files at the top still form their group.
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(out.contains("  " + QFile::encodeName(dir.path()) + "/a.jpg\n  " + QFile::encodeName(dir.path()) + "/b.jpg\n"), out.constData());
        const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], "lumasift-scan: the scan left out 1 folder(s) or file(s) it could not read:");
        // The left-out folder is named relative to the scanned folder, followed by the system's
        // error text.
        QVERIFY2(lines[1].startsWith("  " + component + '/') && lines[1].endsWith(": Too many open files"), qPrintable(lines[1].right(60)));
    }

    // Each group names the copy to keep, spelled exactly as in its fileURLs and first among
    // them, and the rule that chose it: by default the picture with more pixels, then a name
    // without copy marks, then the oldest; --keep gives other rules.
    void jsonSuggestsAKeeper_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("keep");
        QTest::addColumn<QString>("keeper");
        QTest::addColumn<QString>("reason");
        QTest::addRow("exact: the oldest copy") << "exact" << QStringList{} << "b/old.png" << "oldest";
        QTest::addRow("exact: a copy mark loses before the date") << "exact" << QStringList{} << "c/picture.png"
                                                                  << "oldest";
        QTest::addRow("similar: the larger picture") << "similar" << QStringList{} << "big.png" << "pixels";
        QTest::addRow("exact, newest") << "exact" << QStringList{"--keep", "newest"} << "a.png" << "newest";
        QTest::addRow("exact, in a folder") << "exact" << QStringList{"--keep", "in:DIR/c,oldest"} << "c/picture (1).png"
                                            << "in:DIR/c";
        QTest::addRow("exact, not in a folder, repeated option")
                << "exact" << QStringList{"--keep", "not-in:DIR/b", "--keep", "oldest"} << "c/picture (1).png" << "oldest";
        QTest::addRow("similar, the largest file before pixels") << "similar" << QStringList{"--keep", "format:png,size"}
                                                                 << "big.png" << "size";
    }
    void jsonSuggestsAKeeper()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, keep);
        QFETCH(QString, keeper);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage picture(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 4, y * 5, (x + y) * 2));
        QVERIFY(picture.save(dir.filePath("a.png")));
        // Copies a.png to the given name, creating its folder, and sets the copy's modification
        // time that many years back; a.png keeps the current time and so is always the newest.
        const auto copyAged = [&](const QString &name, int years) {
            QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath()));
            QVERIFY(QFile::copy(dir.filePath("a.png"), dir.filePath(name)));
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addYears(-years), QFileDevice::FileModificationTime));
        };
        // In this row the marked name "picture (1).png" is five years old and "picture.png" only
        // one, yet the unmarked name is expected as keeper.
        if (QTest::currentDataTag() == QLatin1String("exact: a copy mark loses before the date")) {
            copyAged("c/picture (1).png", 5);
            copyAged("c/picture.png", 1);
        } else {
            // In the other rows b/old.png is the oldest copy at three years and c/picture (1).png
            // is two years old. With "not-in:DIR/b" followed by "oldest", the older of a.png and
            // that file wins.
            copyAged("b/old.png", 3);
            copyAged("c/picture (1).png", 2);
        }
        // Only similar rows get big.png at twice the size; in the "format:png,size" row every
        // member is a PNG, so the format ties and the larger file wins.
        if (mode == QLatin1String("similar"))
            QVERIFY(picture.scaled(128, 96).save(dir.filePath("big.png")));

        QStringList arguments{"--mode", mode, "--json"};
        for (const QString &argument : keep)
            arguments.append(QString(argument).replace("DIR", dir.path()));
        // The folder is appended to the argument list in place before the call.
        const Result r = scan(arguments << dir.path());
        QCOMPARE(r.exitCode, 0);
        const QJsonArray groups = QJsonDocument::fromJson(r.out).object().value("groups").toArray();
        QCOMPARE(groups.size(), 1);
        const QJsonObject group = groups.first().toObject();
        QCOMPARE(group.value("suggestedKeep"), group.value("fileURLs").toArray().first());
        QCOMPARE(group.value("suggestedKeep").toString(), dir.filePath(keeper));
        QCOMPARE(group.value("suggestedReason").toString(), QString(reason).replace("DIR", dir.path()));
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
        // The text header is the shared size in bytes, two spaces, then the content hash, followed
        // by each member indented by two spaces.
        QVERIFY(out.contains("3 bytes  ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QVERIFY(out.contains("  " + dir.path() + "/a.jpg\n"));
        QVERIFY(out.contains("  " + dir.path() + "/b.jpg\n"));
        // Standard error is a pipe here, not a terminal, so no progress is written and the stream
        // stays empty.
        QVERIFY(r.err.isEmpty()); // progress only on a terminal
    }

    // An exact scan of a folder runs without the image decoders, the photo library's SQLite or
    // Qt Gui (they cost most of its memory); the scans that need them load them. The dynamic
    // loader names every library it maps when LD_DEBUG asks it to.
    void loadsImageLibrariesOnlyWhenNeeded_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("loadsImages");
        QTest::addRow("exact, text") << QStringList{} << false;
        QTest::addRow("exact, JSON with keepers") << QStringList{"--json"} << false;
        QTest::addRow("similar") << QStringList{"--mode", "similar", "--json"} << true;
    }
    void loadsImageLibrariesOnlyWhenNeeded()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, loadsImages);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray png = imagefixtures::encode(imagefixtures::scene(3), "PNG");
        QVERIFY(fixtures::writeFile(dir.path(), "a.png", png));
        QVERIFY(fixtures::writeFile(dir.path(), "b/a.png", png));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With this value the dynamic loader writes the name of every library it maps to standard
        // error, mixed in with the scanner's own messages.
        environment.insert("LD_DEBUG", "files");
        const Result r = scan(arguments << dir.path(), environment);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("a.png"));
        // Checks that loader tracing worked at all, so that a missing name below cannot come from
        // tracing being off.
        QVERIFY2(r.err.contains("file=libQt6Core.so"), "the loader did not name what it loaded");
        // Each of these libraries must appear in the trace exactly when the row expects images to
        // be decoded.
        for (const char *library : {"lumasift-scan-images.so", "libQt6Gui.so", "libheif.so", "libsqlite3.so"})
            QVERIFY2(r.err.contains(library) == loadsImages, library);
    }

    // The program alone, without its image module: an exact scan still works, a similar one
    // says what is missing and fails.
    void withoutTheImageModule()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Only the executable is copied into a fresh bin folder, with nothing placed beside it.
        const QString program = dir.filePath("bin/lumasift-scan");
        QVERIFY(QDir().mkpath(dir.filePath("bin")));
        QVERIFY(QFile::copy(QStringLiteral(LUMASIFT_SCAN), program));
        QVERIFY(fixtures::writeFile(dir.path(), "images/a.jpg", "abc"));
        QVERIFY(fixtures::writeFile(dir.path(), "images/b.jpg", "abc"));

        QProcess exact;
        exact.start(program, {"--json", dir.filePath("images")});
        QVERIFY(exact.waitForFinished(60000));
        QCOMPARE(exact.exitCode(), 0);
        // The exact scan finds the group of the two identical files without the image decoders.
        QCOMPARE(QJsonDocument::fromJson(exact.readAllStandardOutput()).object().value("groups").toArray().size(), 1);

        QProcess similar;
        similar.start(program, {"--mode", "similar", dir.filePath("images")});
        QVERIFY(similar.waitForFinished(60000));
        // The similar scan exits 1, names the module it could not load on standard error and
        // writes nothing to standard output.
        QCOMPARE(similar.exitCode(), 1);
        const QByteArray err = similar.readAllStandardError();
        QVERIFY2(err.startsWith("lumasift-scan: cannot load the image decoders: ") && err.contains("lumasift-scan-images.so"),
                 err.constData());
        QVERIFY(similar.readAllStandardOutput().isEmpty());
    }

    // The image decoders, HEIC among them, work in a scan that loads them on demand.
    void similarModeReadsHeic()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QImage photo = imagefixtures::scene(11);
        // Requires that HEIC encoding worked, so that a missing encoder fails the test rather than
        // skipping the check.
        const QByteArray heic = imagefixtures::encodeHeic(photo);
        QVERIFY(!heic.isEmpty());
        QVERIFY(fixtures::writeFile(dir.path(), "copy.heic", heic));
        QVERIFY(photo.save(dir.path() + "/original.png"));
        // A different scene goes in the same folder to check that the group holds only the HEIC
        // copy and the PNG original.
        QVERIFY(imagefixtures::scene(12).save(dir.path() + "/other.png"));

        const Result r = scan({"--mode", "similar", "--json", dir.path()});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray groups = QJsonDocument::fromJson(r.out).object().value("groups").toArray();
        QCOMPARE(groups.size(), 1);
        const QJsonArray members = groups.first().toObject().value("fileURLs").toArray();
        QVERIFY(members.contains(QJsonValue(dir.path() + "/copy.heic")));
        QVERIFY(members.contains(QJsonValue(dir.path() + "/original.png")));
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
        // A half-size, smoothly scaled JPEG at quality 90 differs in bytes and pixel count but
        // must still group with the original.
        QVERIFY(image.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(dir.path() + "/small.jpg", nullptr, 90));
        // A black and white board of 16-pixel squares, unrelated to the gradient, which must stay
        // out of the group.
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
        // Similar groups carry an identifier with this prefix in place of a content hash.
        QVERIFY(group.value("hash").toString().startsWith("SIMILAR-"));
        QCOMPARE(group.value("fileURLs").toArray().size(), 2);
        QVERIFY(!group.value("fileURLs").toArray().contains(QJsonValue(dir.path() + "/checkers.png")));
    }

    void theOutputDoesNotDependOnTheDepth_data()
    {
        QTest::addColumn<QStringList>("format");
        QTest::addColumn<QString>("depth");
        for (const char *depth : {"1", "3", "64"}) {
            QTest::addRow("text, depth %s", depth) << QStringList{} << depth;
            QTest::addRow("json, depth %s", depth) << QStringList{"--json"} << depth;
        }
    }

    void theOutputDoesNotDependOnTheDepth()
    {
        QFETCH(QStringList, format);
        QFETCH(QString, depth);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (int i = 0; i < 150; ++i) {
            // The contents depend only on i modulo 40 and i modulo 5, so i, i+40, i+80 and i+120
            // hold the same bytes. For example i=1 gives 7919 % 1000 + 1000 = 1919, repeated
            // twice: "19191919".
            const QByteArray contents = QByteArray::number(i % 40 * 7919 % 1000 + 1000).repeated(i % 5 + 1);
            // The 150 files are spread over six folders with four subfolders each, so reads cross
            // many folders.
            QVERIFY(fixtures::writeFile(dir.path(), QStringLiteral("d%1/e%2/%3.jpg").arg(i % 6).arg(i % 4).arg(i), contents));
        }
        const Result expected = scan(format + QStringList{dir.path()});
        QCOMPARE(expected.exitCode, 0);
        // More than 100 output lines shows that many groups were found, so the comparison covers
        // real output.
        QVERIFY(expected.out.count('\n') > 100);
        // Output and messages at io-depth 1, 3 and 64 must match the default run byte for byte,
        // including group order.
        const Result r = scan(format + QStringList{"--io-depth", depth, dir.path()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, expected.out);
        QCOMPARE(r.err, expected.err);
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Usage errors exit with 2; folders that are missing or are not folders exit with 1. The
        // message goes to standard error and standard output stays empty.
        QTest::addRow("missing folder") << QStringList{"/no/such/folder"} << 1
                                        << "lumasift-scan: /no/such/folder: No such file or directory\n";
        QTest::addRow("not a folder") << QStringList{"/etc/hostname"} << 1
                                      << "lumasift-scan: /etc/hostname: Not a directory\n";
        QTest::addRow("no folder") << QStringList{} << 2 << "lumasift-scan: expected one FOLDER or more (see --help)\n";
        QTest::addRow("unknown mode") << QStringList{"--mode", "fuzzy", "/tmp"} << 2
                                      << "lumasift-scan: unknown mode 'fuzzy' (see --help)\n";
        QTest::addRow("limit of no images") << QStringList{"--mode", "similar", "--limit", "0", "/tmp"} << 2
                                            << "lumasift-scan: --limit takes a number of images or all, not '0' (see --help)\n";
        QTest::addRow("a keep rule that is none") << QStringList{"--keep", "pixels,biggest", "/tmp"} << 2
                                                  << "lumasift-scan: --keep: 'biggest' is not a rule (see --help)\n";
        QTest::addRow("limit that is not a number") << QStringList{"--limit", "many", "/tmp"} << 2
                                                    << "lumasift-scan: --limit takes a number of images or all, not 'many' (see --help)\n";
        QTest::addRow("no reads at once") << QStringList{"--io-depth", "0", "/tmp"} << 2
                                          << "lumasift-scan: --io-depth takes a number from 1 to 1024, not '0' (see --help)\n";
        QTest::addRow("a depth that is not a number") << QStringList{"--io-depth", "deep", "/tmp"} << 2
                                                      << "lumasift-scan: --io-depth takes a number from 1 to 1024, not 'deep' (see --help)\n";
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

    // A FOLDER whose name is not UTF-8 (Latin-1, from an old archive) is taken by its bytes.
    // The bytes cannot pass through QProcess's text arguments, so a shell hands them over.
    void aFolderNameThatIsNotUtf8IsScanned()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The byte 0xE9 is appended raw, so the folder name is Latin-1 and not valid UTF-8.
        const QByteArray folder = QFile::encodeName(dir.path()) + "/Caf\xe9";
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        for (const char *name : {"/a.jpg", "/b.jpg"}) {
            const QByteArray path = folder + name;
            // Files are created with POSIX calls so the raw path bytes reach the file system;
            // O_EXCL makes the test fail if a file already exists.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "same bytes", 10), ssize_t(10));
            ::close(fd);
        }
        QProcess p;
        p.setWorkingDirectory(dir.path());
        // The shell gets the scanner path as $0 and builds the folder argument with printf, where
        // octal 351 is the same byte as \xe9 above. The working directory makes the relative name
        // resolve to the folder just made.
        p.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --json \"$(printf 'Caf\\351')\""), QStringLiteral(LUMASIFT_SCAN)});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QJsonArray groups = QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("groups").toArray();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().toObject().value("fileURLs").toArray().size(), 2);
    }

    // A copy of a photo with a range of its bytes lost, larger than the intact copy beside it:
    // the intact copy is suggested, and the damaged one is marked in the members' facts.
    void aDamagedCopyIsNeverTheSuggestedKeeper()
    {
        using namespace imagefixtures;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QImage photo = scene(21, QSize(640, 480));
        // A 640x480 JPEG at quality 92, which is larger than the 320x240 copy at quality 85
        // written below.
        QByteArray large = encode(photo, "jpeg", 92);
        // The last few percent lost: the picture still looks like the photo, bottom rows aside.
        large.replace(large.size() * 92 / 100, large.size() / 25, QByteArray(large.size() / 25, '\0'));
        QVERIFY(fixtures::writeFile(dir.path(), "a-unfinished.jpg", large));
        QVERIFY(fixtures::writeFile(dir.path(), "b-intact.jpg", encode(photo.scaled(320, 240), "jpeg", 85)));

        const Result r = scan({"--mode", "similar", "--no-cache", "--json", dir.path()});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray groups = QJsonDocument::fromJson(r.out).object().value("groups").toArray();
        QCOMPARE(groups.size(), 1);
        const QJsonObject group = groups.first().toObject();
        const QString unfinished = dir.path() + "/a-unfinished.jpg";
        const QString intact = dir.path() + "/b-intact.jpg";
        // The keeper first, as every group is written.
        QCOMPARE(group.value("fileURLs").toArray(), (QJsonArray{intact, unfinished}));
        QCOMPARE(group.value("suggestedKeep").toString(), intact);
        QCOMPARE(group.value("suggestedReason").toString(), QStringLiteral("undamaged"));
        const QJsonArray members = group.value("members").toArray();
        QCOMPARE(members.size(), 2);
        QCOMPARE(members[0].toObject().value("url").toString(), intact);
        QCOMPARE(members[0].toObject().value("damaged").toBool(), false);
        // The "damage" key appears only on damaged members.
        QVERIFY(!members[0].toObject().contains("damage"));
        QCOMPARE(members[1].toObject().value("url").toString(), unfinished);
        QCOMPARE(members[1].toObject().value("damaged").toBool(), true);
        // The damage text is the decoder's warning message.
        QVERIFY(members[1].toObject().value("damage").toString().startsWith("Corrupt JPEG data"));
        // The damaged copy still decodes to its full 640x480 size.
        QCOMPARE(members[1].toObject().value("pixels").toInteger(), 640 * 480);
    }

    void helpDocumentsTheModes()
    {
        const Result r = scan({"--help"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("--mode"));
        QVERIFY(r.out.contains("--json"));
    }

    // The version is the one the build sets, as the app's About window shows it.
    void versionIsTheBuildsVersion()
    {
        const Result r = scan({"--version"});
        QCOMPARE(r.exitCode, 0);
        // The macro is a string literal, so it joins the expected text at compile time.
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("lumasift-scan " LUMASIFT_VERSION "\n"));
    }
};

// Builds main with a non-GUI application object, so the test itself does not need a display.
QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
