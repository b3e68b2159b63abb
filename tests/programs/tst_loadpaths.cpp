// The programs as built and as installed never make the dynamic loader look for libraries
// in the working folder: their RUNPATH and RPATH hold no empty and no relative entry.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <elf.h>

namespace {

// The RPATH and RUNPATH entries of an ELF file, in the order of its dynamic section; an
// error text when the file is not a 64-bit little-endian ELF file that can be read.
struct SearchPaths
{
    QList<QByteArray> entries;
    QString error;
};

SearchPaths searchPaths(const QString &path)
{
    SearchPaths result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    const QByteArray elf = file.readAll();
    const auto fits = [&elf](quint64 offset, quint64 size) { return offset <= quint64(elf.size()) && size <= quint64(elf.size()) - offset; };
    Elf64_Ehdr header;
    if (!fits(0, sizeof header) || std::memcmp(elf.constData(), ELFMAG, SELFMAG) != 0
        || elf[EI_CLASS] != ELFCLASS64 || elf[EI_DATA] != ELFDATA2LSB) {
        result.error = QStringLiteral("not a 64-bit little-endian ELF file");
        return result;
    }
    std::memcpy(&header, elf.constData(), sizeof header);
    const auto section = [&](quint64 index, Elf64_Shdr *out) {
        const quint64 at = header.e_shoff + index * header.e_shentsize;
        if (index >= header.e_shnum || header.e_shentsize < sizeof(Elf64_Shdr) || !fits(at, sizeof(Elf64_Shdr)))
            return false;
        std::memcpy(out, elf.constData() + at, sizeof(Elf64_Shdr));
        return true;
    };
    bool foundDynamic = false;
    for (quint64 i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr dynamic, strings;
        if (!section(i, &dynamic) || dynamic.sh_type != SHT_DYNAMIC)
            continue;
        foundDynamic = true;
        if (!section(dynamic.sh_link, &strings) || !fits(dynamic.sh_offset, dynamic.sh_size)
            || !fits(strings.sh_offset, strings.sh_size)) {
            result.error = QStringLiteral("damaged dynamic section");
            return result;
        }
        for (quint64 at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, elf.constData() + dynamic.sh_offset + at, sizeof entry);
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag != DT_RPATH && entry.d_tag != DT_RUNPATH)
                continue;
            if (entry.d_un.d_val >= strings.sh_size) {
                result.error = QStringLiteral("search path outside the string table");
                return result;
            }
            const char *text = elf.constData() + strings.sh_offset + entry.d_un.d_val;
            const QByteArray value(text, qsizetype(strnlen(text, size_t(strings.sh_size - entry.d_un.d_val))));
            // The loader splits the value at every colon; an empty piece is an entry too.
            result.entries += value.split(':');
        }
    }
    if (!foundDynamic)
        result.error = QStringLiteral("no dynamic section");
    return result;
}

// An entry the loader resolves without the working folder: an absolute path, or one that
// starts at the file's own folder.
bool independentOfWorkingFolder(const QByteArray &entry)
{
    if (entry.startsWith('/'))
        return true;
    for (const QByteArray origin : {QByteArray("$ORIGIN"), QByteArray("${ORIGIN}")}) {
        if (entry == origin || entry.startsWith(origin + '/'))
            return true;
    }
    return false;
}

} // namespace

class LoadPathsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_installed;
    QString m_installError;

private Q_SLOTS:
    void initTestCase()
    {
        // The programs as `cmake --install` lays them out, in a prefix of our own.
        QVERIFY(m_installed.isValid());
        QProcess install;
        install.start(QStringLiteral(CMAKE_COMMAND), {QStringLiteral("--install"), QStringLiteral(BUILD_DIR),
                                                      QStringLiteral("--prefix"), m_installed.path()});
        QVERIFY(install.waitForFinished(240000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAllStandardError().constData());
    }

    void readerSeesEveryEntry()
    {
        // A probe built with a relative entry and an absolute one: the reader finds both, and
        // the check refuses the relative one, so a program's clean result means something.
        const SearchPaths probe = searchPaths(QStringLiteral(PROBE));
        QVERIFY2(probe.error.isEmpty(), qPrintable(probe.error));
        QCOMPARE(probe.entries, (QList<QByteArray>{"probe-libs", "/opt/probe/lib"}));
        QVERIFY(!independentOfWorkingFolder(probe.entries.at(0)));
        QVERIFY(independentOfWorkingFolder(probe.entries.at(1)));
        QVERIFY(!independentOfWorkingFolder(""));
        QVERIFY(!independentOfWorkingFolder("$ORIGINAL/lib"));
        QVERIFY(independentOfWorkingFolder("$ORIGIN/../lib"));
    }

    void noEntryDependsOnTheWorkingFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addRow("lumasift, build tree") << QStringLiteral(LUMASIFT);
        QTest::addRow("lumasift-scan, build tree") << QStringLiteral(LUMASIFT_SCAN);
        QTest::addRow("lumasift-scan-images, build tree") << QStringLiteral(LUMASIFT_SCAN_IMAGES);
        const QString prefix = m_installed.path() + QLatin1Char('/');
        QTest::addRow("lumasift, installed") << prefix + QStringLiteral(INSTALLED_LUMASIFT);
        QTest::addRow("lumasift-scan, installed") << prefix + QStringLiteral(INSTALLED_LUMASIFT_SCAN);
        QTest::addRow("lumasift-scan-images, installed") << prefix + QStringLiteral(INSTALLED_LUMASIFT_SCAN_IMAGES);
    }

    void noEntryDependsOnTheWorkingFolder()
    {
        QFETCH(QString, path);
        const SearchPaths paths = searchPaths(path);
        QVERIFY2(paths.error.isEmpty(), qPrintable(path + QStringLiteral(": ") + paths.error));
        for (const QByteArray &entry : paths.entries)
            QVERIFY2(independentOfWorkingFolder(entry),
                     qPrintable(QStringLiteral("%1: search path entry \"%2\" is looked up from the working folder")
                                        .arg(path, QString::fromUtf8(entry))));
    }
};

QTEST_GUILESS_MAIN(LoadPathsTest)
#include "tst_loadpaths.moc"
