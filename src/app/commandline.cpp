/*
 * Turns the program's arguments into start options or into text to print, and carries the options
 * and the saved scan mode over to a view model. parseCommandLine gives every outcome back as a
 * value (help or version text, a usage error with status 2, a FOLDER that is missing or not a
 * folder with status 1, or options), so the caller decides what to print and when to exit.
 * keepScanModeSaved sets the mode from the settings, so a mode given on the command line outlasts
 * it only when applyStartOptions runs afterwards.
 */
#include "commandline.h"

#include "appviewmodel.h"

#include "model/localpath.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

namespace {

// Free functions have no QObject::tr, so texts are looked up here under the "CommandLine"
// translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("CommandLine", text);
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments, const QString &workingDirectory,
                             const QList<QByteArray> &rawArguments)
{
    CommandLine result;
    QCommandLineParser parser;
    parser.setApplicationDescription(
            tr("Finds duplicate images (identical files and look-alikes) and moves surplus copies to the Trash.\n"
               "With FOLDER, the window opens on a scan of that folder.\n\n"
               "Exit status: 0 when the window is closed; 1 when FOLDER is not a folder or the window "
               "cannot be shown; 2 on a usage error."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption modeOption(QStringLiteral("mode"),
                                        tr("Scan mode: exact (identical files) or similar (look-alike images). "
                                           "Without it, the mode last chosen."),
                                        QStringLiteral("mode"));
    parser.addOption(modeOption);
    parser.addPositionalArgument(QStringLiteral("FOLDER"), tr("The folder to scan."), QStringLiteral("[FOLDER]"));

    const QString program = QStringLiteral("lumasift");
    // Every usage error ends with status 2.
    const auto usageError = [&result](const QString &line) {
        result.error = line;
        result.exitStatus = 2;
        return result;
    };
    // parse rather than process: process would print and exit on its own, while here every outcome
    // stays a value in the result.
    if (!parser.parse(arguments))
        return usageError(QStringLiteral("%1: %2\n").arg(program, parser.errorText()));
    // Help and version come before the mode and FOLDER checks, so "--help --mode x" still prints
    // the help with status 0.
    if (parser.isSet(helpOption)) {
        result.message = parser.helpText();
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.message = QStringLiteral("%1 %2\n").arg(program, QCoreApplication::applicationVersion());
        return result;
    }

    if (parser.isSet(modeOption)) {
        const QString mode = parser.value(modeOption);
        // The comparison is case-sensitive: "--mode Similar" is a usage error.
        if (mode == QLatin1String("exact"))
            result.options.mode = ScanMode::Exact;
        else if (mode == QLatin1String("similar"))
            result.options.mode = ScanMode::Similar;
        else
            return usageError(tr("%1: unknown mode '%2' (exact or similar)\n").arg(program, mode));
    }

    const QStringList positional = parser.positionalArguments();
    // For example "a b" gives "one folder at a time, not 2" and status 2.
    if (positional.size() > 1)
        return usageError(tr("%1: one folder at a time, not %2\n").arg(program).arg(positional.size()));
    if (positional.size() == 1) {
        // A launcher may pass a file URL instead of a path. A path is taken by its bytes.
        const QString argument = positional.constFirst();
        const QUrl asUrl(argument);
        QByteArray path;
        // A plain path such as /home/u/x is not a local-file URL, so its bytes come from the raw
        // arguments; only file: URLs are decoded from the URL.
        if (!asUrl.isLocalFile())
            path = argumentBytes(argument, rawArguments);
        else if (asUrl.host().isEmpty())
            path = localPathBytes(asUrl);
        else // file://host/path, as some launchers write it: the host is the path's first component
            path = QFile::encodeName(asUrl.toLocalFile());
        // For example "Pictures" in the working directory /home/u becomes /home/u/Pictures.
        if (!path.startsWith('/'))
            path = QFile::encodeName(workingDirectory) + '/' + path;
        struct stat info {};
        // stat works on the bytes themselves, so a name that is not UTF-8 is looked up as given;
        // it follows symbolic links, so a link to a folder counts as a folder.
        const bool exists = ::stat(path.constData(), &info) == 0;
        if (!exists || !S_ISDIR(info.st_mode)) {
            // The message shows the argument as typed, escaped, not the joined absolute path.
            result.error = (exists ? tr("%1: %2 is not a folder\n") : tr("%1: %2 does not exist\n"))
                                   .arg(program, escapedPath(argumentBytes(argument, rawArguments)));
            result.exitStatus = 1;
            return result;
        }
        result.options.folder = fileUrlFromPath(cleanPathBytes(path));
    }
    return result;
}

void applyStartOptions(AppViewModel &viewModel, const StartOptions &options)
{
    // The mode is set before the scan starts, so the scan runs in the mode asked for.
    if (options.mode)
        viewModel.setScanMode(*options.mode);
    if (!options.folder.isEmpty())
        viewModel.startScanning(options.folder);
}

void keepScanModeSaved(AppViewModel &viewModel)
{
    const QString key = QStringLiteral("scanMode");
    const QString saved = QSettings().value(key).toString();
    // A missing or unknown saved text matches no mode and leaves the current mode as it is.
    for (ScanMode mode : allScanModes()) {
        if (scanModeText(mode) == saved)
            viewModel.setScanMode(mode);
    }
    // The connection is made after the restore, so restoring writes nothing; the view model is the
    // context object, so the connection ends with it.
    QObject::connect(&viewModel, &AppViewModel::scanModeChanged, &viewModel,
                     [&viewModel, key] { QSettings().setValue(key, scanModeText(viewModel.scanMode())); });
}
