// lumasift-scan: the scanners of Lumasift on the command line.
//
// Groups go to standard output, as text or as one JSON document; progress goes to standard
// error when it is a terminal; what the scan left out is listed on standard error when it
// ends, from the scan's own report of it (the one the application shows too).

#include "imagemodule.h"
#include "notduplicates.h"
#include "model/diagnostics.h"
#include "model/duplicategroup.h"
#include "model/isotime.h"
#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "model/version.h"
#include "scan/duplicatedetector.h"
#include "scan/grouparrangement.h"
#include "scan/keepersuggestion.h"
#include "scan/referencefolders.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {


// A member in the JSON document: a file's path, or a library asset's photos:// URL. A path
// that is not valid UTF-8 cannot be a JSON string as it stands; it is given as its file://
// URL, with the bytes that are not UTF-8 percent-encoded, so no byte of the name is lost.
QString jsonMember(const QUrl &url)
{
    if (isPhotoAssetURL(url))
        return url.toString(QUrl::FullyEncoded);
    const QByteArray path = localPathBytes(url);
    const QString text = QString::fromUtf8(path);
    return text.toUtf8() == path ? text : url.toString(QUrl::FullyEncoded);
}

// A member in the text output: control characters and bytes that are not UTF-8 are escaped,
// so a file name can never forge a line (or a group) of the output.
QByteArray textMember(const QUrl &url)
{
    if (isPhotoAssetURL(url))
        return url.toString(QUrl::FullyEncoded).toUtf8();
    return escapedPath(localPathBytes(url)).toUtf8();
}

// What the keeper rules compared about each of `members`, in that order; null where unknown.
QJsonArray jsonFacts(const QList<QUrl> &members, const QList<KeeperFacts> &facts)
{
    QJsonArray result;
    for (const QUrl &url : members) {
        const auto found = std::find_if(facts.begin(), facts.end(), [&url](const KeeperFacts &f) { return f.url == url; });
        const KeeperFacts f = found != facts.end() ? *found : KeeperFacts{url};
        QJsonObject member{
                {QStringLiteral("url"), jsonMember(url)},
                {QStringLiteral("pixels"), f.pixels > 0 ? QJsonValue(f.pixels) : QJsonValue()},
                {QStringLiteral("fileSize"), f.fileSize >= 0 ? QJsonValue(f.fileSize) : QJsonValue()},
                {QStringLiteral("modified"), f.modified.isValid() ? QJsonValue(isoUtcWithMs(f.modified)) : QJsonValue()},
                {QStringLiteral("damaged"), !f.damage.isEmpty()},
        };
        if (!f.damage.isEmpty())
            member.insert(QStringLiteral("damage"), f.damage);
        result.append(member);
    }
    return result;
}

// `text` with every line indented by eight spaces, as a member of the document's array.
QByteArray indented(const QByteArray &text)
{
    constexpr QByteArrayView indent("        ");
    QByteArray out;
    out.reserve(text.size() + (text.count('\n') + 1) * indent.size());
    out += indent;
    qsizetype from = 0;
    for (qsizetype end; (end = text.indexOf('\n', from)) >= 0; from = end + 1) {
        out += QByteArrayView(text).sliced(from, end + 1 - from);
        out += indent;
    }
    out += QByteArrayView(text).sliced(from);
    return out;
}

void writeErr(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

void writeOut(FILE *out, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
}

// Writes the groups as they come, as text or as one JSON document. The document is written
// one group at a time, laid out exactly as QJsonDocument lays out the whole, so a large result
// is never held twice (as values and as text), nor, from an exact scan, held at all.
// Each group is written with its keeper first; a group made only of reference members is
// left out. `library` answers for library members when the keeper is chosen.
class GroupWriter
{
public:
    // `hidden` says which groups the user decided are not duplicates; they are left out too.
    GroupWriter(FILE *out, bool json, PhotoLibrary *library, ReferenceFolders references, KeepRules rules,
                std::function<bool(const DuplicateGroup &)> hidden)
        : m_out(out), m_json(json), m_library(library), m_references(std::move(references)), m_rules(std::move(rules)),
          m_hidden(std::move(hidden))
    {
    }

    // `facts`, when given, are what the keeper rules compare about each member (an exact scan
    // gives them from its walk); otherwise the image module reads them, headers included.
    void write(const DuplicateGroup &group, const QList<KeeperFacts> *facts = nullptr)
    {
        // Look-alikes are read through, which tells a damaged copy; byte-identical copies share it.
        const QList<KeeperFacts> read =
                facts ? QList<KeeperFacts>() : loadImageModule(nullptr)->keeperFacts(group.fileURLs, m_library, keeperReadFor(group));
        const std::optional<ArrangedGroup> arranged = arrangeGroup(
                group, facts ? *facts : read, [this](const QUrl &url) { return m_references.contains(url, m_library); },
                m_rules);
        if (!arranged || m_hidden(arranged->group))
            return;
        if (m_json)
            writeJson(*arranged, facts ? *facts : read);
        else
            writeText(arranged->group);
        ++m_count;
    }

    void finish()
    {
        if (!m_json)
            return;
        if (m_count == 0)
            writeOut(m_out, QJsonDocument(QJsonObject{{QStringLiteral("groups"), QJsonArray()}}).toJson(QJsonDocument::Indented));
        else
            writeOut(m_out, "\n    ]\n}\n");
    }

private:
    void writeJson(const ArrangedGroup &arranged, const QList<KeeperFacts> &facts)
    {
        const DuplicateGroup &group = arranged.group;
        QJsonArray paths;
        for (const QUrl &url : group.fileURLs)
            paths.append(jsonMember(url));
        QJsonArray references;
        for (const QUrl &url : arranged.references)
            references.append(jsonMember(url));
        QByteArray object = QJsonDocument(QJsonObject{
                {QStringLiteral("hash"), group.hash},
                {QStringLiteral("fileSize"), group.fileSize},
                {QStringLiteral("fileURLs"), paths},
                {QStringLiteral("members"), jsonFacts(group.fileURLs, facts)},
                {QStringLiteral("suggestedKeep"), jsonMember(arranged.keep)},
                {QStringLiteral("suggestedReason"), arranged.reason},
                {QStringLiteral("references"), references},
        }).toJson(QJsonDocument::Indented);
        object.chop(1); // the document's own line end
        writeOut(m_out, (m_count == 0 ? QByteArray("{\n    \"groups\": [\n") : QByteArray(",\n")) + indented(object));
    }

    void writeText(const DuplicateGroup &group)
    {
        QByteArray text = QByteArray::number(group.fileSize) + " bytes  " + group.hash.toUtf8() + '\n';
        for (const QUrl &url : group.fileURLs)
            text += "  " + textMember(url) + '\n';
        text += '\n';
        writeOut(m_out, text);
    }

    FILE *m_out;
    bool m_json;
    PhotoLibrary *m_library;
    ReferenceFolders m_references;
    KeepRules m_rules;
    std::function<bool(const DuplicateGroup &)> m_hidden;
    qsizetype m_count = 0;
};

// Collects what the scan left out, from whatever thread the scanner tells it on.
class LeftOut
{
public:
    ScanControl control()
    {
        ScanControl control;
        control.onProblem = [this](const ScanProblem &problem) {
            std::lock_guard lock(m_mutex);
            m_problems.append(problem);
        };
        return control;
    }

    // One line per folder or file, in path order, after a line that says the scan is partial.
    void print()
    {
        std::lock_guard lock(m_mutex);
        if (m_problems.isEmpty())
            return;
        std::sort(m_problems.begin(), m_problems.end(),
                  [](const ScanProblem &a, const ScanProblem &b) { return a.path < b.path; });
        writeErr(QStringLiteral("lumasift-scan: the scan left out %n folder(s) or file(s) it could not read:\n")
                         .replace(QLatin1String("%n"), QString::number(m_problems.size())));
        for (const ScanProblem &problem : std::as_const(m_problems))
            writeErr(QStringLiteral("  %1: %2\n").arg(escapedPath(problem.path.toUtf8()), problem.reason));
    }

private:
    std::mutex m_mutex;
    QList<ScanProblem> m_problems;
};

} // namespace

int main(int argc, char *argv[])
{
    // The arguments' own bytes, before Qt decodes them as text: a FOLDER need not be UTF-8.
    QList<QByteArray> rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments.append(QByteArray(argv[i]));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumasift-scan"));
    QCoreApplication::setApplicationVersion(lumasiftVersion());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Finds duplicate images under FOLDER, or in the Shotwell photo library with --library.\n\n"
            "Modes:\n"
            "  exact    byte-identical files (same size, same SHA-256 digest)\n"
            "  similar  images that look alike (resized, recompressed, converted, lightly edited);\n"
            "           examines the first 500 images of FOLDER (see --limit), or every photo of the library\n\n"
            "Prints are kept in $XDG_CACHE_HOME/lumasift/prints.sqlite, so a rescan decodes only new files.\n"
            "Library members are printed as photos://asset?id=... URLs.\n"
            "Groups decided on with --not-duplicates (or \"Not Duplicates\" in the application) are left out while\n"
            "their files are unchanged; standard error says how many. They are kept in\n"
            "$XDG_DATA_HOME/lumasift/decisions.sqlite.\n"
            "Groups go to standard output; progress goes to standard error when it is a terminal.\n"
            "Exit status: 0 on success; 1 when a FOLDER or the library cannot be scanned (missing, not a folder, "
            "not readable, the library unusable or kept busy by Shotwell, the image decoders missing); "
            "2 on a usage error; 3 when the groups cannot be written to standard output."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("Scan mode: exact or similar."),
                                        QStringLiteral("mode"), QStringLiteral("exact"));
    const QCommandLineOption jsonOption(
            QStringLiteral("json"),
            QStringLiteral("Print one JSON document: {\"groups\": [{\"hash\", \"fileSize\", \"fileURLs\", \"members\", "
                           "\"suggestedKeep\", \"suggestedReason\", \"references\"}]}. \"members\" holds, per member "
                           "of fileURLs, {\"url\", \"pixels\", \"fileSize\", \"modified\", \"damaged\"} and, for a "
                           "damaged copy, \"damage\": why its decode reported damage. Copies are decoded for damage in "
                           "similar scans; byte-identical copies share it."));
    const QCommandLineOption libraryOption(
            QStringLiteral("library"),
            QStringLiteral("Scan the Shotwell photo library ($XDG_DATA_HOME/shotwell/data/photo.db) instead of a folder."));
    const QCommandLineOption limitOption(
            QStringLiteral("limit"),
            QStringLiteral("How many images of FOLDER a similar scan compares: a number, or all (default 500)."),
            QStringLiteral("N|all"), QStringLiteral("500"));
    const QCommandLineOption noCacheOption(QStringLiteral("no-cache"),
                                           QStringLiteral("Compute every print afresh; neither read nor write the print cache."));
    const QCommandLineOption partialOption(
            QStringLiteral("partial-copies"),
            QStringLiteral("In a similar scan of folders, also find copies that keep only a part of a picture or show it "
                           "inside a larger one (zoomed in, cut on one side, with a sticker, in a screenshot), checked by "
                           "their local features; about twice as slow."));
    const QCommandLineOption referenceOption(
            QStringLiteral("reference"),
            QStringLiteral("A folder never to delete from (scanned too; may be given again): its files are the keepers of "
                           "their groups, and groups made only of its files are left out."),
            QStringLiteral("DIR"));
    const QCommandLineOption keepOption(
            QStringLiteral("keep"),
            QStringLiteral("The rules that choose each group's keeper, tried in order: pixels, size, oldest, newest, "
                           "in:DIR, not-in:DIR, shortest-path, no-copy-name, format:EXT (default "
                           "pixels,no-copy-name,oldest,size,shortest-path)."),
            QStringLiteral("RULE[,RULE...]"));
    const QCommandLineOption allGroupsOption(QStringLiteral("all-groups"),
                                             QStringLiteral("Also print the groups decided to be not duplicates."));
    const QCommandLineOption notDuplicatesOption(
            QStringLiteral("not-duplicates"),
            QStringLiteral("Record that the files given (FILE FILE...) are not duplicates of each other, and exit."));
    const QCommandLineOption ioDepthOption(
            QStringLiteral("io-depth"),
            QStringLiteral("How many reads an exact scan of folders asks of the disk at once (default %1); "
                           "1 reads one file at a time, for a spinning disk or a slow network mount.")
                    .arg(DuplicateDetector::defaultIoDepth),
            QStringLiteral("N"), QString::number(DuplicateDetector::defaultIoDepth));
    parser.addOption(modeOption);
    parser.addOption(ioDepthOption);
    parser.addOption(limitOption);
    parser.addOption(noCacheOption);
    parser.addOption(partialOption);
    parser.addOption(jsonOption);
    parser.addOption(libraryOption);
    parser.addOption(allGroupsOption);
    parser.addOption(referenceOption);
    parser.addOption(keepOption);
    parser.addOption(notDuplicatesOption);
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 QStringLiteral("The folders to scan, as one: a file reached through two of them is one file."),
                                 QStringLiteral("FOLDER..."));
    // parse(), not process(): process() ends the program with status 1 on a usage error, and
    // the status for those is 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        writeErr(QStringLiteral("lumasift-scan: %1 (see --help)\n").arg(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        writeOut(stdout, parser.helpText().toLocal8Bit());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        writeOut(stdout, QStringLiteral("lumasift-scan %1\n").arg(lumasiftVersion()).toLocal8Bit());
        return 0;
    }

    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(notDuplicatesOption)) {
        if (positional.size() < 2) {
            writeErr(QStringLiteral("lumasift-scan: --not-duplicates takes two files or more (see --help)\n"));
            return 2;
        }
        return recordNotDuplicates(positional);
    }
    const bool library = parser.isSet(libraryOption);
    if (library ? !positional.isEmpty() : positional.isEmpty() && !parser.isSet(referenceOption)) {
        writeErr(library ? QStringLiteral("lumasift-scan: --library takes no FOLDER (see --help)\n")
                         : QStringLiteral("lumasift-scan: expected one FOLDER or more (see --help)\n"));
        return 2;
    }
    const QString mode = parser.value(modeOption);
    const QString limitText = parser.value(limitOption);
    qsizetype limit = -1; // every image
    if (limitText != QLatin1String("all")) {
        bool ok = false;
        limit = limitText.toLongLong(&ok);
        if (!ok || limit < 1) {
            writeErr(QStringLiteral("lumasift-scan: --limit takes a number of images or all, not '%1' (see --help)\n").arg(limitText));
            return 2;
        }
    }
    KeepRules keepRules = defaultKeepRules();
    if (parser.isSet(keepOption)) {
        QString wrong;
        const std::optional<KeepRules> given = parseKeepRules(parser.values(keepOption), &wrong);
        if (!given) {
            writeErr(QStringLiteral("lumasift-scan: --keep: '%1' is not a rule (see --help)\n").arg(wrong));
            return 2;
        }
        keepRules = *given;
        // A folder of in: and not-in: is taken from the working folder, as FOLDER is.
        for (KeepRule &rule : keepRules) {
            if (rule.kind == KeepRule::Kind::InFolder || rule.kind == KeepRule::Kind::NotInFolder)
                rule.argument = QDir::cleanPath(QFileInfo(rule.argument).absoluteFilePath());
        }
    }
    const QString ioDepthText = parser.value(ioDepthOption);
    bool ioDepthOk = false;
    const int ioDepth = ioDepthText.toInt(&ioDepthOk);
    if (!ioDepthOk || ioDepth < 1 || ioDepth > 1024) {
        writeErr(QStringLiteral("lumasift-scan: --io-depth takes a number from 1 to 1024, not '%1' (see --help)\n").arg(ioDepthText));
        return 2;
    }
    const bool useCache = !parser.isSet(noCacheOption);
    const bool exact = mode == QLatin1String("exact");
    if (!exact && mode != QLatin1String("similar")) {
        writeErr(QStringLiteral("lumasift-scan: unknown mode '%1' (see --help)\n").arg(mode));
        return 2;
    }
    std::shared_ptr<const ImageScanner> scanner;
    std::shared_ptr<const DuplicateDetector> folderScanner; // an exact scan of a folder
    std::shared_ptr<PhotoLibrary> photoLibrary;
    if (exact && !library) {
        auto detector = std::make_shared<DuplicateDetector>();
        detector->setIoDepth(ioDepth);
        folderScanner = detector;
        scanner = folderScanner;
    } else {
        QString moduleError;
        const ImageModule *module = loadImageModule(&moduleError);
        if (!module) {
            writeErr(QStringLiteral("lumasift-scan: cannot load the image decoders: %1\n").arg(moduleError));
            return 1;
        }
        if (library) {
            const LibraryScan opened = module->libraryScanner(exact ? ScanMode::Exact : ScanMode::Similar, useCache);
            if (!opened.scanner) {
                writeErr(QStringLiteral("lumasift-scan: %1\n").arg(opened.error));
                return 1;
            }
            scanner = opened.scanner;
            photoLibrary = opened.library;
        } else {
            scanner = module->similarScanner(limit, useCache, parser.isSet(partialOption));
        }
    }

    // Access to the library was checked above; every folder, reference folders included, is
    // checked here, before anything is scanned.
    QList<QUrl> folders;
    QList<QUrl> referenceFolders;
    const QStringList references = parser.values(referenceOption);
    for (const QStringList *list : {&references, &positional}) {
        if (library && list == &positional)
            break;
        for (const QString &argument : *list) {
            // A folder by its bytes, as the walk reads every name below it.
            QByteArray folder = argumentBytes(argument, rawArguments);
            const QString shown = escapedPath(folder);
            struct stat info {};
            if (::stat(folder.constData(), &info) != 0) {
                writeErr(QStringLiteral("lumasift-scan: %1: %2\n").arg(shown, systemErrorText(errno)));
                return 1;
            } else if (!S_ISDIR(info.st_mode)) {
                writeErr(QStringLiteral("lumasift-scan: %1: Not a directory\n").arg(shown));
                return 1;
            } else if (::access(folder.constData(), R_OK | X_OK) != 0) {
                writeErr(QStringLiteral("lumasift-scan: %1: Permission denied\n").arg(shown));
                return 1;
            }
            if (!folder.startsWith('/'))
                folder = QFile::encodeName(QDir::currentPath()) + '/' + folder;
            (list == &references ? referenceFolders : folders).append(fileUrlFromPath(cleanPathBytes(folder)));
        }
    }
    const ReferenceFolders referenceSet(referenceFolders);

    const bool json = parser.isSet(jsonOption);
    const bool showProgress = isatty(STDERR_FILENO);
    const ProgressSink report = [showProgress](double fraction, const QString &status) {
        if (showProgress)
            writeErr(QStringLiteral("\r\033[K%1%  %2").arg(int(fraction * 100), 3).arg(escapedPath(status.left(60).toUtf8())));
    };

    // Diagnostics are written to standard output as they happen; with --json they would
    // break the document, so they go to standard error there.
    FILE *document = stdout;
    if (json) {
        std::fflush(stdout);
        document = fdopen(dup(STDOUT_FILENO), "w");
        dup2(STDERR_FILENO, STDOUT_FILENO);
    }

    LeftOut leftOut;
    ScanControl control = leftOut.control();
    QString failure; // set when the scan could not be made at all
    control.onFailed = [&failure](const QString &reason) { failure = reason; };
    QString limitedLine;
    control.onLimited = [&limitedLine](qsizetype compared, qsizetype total) {
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        limitedLine = QStringLiteral("Compared the first %1 of %2 images.\n")
                              .arg(english.toString(qint64(compared)), english.toString(qint64(total)));
    };
    HiddenGroups hidden(!parser.isSet(allGroupsOption), photoLibrary);
    GroupWriter writer(document, json, photoLibrary.get(), referenceSet, keepRules,
                       [&hidden](const DuplicateGroup &group) { return hidden.hides(group); });
    // Before the first group (or at the end): the progress line goes, and what is said about
    // the scan is said then, so that it stays on the screen.
    bool scanEnded = false;
    const auto endScan = [&] {
        if (std::exchange(scanEnded, true))
            return;
        if (showProgress)
            writeErr(QStringLiteral("\r\033[K"));
        if (!limitedLine.isEmpty())
            writeErr(limitedLine);
    };
    // Reference folders are walked first, so that a file also reached through another folder
    // keeps its path in the reference folder.
    const QList<QUrl> targets = library ? QList<QUrl>{photoLibraryPlaceholderURL()} : referenceSet.walkOrder(folders);
    if (folderScanner) {
        // An exact scan's groups are written as they are made, so their URLs are never all
        // held at once.
        folderScanner->runEach(targets, report, control, [&](const DuplicateGroup &group, const QList<KeeperFacts> &facts) {
            endScan();
            writer.write(group, &facts);
        });
    } else {
        const QList<DuplicateGroup> groups = targets.size() == 1 ? scanner->run(targets.first(), report, control)
                                                                 : scanner->runFolders(targets, report, control);
        endScan();
        if (!failure.isEmpty()) {
            // No groups at all rather than some of them as if they were all.
            leftOut.print();
            writeErr(QStringLiteral("lumasift-scan: %1\n").arg(failure));
            return 1;
        }
        for (const DuplicateGroup &group : groups)
            writer.write(group);
    }
    endScan();
    writer.finish();
    const bool written = std::fflush(document) == 0 && !std::ferror(document);
    leftOut.print();
    hidden.report();
    if (!written) {
        writeErr(QStringLiteral("lumasift-scan: cannot write the groups to standard output: %1\n").arg(systemErrorText(errno)));
        return 3;
    }
    return 0;
}
