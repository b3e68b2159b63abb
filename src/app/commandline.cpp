#include "commandline.h"

#include "appviewmodel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("CommandLine", text);
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments, const QString &workingDirectory)
{
    CommandLine result;
    QCommandLineParser parser;
    parser.setApplicationDescription(
            tr("Finds duplicate images (identical files and look-alikes) and moves surplus copies to the Trash.\n"
               "With FOLDER, the window opens on a scan of that folder."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption modeOption(QStringLiteral("mode"),
                                        tr("Scan mode: exact (identical files) or similar (look-alike images). "
                                           "Without it, the mode last chosen."),
                                        QStringLiteral("mode"));
    parser.addOption(modeOption);
    parser.addPositionalArgument(QStringLiteral("FOLDER"), tr("The folder to scan."), QStringLiteral("[FOLDER]"));

    const QString program = QStringLiteral("lumasift");
    if (!parser.parse(arguments)) {
        result.error = QStringLiteral("%1: %2\n").arg(program, parser.errorText());
        return result;
    }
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
        if (mode == QLatin1String("exact"))
            result.options.mode = ScanMode::Exact;
        else if (mode == QLatin1String("similar"))
            result.options.mode = ScanMode::Similar;
        else {
            result.error = tr("%1: unknown mode '%2' (exact or similar)\n").arg(program, mode);
            return result;
        }
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        result.error = tr("%1: one folder at a time, not %2\n").arg(program).arg(positional.size());
        return result;
    }
    if (positional.size() == 1) {
        // A launcher may pass a file URL instead of a path.
        const QString argument = positional.constFirst();
        const QUrl asUrl(argument);
        const QString path = asUrl.isLocalFile() ? asUrl.toLocalFile()
                                                 : QDir(workingDirectory).absoluteFilePath(argument);
        const QFileInfo info(path);
        if (!info.isDir()) {
            result.error = (info.exists() ? tr("%1: %2 is not a folder\n") : tr("%1: %2 does not exist\n"))
                                   .arg(program, argument);
            return result;
        }
        result.options.folder = QUrl::fromLocalFile(QDir::cleanPath(info.absoluteFilePath()));
    }
    return result;
}

void applyStartOptions(AppViewModel &viewModel, const StartOptions &options)
{
    if (options.mode)
        viewModel.setScanMode(*options.mode);
    if (!options.folder.isEmpty())
        viewModel.startScanning(options.folder);
}

void keepScanModeSaved(AppViewModel &viewModel)
{
    const QString key = QStringLiteral("scanMode");
    const QString saved = QSettings().value(key).toString();
    for (ScanMode mode : allScanModes()) {
        if (scanModeText(mode) == saved)
            viewModel.setScanMode(mode);
    }
    QObject::connect(&viewModel, &AppViewModel::scanModeChanged, &viewModel,
                     [&viewModel, key] { QSettings().setValue(key, scanModeText(viewModel.scanMode())); });
}
