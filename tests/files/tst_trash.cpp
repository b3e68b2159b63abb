/*
 * Tests Trash directly on byte paths: moving files into the home trash under XDG_DATA_HOME, where
 * each file goes into files/ with a matching .trashinfo record in info/, and restoring them. The
 * cases cover percent-encoded recorded paths, non-UTF-8 names and paths longer than PATH_MAX,
 * names near the length limit, numbered names on collision, the modes of created trash folders,
 * and system error texts. They also cover the per-file-system trash on a tmpfs mounted inside a
 * private mount namespace. The helpers convert QString paths to bytes for Trash and read the Path=
 * line back from a record.
 */
#include "files/trash.h"
#include "model/serviceerror.h"
#include "../support/fixtures.h"
#include "../support/longpaths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The trash takes raw bytes; most cases here are about valid UTF-8 names.
QString moveToTrash(const QString &path)
{
    return QFile::decodeName(Trash::moveToTrash(QFile::encodeName(path)));
}

void restore(const QString &trashedPath, const QString &originalPath)
{
    // Restore takes raw bytes too, so both paths go through the same local 8-bit encoding.
    Trash::restore(QFile::encodeName(trashedPath), QFile::encodeName(originalPath));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An empty array means the file could not be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString infoPathFor(const QString &trashedPath)
{
    const QFileInfo trashed(trashedPath);
    // Maps Trash/files/NAME to Trash/files/../info/NAME.trashinfo, which is the record's path
    // without needing the trash root.
    return trashed.dir().absolutePath() + QStringLiteral("/../info/") + trashed.fileName() + QStringLiteral(".trashinfo");
}

// The Path= value of a .trashinfo, decoded.
QString recordedPath(const QString &infoPath)
{
    const QByteArray text = readAll(infoPath);
    const QRegularExpression line(QStringLiteral("^Path=(.*)$"), QRegularExpression::MultilineOption);
    // Reading as Latin-1 keeps each byte as one character, so toLatin1 below gives back the exact
    // bytes before percent-decoding.
    const auto match = line.match(QString::fromLatin1(text));
    // An empty string when the record has no Path= line or cannot be read.
    return match.hasMatch() ? QFile::decodeName(QByteArray::fromPercentEncoding(match.captured(1).toLatin1())) : QString();
}

// The Path= value as stored, still percent-encoded.
QString rawRecordedPath(const QString &infoPath)
{
    const QRegularExpression line(QStringLiteral("^Path=(.*)$"), QRegularExpression::MultilineOption);
    return line.match(QString::fromLatin1(readAll(infoPath))).captured(1);
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    // Only the permission bits, including setuid, setgid and sticky; 0 when stat fails.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Empty when the action throws no ServiceError; any other exception propagates to the test.
QString errorText(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ServiceError &error) {
        return error.description();
    }
    return QString();
}

} // namespace

class TrashTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home; // holds $XDG_DATA_HOME
    // The source files being trashed, kept separate from the trash's home.
    std::unique_ptr<QTemporaryDir> m_files;
    // Set once in initTestCase; the second-file-system tests skip when it is false.
    bool m_privateMounts = false;

    // Follows from init, which sets XDG_DATA_HOME to m_home/data.
    QString trashRoot() const { return m_home->path() + QStringLiteral("/data/Trash"); }

private Q_SLOTS:
    void initTestCase()
    {
        // Mounts made for the second-file-system tests stay inside this process. This must
        // happen while the process has one thread.
        m_privateMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid() && m_files->isValid());
        // Each test gets a trash root that does not exist yet.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path() + QStringLiteral("/data")));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("encodedName");
        QTest::addRow("plain") << "photo.jpg" << "photo.jpg";
        // The expected name is the percent-encoded UTF-8 of the file name, e.g. a space becomes
        // %20 and é becomes %C3%A9.
        QTest::addRow("spaces and non-ASCII") << "Ferien 2023/Strand é 日本.jpg" << "Strand%20%C3%A9%20%E6%97%A5%E6%9C%AC.jpg";
        // Every URL-special character is encoded, % included.
        QTest::addRow("URL characters") << "a%b#c?d&e=f+g.png" << "a%25b%23c%3Fd%26e%3Df%2Bg.png";
        QTest::addRow("no extension") << "README" << "README";
    }

    void roundTrip()
    {
        QFETCH(QString, relativePath);
        QFETCH(QString, encodedName);
        const QByteArray bytes = "content of " + relativePath.toUtf8();
        QVERIFY(fixtures::writeFile(m_files->path(), relativePath, bytes));
        const QString original = m_files->filePath(relativePath);
        // The recorded path is compared against the canonical path, since the temporary folder may
        // be reached through a symlink.
        const QString canonicalOriginal = QFileInfo(original).canonicalFilePath();

        const QString trashed = moveToTrash(original);
        QCOMPARE(QFileInfo(trashed).absolutePath(), QDir(trashRoot() + QStringLiteral("/files")).absolutePath());
        QVERIFY(!QFileInfo::exists(original));
        QCOMPARE(readAll(trashed), bytes);

        const QString info = infoPathFor(trashed);
        const QString infoText = QString::fromLatin1(readAll(info));
        QVERIFY2(infoText.startsWith(QStringLiteral("[Trash Info]\n")), qPrintable(infoText));
        // The deletion date has seconds and no time zone.
        QVERIFY(QRegularExpression(QStringLiteral("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")).match(infoText).hasMatch());
        QVERIFY2(rawRecordedPath(info).endsWith(QLatin1Char('/') + encodedName), qPrintable(rawRecordedPath(info)));
        QCOMPARE(recordedPath(info), canonicalOriginal);

        restore(trashed, original);
        QCOMPARE(readAll(original), bytes);
        QVERIFY(!QFileInfo::exists(trashed));
        QVERIFY(!QFileInfo::exists(info));
    }

    void rawNamesAndLongPathsRoundTrip_data()
    {
        // The folder below the temporary one, the name, and the name expected in the trash.
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("trashedName");
        // A name whose bytes are not valid UTF-8, which must pass through as raw bytes.
        QTest::addRow("Latin-1 name") << QByteArray("Fotos") << QByteArray("caf\xe9 \xff.jpg") << QByteArray("caf\xe9 \xff.jpg");
        // The folder is nested past PATH_MAX by 300 bytes.
        QTest::addRow("path longer than PATH_MAX") << QByteArray("deep") << QByteArray("IMG_0001.jpg") << QByteArray("IMG_0001.jpg");
        // 250 bytes leaves no room for ".trashinfo" within the system's 255-byte limit.
        const QByteArray longName = QByteArray(246, 'n') + ".jpg";
        // The 250-byte name is cut to 245 bytes (241 'n' plus ".jpg"), so with ".trashinfo"
        // appended the record's name is exactly 255 bytes.
        QTest::addRow("name near the length limit") << QByteArray("Fotos") << longName << QByteArray(241, 'n') + ".jpg";
        // 200 bytes plus ".png" is 204; with ".trashinfo" that is 214, within the limit, so the
        // name is kept as it is.
        QTest::addRow("long path, long name, not UTF-8") << QByteArray("deep") << QByteArray(200, '\xe9') + ".png"
                                                          << QByteArray(200, '\xe9') + ".png";
    }

    void rawNamesAndLongPathsRoundTrip()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, trashedName);
        // The canonical root makes the original bytes match the path Trash records.
        const QByteArray root = QFile::encodeName(QFileInfo(m_files->path()).canonicalFilePath());
        QByteArray parent = root + '/' + folder;
        QCOMPARE(::mkdir(parent.constData(), 0700), 0);
        if (folder == "deep")
            parent = longpaths::makeDeepFolder(parent, PATH_MAX + 300);
        QVERIFY(!parent.isEmpty());
        const QByteArray original = parent + '/' + name;
        QVERIFY(longpaths::writeDeepFile(parent, name, "raw " + name));
        // The tree is removed through longpaths even if a check fails, since its paths are longer
        // than PATH_MAX.
        auto cleanup = qScopeGuard([&] { longpaths::removeTree(root + '/' + folder); });

        const QByteArray trashed = Trash::moveToTrash(original);
        QCOMPARE(trashed, QFile::encodeName(trashRoot()) + "/files/" + trashedName);
        QVERIFY(longpaths::readDeepFile(original).isNull());
        QCOMPARE(longpaths::readDeepFile(trashed), "raw " + name);
        // The record keeps the exact bytes of the original path, percent-encoded.
        const QByteArray info = QFile::encodeName(trashRoot()) + "/info/" + trashedName + ".trashinfo";
        const QRegularExpression line(QStringLiteral("^Path=(.*)$"), QRegularExpression::MultilineOption);
        const QString recorded = line.match(QString::fromLatin1(longpaths::readDeepFile(info))).captured(1);
        // The record must hold a value and no replacement characters, i.e. the bytes were encoded
        // and not lost.
        QVERIFY2(recorded.size() > 0 && !recorded.contains(QChar(0xfffd)), qPrintable(recorded));
        QCOMPARE(QByteArray::fromPercentEncoding(recorded.toLatin1()), original);

        Trash::restore(trashed, original);
        QCOMPARE(longpaths::readDeepFile(original), "raw " + name);
        QVERIFY(longpaths::readDeepFile(trashed).isNull());
        QVERIFY(longpaths::readDeepFile(info).isNull());
    }

    void missingDataHomeIsCreatedPrivate_data()
    {
        QTest::addColumn<bool>("viaHome");
        QTest::addRow("XDG_DATA_HOME missing") << false;
        // The second row falls back to HOME with no ~/.local/share present.
        QTest::addRow("XDG_DATA_HOME unset, no ~/.local/share") << true;
    }

    void missingDataHomeIsCreatedPrivate()
    {
        QFETCH(bool, viaHome);
        const QByteArray savedHome = qgetenv("HOME");
        QString root;
        if (viaHome) {
            qunsetenv("XDG_DATA_HOME");
            // HOME is redirected inside m_home, so the fallback trash is created under the
            // temporary folder.
            qputenv("HOME", QFile::encodeName(m_home->path() + QStringLiteral("/home")));
            root = m_home->path() + QStringLiteral("/home/.local/share/Trash");
        } else {
            qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path() + QStringLiteral("/not/yet/there")));
            root = m_home->path() + QStringLiteral("/not/yet/there/Trash");
        }
        QVERIFY(fixtures::writeFile(m_files->path(), QStringLiteral("x.jpg"), "x"));
        QString trashed;
        const QString error = errorText([&] { trashed = moveToTrash(m_files->filePath(QStringLiteral("x.jpg"))); });
        // HOME is restored before any check, so a failing comparison cannot leave it changed.
        qputenv("HOME", savedHome);
        QCOMPARE(error, QString());
        // With HOME restored, homeTrashPath resolves against the real HOME again, so the path is
        // computed each call.
        QCOMPARE(Trash::homeTrashPath(), viaHome ? QString::fromLocal8Bit(savedHome) + QStringLiteral("/.local/share/Trash") : root);
        QCOMPARE(trashed, root + QStringLiteral("/files/x.jpg"));
        // The trash root and its files/ and info/ folders are all created with mode 0700.
        for (const char *folder : {"", "/files", "/info"})
            QCOMPARE(modeOf(root + QLatin1String(folder)), mode_t(0700));
        // Nothing lands in the working folder.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("files/x.jpg"))));
    }

    void sameNameTwiceGetsUniqueNames()
    {
        QVERIFY(fixtures::writeFile(m_files->path(), QStringLiteral("a/IMG.jpg"), "first"));
        QVERIFY(fixtures::writeFile(m_files->path(), QStringLiteral("b/IMG.jpg"), "second"));
        QVERIFY(fixtures::writeFile(m_files->path(), QStringLiteral("c/IMG.jpg"), "third"));
        const QString first = moveToTrash(m_files->filePath(QStringLiteral("a/IMG.jpg")));
        const QString second = moveToTrash(m_files->filePath(QStringLiteral("b/IMG.jpg")));
        const QString third = moveToTrash(m_files->filePath(QStringLiteral("c/IMG.jpg")));
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("IMG.jpg"));
        // A clash is resolved by a number inserted before the extension, counting from 2.
        QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("IMG.2.jpg"));
        QCOMPARE(QFileInfo(third).fileName(), QStringLiteral("IMG.3.jpg"));
        QVERIFY(recordedPath(infoPathFor(second)).endsWith(QStringLiteral("/b/IMG.jpg")));

        // Restores in the reverse order of trashing; the untouched third copy keeps its record.
        restore(second, m_files->filePath(QStringLiteral("b/IMG.jpg")));
        restore(first, m_files->filePath(QStringLiteral("a/IMG.jpg")));
        QCOMPARE(readAll(m_files->filePath(QStringLiteral("a/IMG.jpg"))), QByteArray("first"));
        QCOMPARE(readAll(m_files->filePath(QStringLiteral("b/IMG.jpg"))), QByteArray("second"));
        QVERIFY(QFileInfo::exists(infoPathFor(third)));
    }

    void anOrphanInTheTrashKeepsItsName()
    {
        // A file in files/ without its .trashinfo (left by a crashed tool) is never replaced.
        QVERIFY(fixtures::writeFile(trashRoot(), QStringLiteral("files/IMG.jpg"), "orphan"));
        QVERIFY(fixtures::writeFile(m_files->path(), QStringLiteral("IMG.jpg"), "mine"));
        const QString trashed = moveToTrash(m_files->filePath(QStringLiteral("IMG.jpg")));
        // The orphan counts as a taken name, so the new file becomes IMG.2.jpg and the orphan
        // keeps its content.
        QCOMPARE(QFileInfo(trashed).fileName(), QStringLiteral("IMG.2.jpg"));
        QCOMPARE(readAll(trashRoot() + QStringLiteral("/files/IMG.jpg")), QByteArray("orphan"));
        // No record is created for the orphan's name.
        QVERIFY(!QFileInfo::exists(trashRoot() + QStringLiteral("/info/IMG.jpg.trashinfo")));
    }

    void restoreNeverReplaces()
    {
        const QString original = m_files->filePath(QStringLiteral("IMG.jpg"));
        QVERIFY(fixtures::writeFile(m_files->path(), QStringLiteral("IMG.jpg"), "old"));
        const QString trashed = moveToTrash(original);
        QVERIFY(fixtures::writeFile(m_files->path(), QStringLiteral("IMG.jpg"), "new"));

        // A restore onto an existing file fails and leaves both files, and the record, in place.
        QCOMPARE(errorText([&] { restore(trashed, original); }), QStringLiteral("File exists"));
        QCOMPARE(readAll(original), QByteArray("new"));
        QCOMPARE(readAll(trashed), QByteArray("old"));
        QVERIFY(QFileInfo::exists(infoPathFor(trashed)));
    }

    void failuresCarryTheSystemReason()
    {
        // Failures carry the system's own error text, for a missing source and for a missing
        // trashed file alike.
        QCOMPARE(errorText([&] { moveToTrash(m_files->filePath(QStringLiteral("missing.jpg"))); }),
                 QStringLiteral("No such file or directory"));
        QCOMPARE(errorText([&] { restore(trashRoot() + QStringLiteral("/files/gone.jpg"), m_files->filePath(QStringLiteral("gone.jpg"))); }),
                 QStringLiteral("No such file or directory"));
        if (::geteuid() == 0)
            QSKIP("permissions do not bind root");
        QVERIFY(fixtures::writeFile(m_files->path(), QStringLiteral("locked/x.jpg"), "x"));
        // Read and execute only: x.jpg can be read but not removed from the folder.
        QVERIFY(QFile::setPermissions(m_files->filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner));
        QCOMPARE(errorText([&] { moveToTrash(m_files->filePath(QStringLiteral("locked/x.jpg"))); }), QStringLiteral("Permission denied"));
        QVERIFY(QFile::exists(m_files->filePath(QStringLiteral("locked/x.jpg"))));
        // After the refused move the file stays put, and no .trashinfo is left behind.
        QVERIFY(QDir(trashRoot() + QStringLiteral("/info")).isEmpty());
        // Write permission is given back so the temporary folder can be removed.
        QFile::setPermissions(m_files->filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void otherFileSystemUsesItsOwnTrash_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expectedRoot");
        const QString uid = QString::number(::getuid());
        // expectedRoot is relative to the mounted file system's top; an empty value means the move
        // must be refused.
        QTest::addRow("no shared .Trash") << "" << ".Trash-" + uid;
        // Only a sticky shared .Trash is used, through a per-user subfolder; a non-sticky or
        // symlinked .Trash falls back to .Trash-uid.
        QTest::addRow("sticky shared .Trash") << "sticky" << ".Trash/" + uid;
        QTest::addRow(".Trash without sticky bit") << "plain" << ".Trash-" + uid;
        QTest::addRow(".Trash is a symlink") << "symlink" << ".Trash-" + uid;
        // A symlinked .Trash-uid is not followed; the move fails with "Permission denied".
        QTest::addRow(".Trash-uid is a symlink") << "own-symlink" << "";
    }

    void otherFileSystemUsesItsOwnTrash()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expectedRoot);
        if (!m_privateMounts)
            QSKIP("this machine allows no private mount for a second file system");
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        const QByteArray top = QFile::encodeName(mountPoint.path());
        // A 1 MB tmpfs is mounted on the temporary folder; the scope guard detaches it lazily when
        // the test ends.
        if (::mount("lumasift-test", top.constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("this machine allows no tmpfs mount");
        auto unmount = qScopeGuard([&] { ::umount2(top.constData(), MNT_DETACH); });

        const QString root = mountPoint.path();
        const QString uid = QString::number(::getuid());
        QTemporaryDir elsewhere;
        if (setup == QLatin1String("sticky") || setup == QLatin1String("plain")) {
            QVERIFY(QDir(root).mkdir(QStringLiteral(".Trash")));
            QCOMPARE(::chmod((top + "/.Trash").constData(), setup == QLatin1String("sticky") ? 01777 : 0777), 0);
        } else if (setup == QLatin1String("symlink")) {
            // The symlink's target is made sticky, so only the fact that .Trash is a symlink can
            // disqualify it.
            QCOMPARE(::chmod(QFile::encodeName(elsewhere.path()).constData(), 01777), 0);
            QVERIFY(QFile::link(elsewhere.path(), root + QStringLiteral("/.Trash")));
        } else if (setup == QLatin1String("own-symlink")) {
            QVERIFY(QFile::link(elsewhere.path(), root + QStringLiteral("/.Trash-") + uid));
        }

        QVERIFY(fixtures::writeFile(root, QStringLiteral("album/p 1.jpg"), "far away"));
        const QString original = root + QStringLiteral("/album/p 1.jpg");
        QString trashed;
        const QString error = errorText([&] { trashed = moveToTrash(original); });
        if (expectedRoot.isEmpty()) {
            QCOMPARE(error, QStringLiteral("Permission denied"));
            // After a refused move the original is intact and nothing reaches the symlink's
            // target.
            QCOMPARE(readAll(original), QByteArray("far away"));
            QVERIFY(QDir(elsewhere.path()).isEmpty());
            return;
        }
        QCOMPARE(error, QString());
        QCOMPARE(trashed, root + QLatin1Char('/') + expectedRoot + QStringLiteral("/files/p 1.jpg"));
        // On another file system the record holds the path relative to its top, still
        // percent-encoded.
        QCOMPARE(rawRecordedPath(infoPathFor(trashed)), QStringLiteral("album/p%201.jpg"));
        // The home trash is never created for such a file.
        QVERIFY(!QFileInfo::exists(trashRoot()));
        QVERIFY(QDir(elsewhere.path()).isEmpty());

        restore(trashed, original);
        QCOMPARE(readAll(original), QByteArray("far away"));
        QVERIFY(!QFileInfo::exists(infoPathFor(trashed)));
    }
};

QTEST_GUILESS_MAIN(TrashTest)
#include "tst_trash.moc"
