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
#include "scan/similaritydetector.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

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

QByteArray toJson(const QList<DuplicateGroup> &groups)
{
    QJsonArray array;
    for (const DuplicateGroup &group : groups) {
        QJsonArray paths;
        for (const QUrl &url : group.fileURLs)
            paths.append(memberText(url));
        array.append(QJsonObject{
                {QStringLiteral("hash"), group.hash},
                {QStringLiteral("fileSize"), group.fileSize},
                {QStringLiteral("fileURLs"), paths},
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
            "           examines the first 500 images of FOLDER (see --limit), or every photo of the library\n\n"
            "Prints are kept in $XDG_CACHE_HOME/lumasift/prints.sqlite, so a rescan decodes only new files.\n"
            "Library members are printed as photos://asset?id=... URLs.\n"
            "Groups go to standard output; progress goes to standard error when it is a terminal.\n"
            "Exit status: 0 on success, 1 when FOLDER or the library cannot be scanned, 2 on a usage error."));
    parser.addHelpOption();
    const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("Scan mode: exact or similar."),
                                        QStringLiteral("mode"), QStringLiteral("exact"));
    const QCommandLineOption jsonOption(
            QStringLiteral("json"),
            QStringLiteral("Print one JSON document: {\"groups\": [{\"hash\", \"fileSize\", \"fileURLs\"}]}."));
    const QCommandLineOption libraryOption(
            QStringLiteral("library"),
            QStringLiteral("Scan the Shotwell photo library ($XDG_DATA_HOME/shotwell/data/photo.db) instead of a folder."));
    const QCommandLineOption limitOption(
            QStringLiteral("limit"),
            QStringLiteral("How many images of FOLDER a similar scan compares: a number, or all (default 500)."),
            QStringLiteral("N|all"), QStringLiteral("500"));
    const QCommandLineOption noCacheOption(QStringLiteral("no-cache"),
                                           QStringLiteral("Compute every print afresh; neither read nor write the print cache."));
    parser.addOption(modeOption);
    parser.addOption(limitOption);
    parser.addOption(noCacheOption);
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
    const QString limitText = parser.value(limitOption);
    qsizetype limit = SimilarityDetector::noLimit;
    if (limitText != QLatin1String("all")) {
        bool ok = false;
        limit = limitText.toLongLong(&ok);
        if (!ok || limit < 1) {
            writeErr(QStringLiteral("lumasift-scan: --limit takes a number of images or all, not '%1' (see --help)\n").arg(limitText));
            return 2;
        }
    }
    const bool useCache = !parser.isSet(noCacheOption);
    std::shared_ptr<const ImageScanner> scanner;
    if (library && (mode == QLatin1String("exact") || mode == QLatin1String("similar"))) {
        auto shotwell = std::make_shared<ShotwellLibrary>();
        const ShotwellLibrary::Access access = shotwell->access();
        if (access.status == PhotoAuthorizationStatus::Restricted || access.status == PhotoAuthorizationStatus::Denied) {
            writeErr(QStringLiteral("lumasift-scan: %1\n").arg(access.reason));
            return 1;
        }
        auto libraryScanner = std::make_shared<PhotoLibraryScanner>(
                mode == QLatin1String("exact") ? ScanMode::Exact : ScanMode::Similar, shotwell);
        libraryScanner->setUseCache(useCache);
        scanner = libraryScanner;
    } else if (mode == QLatin1String("exact")) {
        scanner = std::make_shared<DuplicateDetector>();
    } else if (mode == QLatin1String("similar")) {
        auto detector = std::make_shared<SimilarityDetector>(FeaturePrint::similarityThreshold);
        detector->setLimit(limit);
        detector->setUseCache(useCache);
        scanner = detector;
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

    ScanControl control;
    QString limitedLine;
    control.onLimited = [&limitedLine](qsizetype compared, qsizetype total) {
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        limitedLine = QStringLiteral("Compared the first %1 of %2 images.\n")
                              .arg(english.toString(qint64(compared)), english.toString(qint64(total)));
    };
    const QList<DuplicateGroup> groups = scanner->run(
            library ? photoLibraryPlaceholderURL() : QUrl::fromLocalFile(info.absoluteFilePath()), report, control);
    if (showProgress)
        writeErr(QStringLiteral("\r\033[K"));
    // Said after the progress line is gone, so that it stays on the screen.
    if (!limitedLine.isEmpty())
        writeErr(limitedLine);

    const QByteArray out = json ? toJson(groups) : toText(groups);
    std::fwrite(out.constData(), 1, size_t(out.size()), document);
    return std::fflush(document) == 0 ? 0 : 1;
}
