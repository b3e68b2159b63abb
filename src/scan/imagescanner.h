#pragma once

#include "model/duplicategroup.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// Reports a scan's progress; the scanner calls it on the thread it runs on.
// Within one scan the fractions never decrease and the first report is 0.0.
using ProgressSink = std::function<void(double fraction, const QString &status)>;

// A folder or file that a scan had to leave out, and why. This is the one way a scan tells of
// what it could not compare: unreadable folders and files, files that are no image or are
// damaged, images over the size limits, pictures too plain to compare, library photos whose
// file is missing. The application lists them; the command line prints them on standard error.
struct ScanProblem
{
    QString path;   // relative to the scanned folder (a library photo: its file's path or name)
    QString reason; // "Permission denied", "not an image, or damaged", ...
};

// What the caller of a scan gives it besides the folder and the progress sink.
struct ScanControl
{
    // Polled by the scanner in its walk, before each file and each seed: once it answers
    // true the scanner stops soon and returns nothing. Must be safe to call from any thread.
    std::function<bool()> isCancelled;
    // Told of every folder and file left out of the scan. May be called from the scanner's
    // own worker threads, so it must be thread-safe.
    std::function<void(const ScanProblem &)> onProblem;
    // Told when a scan compared only the first `compared` of the `total` images it found
    // (a folder cut to its limit), before the scan goes on with them.
    std::function<void(qsizetype compared, qsizetype total)> onLimited;
    // Told, with the reason, when the scan could not be made at all (a photo library that
    // another program kept locked): the scan then returns nothing, and that is no result.
    std::function<void(const QString &reason)> onFailed;
    // Told how many images the scan compared (those it left out not counted), once, before it
    // groups them; also when there were none. Not told when the scan was cancelled.
    std::function<void(qsizetype images)> onCompared;

    bool cancelled() const { return isCancelled && isCancelled(); }
    void problem(const QString &path, const QString &reason) const
    {
        if (onProblem)
            onProblem(ScanProblem{path, reason});
    }
    void compared(qsizetype images) const
    {
        if (onCompared)
            onCompared(images);
    }
};

// A scanner turns a folder into groups. run() works synchronously on the calling thread:
// a single file that cannot be compared is left out and reported to the control's onProblem,
// and nowhere else; a scan that cannot be made at all says so through ScanControl::onFailed.
// scan() in asyncscan.h runs it off the UI thread.
class ImageScanner
{
public:
    virtual ~ImageScanner() = default;
    virtual QList<DuplicateGroup> run(const QUrl &directory, const ProgressSink &report,
                                      const ScanControl &control) const = 0;
    QList<DuplicateGroup> run(const QUrl &directory, const ProgressSink &report) const
    {
        return run(directory, report, ScanControl{});
    }
    // One scan of several folders, as if they were one: a file reached through two of them is
    // one file, and a limit on the number of images counts them all together. A scanner that
    // does not look at folders (the library's) scans once, as run() does.
    virtual QList<DuplicateGroup> runFolders(const QList<QUrl> &directories, const ProgressSink &report,
                                             const ScanControl &control) const
    {
        return run(directories.value(0), report, control);
    }
};
