#pragma once

#include "model/duplicategroup.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// Reports a scan's progress; the scanner calls it on the thread it runs on.
// Within one scan the fractions never decrease and the first report is 0.0.
using ProgressSink = std::function<void(double fraction, const QString &status)>;

// A scanner turns a folder into groups. run() works synchronously on the calling thread and
// has no error result: problems with single files are reported on standard output and the
// files are left out. scan() in asyncscan.h runs it off the UI thread.
class ImageScanner
{
public:
    virtual ~ImageScanner() = default;
    virtual QList<DuplicateGroup> run(const QUrl &directory, const ProgressSink &report) const = 0;
};
