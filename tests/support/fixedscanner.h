#pragma once

#include "scan/imagescanner.h"

// Hands the view model a fixed list of groups as if a scan had found them.
class FixedScanner : public ImageScanner
{
public:
    explicit FixedScanner(QList<DuplicateGroup> groups) : m_groups(std::move(groups)) { }
    QList<DuplicateGroup> run(const QUrl &, const ProgressSink &, const ScanControl &) const override { return m_groups; }

private:
    QList<DuplicateGroup> m_groups;
};
