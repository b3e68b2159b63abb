#include "similaritydetector.h"

#include "filescanner.h"
#include "image/imagedecoder.h"
#include "model/diagnostics.h"

#include <QFile>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>

namespace {

qint64 sizeForMean(const QUrl &url)
{
    struct stat st {};
    if (stat(QFile::encodeName(url.toLocalFile()).constData(), &st) != 0) {
        writeDiagnostic(QStringLiteral("Error getting file size for ") + url.fileName() + QStringLiteral(": ")
                        + systemErrorText(errno));
        return 0;
    }
    return qint64(st.st_size);
}

} // namespace

SimilarityDetector::SimilarityDetector(float threshold)
    : m_threshold(threshold), m_printSource(computeFeaturePrint), m_yield(QThread::yieldCurrentThread)
{
}

SimilarityDetector::PrintResult SimilarityDetector::computeFeaturePrint(const QUrl &image)
{
    // Only this image's pixels are alive here, and they are gone when this returns: the
    // print pass holds prints, never bitmaps.
    const QImage bitmap = ImageDecoder::decode(image.toLocalFile(), QSize(FeaturePrint::decodeSide, FeaturePrint::decodeSide));
    if (bitmap.isNull())
        return {};
    PrintResult result;
    result.print = FeaturePrint::compute(bitmap, &result.error);
    return result;
}

QList<DuplicateGroup> SimilarityDetector::run(const QUrl &directory, const ProgressSink &report, const ScanControl &) const
{
    report(0.0, QStringLiteral("Scanning folder\u2026"));

    QList<QUrl> files = FileScanner::scan(directory);
    if (files.isEmpty())
        return {};
    // The grouping pass compares every pair, so the folder is cut to its first images.
    if (files.size() > maxImages)
        files.resize(maxImages);
    const qsizetype n = files.size();

    QList<std::pair<QUrl, FeaturePrint>> prints;
    for (qsizetype batchStart = 0; batchStart < n; batchStart += batchSize) {
        const qsizetype batchEnd = std::min(batchStart + batchSize, n);
        for (qsizetype index = batchStart; index < batchEnd; ++index) {
            const QUrl &url = files.at(index);
            report(double(index + 1) / double(n) * 0.8, url.fileName());
            PrintResult result = m_printSource(url);
            if (result.print)
                prints.append({url, std::move(*result.print)});
            else if (!result.error.isEmpty())
                writeDiagnostic(QStringLiteral("Failed to compute feature print for ") + url.fileName()
                                + QStringLiteral(": ") + result.error);
        }
        m_yield();
    }
    if (prints.isEmpty())
        return {};

    report(0.8, QStringLiteral("Comparing images\u2026"));
    const qsizetype m = prints.size();
    QList<bool> processed(m, false);
    qsizetype processedCount = 0;
    QList<DuplicateGroup> groups;
    for (qsizetype i = 0; i < m; ++i) {
        if (processed.at(i))
            continue;
        // Every candidate is measured against the seed only, so a chain of small steps never
        // joins two images that are far apart.
        QList<QUrl> members{prints.at(i).first};
        processed[i] = true;
        ++processedCount;
        for (qsizetype j = i + 1; j < m; ++j) {
            if (processed.at(j))
                continue;
            // A distance that is not a number fails this comparison and so is not similar.
            if (prints.at(i).second.distance(prints.at(j).second) <= m_threshold) {
                members.append(prints.at(j).first);
                processed[j] = true;
                ++processedCount;
            }
        }
        if (members.size() > 1) {
            qint64 sum = 0;
            for (const QUrl &member : std::as_const(members))
                sum += sizeForMean(member);
            const QString key = QStringLiteral("SIMILAR-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            groups.append(DuplicateGroup::make(key, sum / qint64(members.size()), members));
        }
        if (i % 10 == 0) {
            report(double(processedCount) / double(m) * 0.2 + 0.8,
                   QStringLiteral("Clustering %1/%2\u2026").arg(processedCount).arg(m));
            m_yield();
        }
    }

    report(1.0, QStringLiteral("Complete"));
    return groups;
}
