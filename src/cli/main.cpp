// lumasift-scan: the scanners of Lumasift on the command line.
//
// Groups go to standard output, as text or as one JSON document; progress goes to standard
// error when it is a terminal; per-file diagnostics share standard output with the text
// form (and are kept out of the JSON document).

#include "model/duplicategroup.h"
#include "model/photoasseturl.h"
#include "photos/photolibraryscanner.h"
#include "photos/shotwelllibrary.h"
#include "scan/duplicatedetector.h"
#include "scan/keepersuggestion.h"
#include "scan/similaritydetector.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {


// A member as the tool prints it: a file's path, or a library asset's photos:// URL.
QString memberText(const QUrl &url)
{
    return isPhotoAssetURL(url) ? url.toString(QUrl::FullyEncoded) : url.toLocalFile();
}

void writeErr(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// `library` answers for library members when the suggested keeper is chosen.
QByteArray toJson(const QList<DuplicateGroup> &groups, PhotoLibrary *library)
{
    QJsonArray array;
    for (const DuplicateGroup &group : groups) {
        QJsonArray paths;
        for (const QUrl &url : group.fileURLs)
            paths.append(memberText(url));
        const KeeperSuggestion suggestion = suggestKeeper(group.fileURLs, library);
        array.append(QJsonObject{
                {QStringLiteral("hash"), group.hash},
                {QStringLiteral("fileSize"), group.fileSize},
                {QStringLiteral("fileURLs"), paths},
                {QStringLiteral("suggestedKeep"), memberText(suggestion.keep)},
                {QStringLiteral("suggestedReason"), keeperReasonText(suggestion.reason)},
        });
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("groups"), array}}).toJson(QJsonDocument::Indented);
}

QByteArray toText(const QList<DuplicateGroup> &groups)
{
    QByteArray out;
    for (const DuplicateGroup &group : groups) {
        out += QByteArray::number(group.fileSize) + " bytes  " + group.hash.toUtf8() + '\n';
        for (const QUrl &url : group.fileURLs)
            out += "  " + memberText(url).toUtf8() + '\n';
        out += '\n';
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumasift-scan"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Finds duplicate images under FOLDER, or in the Shotwell photo library with --library.\n\n"
            "Modes:\n"
            "  exact    byte-identical files (same size, same SHA-256 digest)\n"
            "  similar  images that look alike (resized, recompressed, converted, lightly edited);\n"
            "           examines the first 500 images of FOLDER, or every photo of the library\n\n"
            "Library members are printed as photos://asset?id=... URLs.\n"
            "Groups go to standard output; progress goes to standard error when it is a terminal.\n"
            "Exit status: 0 on success, 1 when FOLDER or the library cannot be scanned, 2 on a usage error."));
    parser.addHelpOption();
    const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("Scan mode: exact or similar."),
                                        QStringLiteral("mode"), QStringLiteral("exact"));
    const QCommandLineOption jsonOption(
            QStringLiteral("json"),
            QStringLiteral("Print one JSON document: {\"groups\": [{\"hash\", \"fileSize\", \"fileURLs\", "
                           "\"suggestedKeep\", \"suggestedReason\"}]}."));
    const QCommandLineOption libraryOption(
            QStringLiteral("library"),
            QStringLiteral("Scan the Shotwell photo library ($XDG_DATA_HOME/shotwell/data/photo.db) instead of a folder."));
    parser.addOption(modeOption);
    parser.addOption(jsonOption);
    parser.addOption(libraryOption);
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("The folder to scan."));
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    const bool library = parser.isSet(libraryOption);
    if (library ? !positional.isEmpty() : positional.size() != 1) {
        writeErr(library ? QStringLiteral("lumasift-scan: --library takes no FOLDER (see --help)\n")
                         : QStringLiteral("lumasift-scan: expected one FOLDER (see --help)\n"));
        return 2;
    }
    const QString mode = parser.value(modeOption);
    std::shared_ptr<const ImageScanner> scanner;
    std::shared_ptr<PhotoLibrary> photoLibrary;
    if (library && (mode == QLatin1String("exact") || mode == QLatin1String("similar"))) {
        auto shotwell = std::make_shared<ShotwellLibrary>();
        const ShotwellLibrary::Access access = shotwell->access();
        if (access.status == PhotoAuthorizationStatus::Restricted || access.status == PhotoAuthorizationStatus::Denied) {
            writeErr(QStringLiteral("lumasift-scan: %1\n").arg(access.reason));
            return 1;
        }
        scanner = std::make_shared<PhotoLibraryScanner>(
                mode == QLatin1String("exact") ? ScanMode::Exact : ScanMode::Similar, shotwell);
        photoLibrary = shotwell;
    } else if (mode == QLatin1String("exact")) {
        scanner = std::make_shared<DuplicateDetector>();
    } else if (mode == QLatin1String("similar")) {
        scanner = std::make_shared<SimilarityDetector>(FeaturePrint::similarityThreshold);
    } else {
        writeErr(QStringLiteral("lumasift-scan: unknown mode '%1' (see --help)\n").arg(mode));
        return 2;
    }

    const QString folder = library ? QString() : positional.first();
    const QFileInfo info(folder);
    if (library) {
        // Access to the library was checked above.
    } else if (!info.exists()) {
        writeErr(QStringLiteral("lumasift-scan: %1: No such file or directory\n").arg(folder));
        return 1;
    } else if (!info.isDir()) {
        writeErr(QStringLiteral("lumasift-scan: %1: Not a directory\n").arg(folder));
        return 1;
    } else if (!info.isReadable() || !info.isExecutable()) {
        writeErr(QStringLiteral("lumasift-scan: %1: Permission denied\n").arg(folder));
        return 1;
    }

    const bool json = parser.isSet(jsonOption);
    const bool showProgress = isatty(STDERR_FILENO);
    const ProgressSink report = [showProgress](double fraction, const QString &status) {
        if (showProgress)
            writeErr(QStringLiteral("\r\033[K%1%  %2").arg(int(fraction * 100), 3).arg(status.left(60)));
    };

    // Diagnostics are written to standard output as they happen; with --json they would
    // break the document, so they go to standard error there.
    FILE *document = stdout;
    if (json) {
        std::fflush(stdout);
        document = fdopen(dup(STDOUT_FILENO), "w");
        dup2(STDERR_FILENO, STDOUT_FILENO);
    }

    const QList<DuplicateGroup> groups =
            scanner->run(library ? photoLibraryPlaceholderURL() : QUrl::fromLocalFile(info.absoluteFilePath()), report);
    if (showProgress)
        writeErr(QStringLiteral("\r\033[K"));

    const QByteArray out = json ? toJson(groups, photoLibrary.get()) : toText(groups);
    std::fwrite(out.constData(), 1, size_t(out.size()), document);
    return std::fflush(document) == 0 ? 0 : 1;
}
