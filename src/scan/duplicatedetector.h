#pragma once

#include "imagescanner.h"

// Finds byte-identical image files: files are grouped by size first, and only files that
// share a size with another are read and grouped by their SHA-256 digest.
class DuplicateDetector : public ImageScanner
{
public:
    using ImageScanner::run;
    QList<DuplicateGroup> run(const QUrl &directory, const ProgressSink &report,
                              const ScanControl &control) const override;
};
