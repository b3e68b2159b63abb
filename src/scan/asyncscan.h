#pragma once

#include "imagescanner.h"

#include <QFuture>
#include <QObject>

#include <memory>

// Runs a scanner on a background worker of its own and hands its result back as a future.
//
// Every progress report is forwarded to `context`'s thread (the UI thread) and the worker
// waits until `onProgress` has returned, so reports arrive in order, none is dropped or
// merged, and each is applied before the scan goes on. Continue on the UI thread with
// `future.then(context, ...)`. When `context` is destroyed first, the reports are dropped
// and the worker still runs to its end; when the application quits, the worker is abandoned
// at its next report and the future is cancelled.
//
// `control` goes to the scanner as it is: its `isCancelled` is how the caller stops the work
// (the scanner then returns soon, with nothing), and its callbacks run on the worker.
QFuture<QList<DuplicateGroup>> scan(std::shared_ptr<const ImageScanner> scanner, const QUrl &directory,
                                    QObject *context, ProgressSink onProgress, ScanControl control = {});
// The same over several folders (ImageScanner::runFolders).
QFuture<QList<DuplicateGroup>> scan(std::shared_ptr<const ImageScanner> scanner, const QList<QUrl> &directories,
                                    QObject *context, ProgressSink onProgress, ScanControl control = {});
