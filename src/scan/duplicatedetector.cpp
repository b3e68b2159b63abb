#include "duplicatedetector.h"

#include "contentgrouper.h"
#include "filescanner.h"
#include "model/diagnostics.h"

#include <QFile>
#include <QHash>
#include <QThread>

#include <cerrno>
#include <sys/stat.h>

QList<DuplicateGroup> DuplicateDetector::run(const QUrl &directory, const ProgressSink &report, const ScanControl &) const
{
    report(0.0, QStringLiteral("Scanning folder\u2026"));

    const QList<FileScanner::Entry> files = FileScanner::scanWithSizes(directory);
    if (files.isEmpty())
        return {};

    // Size pass: a file is read only if another file has exactly its size, so a folder of
    // distinct photos costs one stat per file and no reads.
    QHash<qint64, QList<QUrl>> bySize;
    const qsizetype n = files.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QUrl &url = files.at(i).url;
        qint64 size = files.at(i).size;
        if (size < 0) {
            struct stat st {};
            if (stat(QFile::encodeName(url.toLocalFile()).constData(), &st) == 0)
                size = qint64(st.st_size);
            else
                writeDiagnostic(QStringLiteral("Error getting file size for ") + url.fileName()
                                + QStringLiteral(": ") + systemErrorText(errno));
        }
        if (size > 0)
            bySize[size].append(url);
        if (i % 50 == 0)
            report(double(i) / double(n) * 0.1, url.fileName());
    }

    QList<std::pair<qint64, QList<QUrl>>> candidates;
    qsizetype total = 0;
    for (auto it = bySize.cbegin(); it != bySize.cend(); ++it) {
        if (it.value().size() > 1) {
            candidates.append({it.key(), it.value()});
            total += it.value().size();
        }
    }
    bySize.clear();
    if (candidates.isEmpty()) {
        report(1.0, QStringLiteral("Complete"));
        return {};
    }

    QList<DuplicateGroup> groups;
    qsizetype k = 0;
    for (const auto &[size, urls] : std::as_const(candidates)) {
        for (const QUrl &url : urls) {
            ++k;
            report(double(k) / double(total) * 0.9 + 0.1, url.fileName());
            if (k % 10 == 0)
                QThread::yieldCurrentThread();
        }
        for (const ContentGrouper::Group &group : ContentGrouper::group(urls))
            groups.append(DuplicateGroup::make(group.digest, size, group.members));
    }

    report(1.0, QStringLiteral("Complete"));
    return groups;
}
