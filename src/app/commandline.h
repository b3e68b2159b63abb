#pragma once

#include "model/scanmode.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class AppViewModel;

// What the application's command line asks for:
//
//   lumasift [--mode exact|similar] [FOLDER]
//
// With a folder the window opens on a scan of it, in the given mode or else the saved one.
// A file manager's "Open With" passes the folder the same way (the desktop file's %f).
struct StartOptions
{
    std::optional<ScanMode> mode;
    QUrl folder; // empty: open the start screen
};

// The parsed command line. Errors are values: `error` holds the line to print on standard
// error and `exitStatus` the status to end with: 2 for a usage error, 1 for a FOLDER that is
// not a folder (as --help says); --help and --version fill `message` for standard output
// (exit status 0).
struct CommandLine
{
    StartOptions options;
    QString error;
    QString message;
    int exitStatus = 0;
};

// `arguments` include the program name, as QCoreApplication::arguments() gives them;
// `rawArguments`, when given, are the same arguments' bytes (argv), from which FOLDER is
// taken so that a name that is not UTF-8 still names its folder. A relative FOLDER is taken
// from `workingDirectory`.
CommandLine parseCommandLine(const QStringList &arguments, const QString &workingDirectory,
                             const QList<QByteArray> &rawArguments = {});

// Applies the options to a view model at start-up: sets the mode and starts the scan.
void applyStartOptions(AppViewModel &viewModel, const StartOptions &options);

// Restores the scan mode saved under "scanMode" (its display text) and saves every later
// change there, so the window and `lumasift FOLDER` start in the mode last chosen.
void keepScanModeSaved(AppViewModel &viewModel);
