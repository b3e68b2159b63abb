/*
 * Runs a similarity scan. The walk's files are cut to the limit and printed on the workers through
 * FolderImageSource, which looks each print up in the print cache before decoding. The prints are
 * then grouped by SimilarityGrouper, with a PartVerifier as second stage when parts are verified.
 * Progress runs from 0 to 0.8 over the print pass and from 0.8 to 1 over the grouping. Problems
 * with single files go to the ScanControl by their path relative to the one scanned folder, or by
 * the whole path when several folders are scanned.
 */
#include "similaritydetector.h"

#include "filescanner.h"
#include "image/imagedecoder.h"
#include "image/innerpicture.h"
#include "image/localfeatures.h"
#include "partverifier.h"
#include "imagesource.h"
#include "model/diagnostics.h"
#include "model/localpath.h"
#include "printcache.h"
#include "similaritygrouper.h"
#include "walkedfile.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QThread>

#include <cerrno>
#include <mutex>
#include <vector>
#include <memory>
#include <sys/stat.h>

namespace {

// A file that can no longer be statted counts as 0 bytes, after a diagnostic, so a group's mean
// size is still taken over all its members.
qint64 sizeForMean(const QUrl &url)
{
    struct stat st {};
    if (stat(localPathBytes(url).constData(), &st) != 0) {
        writeDiagnostic(QStringLiteral("Error getting file size for ") + url.fileName() + QStringLiteral(": ")
                        + systemErrorText(errno));
        return 0;
    }
    return qint64(st.st_size);
}

// Only prints that can be compared count as compared.
qsizetype comparableCount(const QList<PrintedImage> &prints)
{
    return std::count_if(prints.cbegin(), prints.cend(), [](const PrintedImage &p) { return p.print.isComparable(); });
}

// The files of a folder, as the walk listed them. Each file is opened as exactly the file the
// walk saw, and its print is looked up in the cache before anything is decoded.
class FolderImageSource : public ImageSource
{
public:
    // With `innerPictures`, each image's reframed prints are made too (its inner picture's, its
    // centre's); a print found in the cache then has its picture decoded again for them (the cache
    // keeps the print alone).
    FolderImageSource(QList<FileScanner::Entry> files, QByteArray root, PrintCache *cache,
                      SimilarityDetector::PrintSource printSource, const ScanControl &control, bool innerPictures)
        : m_files(std::move(files)), m_root(std::move(root)), m_cache(cache), m_printSource(std::move(printSource)),
          m_control(control), m_innerPictures(innerPictures)
    {
    }

    qsizetype count() const override { return m_files.size(); }

    Outcome print(qsizetype index) const override
    {
        const FileScanner::Entry &entry = m_files.at(index);
        // The key holds the device, inode, size and both change times, so a file replaced or
        // edited in place misses the cache. Without an inode or a known size the file is neither
        // looked up nor stored.
        const PrintCache::FileKey key{entry.device, entry.inode, entry.size, entry.modifiedNs, entry.changedNs};
        const bool cacheable = m_cache && entry.size >= 0 && entry.inode != 0;
        if (cacheable) {
            if (std::optional<FeaturePrint> print = m_cache->find(key)) {
                PrintedImage image{entry.url, std::move(*print), entry.size};
                // The cache keeps the main print only, so the reframed prints are made again from
                // a fresh decode. A failed decode is not reported here and leaves them empty.
                if (m_innerPictures && !m_printSource) {
                    const QImage bitmap = decode(index, QSize(FeaturePrint::decodeSide, FeaturePrint::decodeSide), false);
                    SimilarityDetector::PrintResult reframed;
                    SimilarityDetector::addReframed(reframed, bitmap);
                    image.inner = std::move(reframed.inner);
                    image.innerRegion = reframed.innerRegion;
                    image.centre = std::move(reframed.centre);
                }
                return {std::move(image), {}};
            }
        }
        SimilarityDetector::PrintResult result = m_printSource ? m_printSource(entry.url) : decodeAndPrint(index);
        // When decoding failed the error is empty, since decode() has already reported the
        // problem; either way the print pass gets no image.
        if (!result.print)
            return {std::nullopt, result.error};
        if (cacheable)
            m_cache->store(key, *result.print);
        PrintedImage image{entry.url, std::move(*result.print), entry.size};
        image.inner = std::move(result.inner);
        image.innerRegion = result.innerRegion;
        image.centre = std::move(result.centre);
        return {std::move(image), {}};
    }

    // The picture of file `index` as the walk saw it, fitted into `size`; a null image, with the
    // problem reported when `report` is set, when it cannot be opened or decoded.
    QImage decode(qsizetype index, QSize size, bool report) const
    {
        const FileScanner::Entry &entry = m_files.at(index);
        // QFile only borrows the walked file's descriptor (DontCloseHandle), so QFile never closes
        // it.
        WalkedFile file(entry);
        if (!file.isOpen()) {
            if (report)
                m_control.problem(relativePath(entry), file.reason());
            return {};
        }
        QFile device;
        if (!device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            if (report)
                m_control.problem(relativePath(entry), device.errorString());
            return {};
        }
        QImage bitmap = ImageDecoder::decode(&device, size);
        if (bitmap.isNull() && report)
            m_control.problem(relativePath(entry), refusal(device, entry.size));
        return bitmap;
    }

private:
    SimilarityDetector::PrintResult decodeAndPrint(qsizetype index) const
    {
        // Only this image's pixels are alive here, and they are gone when this returns: the
        // print pass holds prints, never bitmaps.
        const QImage bitmap = decode(index, QSize(FeaturePrint::decodeSide, FeaturePrint::decodeSide), true);
        return bitmap.isNull() ? SimilarityDetector::PrintResult{} : SimilarityDetector::printOf(bitmap, m_innerPictures);
    }

    // Why the decoder gave no image: one of its size limits, or else the file itself.
    static QString refusal(QFile &device, qint64 size)
    {
        if (size > ImageDecoder::maxFileBytes)
            return QStringLiteral("larger than %1 MB, the most an image may be").arg(ImageDecoder::maxFileBytes / (1024 * 1024));
        // The decoder has read from the device, so it is rewound before the header is read for the
        // declared size. Width times height is taken in 64 bits so that large dimensions cannot
        // overflow.
        device.seek(0);
        const QSize declared = QImageReader(&device).size();
        if (declared.isValid() && qint64(declared.width()) * declared.height() > ImageDecoder::maxPixels)
            return QStringLiteral("larger than %1 megapixels, the most an image may be").arg(ImageDecoder::maxPixels / 1'000'000);
        return QStringLiteral("not an image, or damaged");
    }

public:
    QString relativePath(const FileScanner::Entry &entry) const
    {
        // With one scanned folder, the root and the slashes after it are cut: root "/photos" and
        // path "/photos/trip/a.jpg" give "trip/a.jpg". With no root the whole path is shown.
        QByteArray path = entry.path;
        if (m_root.isEmpty())
            return escapedPath(path);
        if (path.startsWith(m_root))
            path = path.mid(m_root.size());
        while (path.startsWith('/'))
            path = path.mid(1);
        return escapedPath(path);
    }

    QList<FileScanner::Entry> m_files;
    QByteArray m_root;
    PrintCache *m_cache;
    SimilarityDetector::PrintSource m_printSource;
    const ScanControl &m_control;
    bool m_innerPictures = false;
};

} // namespace

// By default the worker yields its thread; tests replace this through setYield().
SimilarityDetector::SimilarityDetector(float threshold) : m_threshold(threshold), m_yield(QThread::yieldCurrentThread)
{
}

bool SimilarityDetector::worthVerifying(const FeaturePrint &a, const FeaturePrint &b)
{
    // Both prints must be judged by their first look and be less flat than flatFrom before local
    // features are tried.
    return a.judgedByFirstLook() && b.judgedByFirstLook() && a.flatness() < FeaturePrint::flatFrom
            && b.flatness() < FeaturePrint::flatFrom;
}

SimilarityDetector::PrintResult SimilarityDetector::printOf(const QImage &bitmap, bool reframed)
{
    // A null picture gives an empty result with no error, so it is passed over silently.
    if (bitmap.isNull())
        return {};
    PrintResult result;
    result.print = FeaturePrint::compute(bitmap, &result.error);
    // Reframed prints are made only when the main print succeeded.
    if (reframed && result.print)
        addReframed(result, bitmap);
    return result;
}

void SimilarityDetector::addReframed(PrintResult &result, const QImage &bitmap)
{
    if (bitmap.isNull())
        return;
    QRect shown = bitmap.rect();
    const QRect region = InnerPicture::find(bitmap);
    if (!region.isEmpty()) {
        if (std::optional<FeaturePrint> inner = FeaturePrint::compute(bitmap.copy(region))) {
            result.inner = std::move(*inner);
            // The region is kept as fractions of the decoded picture's width and height, not in
            // its pixels.
            result.innerRegion = QRectF(double(region.x()) / bitmap.width(), double(region.y()) / bitmap.height(),
                                        double(region.width()) / bitmap.width(), double(region.height()) / bitmap.height());
            shown = region;
        }
    }
    // The centre takes centreShare of each side of what is shown, rounded and at least one pixel,
    // and sits in its middle. A shown area of 200 by 100 gives a 160 by 80 centre offset by 20 and
    // 10.
    const int w = std::max(1, int(shown.width() * centreShare + 0.5));
    const int h = std::max(1, int(shown.height() * centreShare + 0.5));
    const QRect centre(shown.x() + (shown.width() - w) / 2, shown.y() + (shown.height() - h) / 2, w, h);
    if (std::optional<FeaturePrint> print = FeaturePrint::compute(bitmap.copy(centre)))
        result.centre = std::move(*print);
}

SimilarityDetector::PrintResult SimilarityDetector::computeFeaturePrint(const QUrl &image, bool reframed)
{
    return printOf(ImageDecoder::decode(QFile::decodeName(localPathBytes(image)),
                                        QSize(FeaturePrint::decodeSide, FeaturePrint::decodeSide)),
                   reframed);
}

QList<DuplicateGroup> SimilarityDetector::run(const QUrl &directory, const ProgressSink &report,
                                              const ScanControl &control) const
{
    return runFolders({directory}, report, control);
}

QList<DuplicateGroup> SimilarityDetector::runFolders(const QList<QUrl> &directories, const ProgressSink &report,
                                                     const ScanControl &control) const
{
    report(0.0, QStringLiteral("Scanning folder\u2026"));

    QList<FileScanner::Entry> files = FileScanner::scanWithSizes(directories, control);
    if (control.cancelled())
        return {};
    if (files.isEmpty()) {
        control.compared(0);
        return {};
    }
    // Without a limit the index keeps grouping far below the cost of comparing every pair; the
    // limit stays the default so that a scan of a huge folder ends in predictable time.
    if (m_limit >= 0 && files.size() > m_limit) {
        if (control.onLimited)
            control.onLimited(m_limit, files.size());
        // The first `limit` files in the walk's order are kept, after onLimited is told the limit
        // and how many files were found.
        files.resize(m_limit);
    }
    const qsizetype n = files.size();

    std::unique_ptr<PrintCache> cache;
    if (m_useCache) {
        cache = std::make_unique<PrintCache>();
        // A cache that cannot be used is dropped, and the scan prints every file afresh.
        if (!cache->isUsable())
            cache.reset();
    }
    // With several folders a problem is told by the file's whole path.
    const QByteArray root = directories.size() == 1 ? localPathBytes(directories.first()) : QByteArray();
    // Reframed prints come only from real decodes; with a print source set by tests there is no
    // picture to reframe.
    const bool innerPictures = m_verifyParts && !m_printSource;
    const FolderImageSource source(files, root, cache.get(), m_printSource, control, innerPictures);
    PrintPass::Hooks hooks;
    // The print pass takes the first 80 % of progress: with 200 files, file 99 reports 0.4.
    hooks.before = [&](qsizetype k) { report(double(k + 1) / double(n) * 0.8, files.at(k).url.fileName()); };
    hooks.after = [&](qsizetype k, const ImageSource::Outcome &outcome) {
        if (!outcome.image && !outcome.error.isEmpty())
            control.problem(source.relativePath(files.at(k)), outcome.error);
        else if (outcome.image && !outcome.image->print.isComparable())
            control.problem(source.relativePath(files.at(k)), FeaturePrint::tooPlainText());
        // The worker yields after every batchSize files and after the last one.
        if ((k + 1) % batchSize == 0 || k + 1 == n)
            m_yield();
    };
    const std::optional<QList<PrintedImage>> prints = PrintPass::run(source, hooks, control, m_workers);
    // The cache is flushed before the result is checked, so what the pass stored is flushed either
    // way.
    if (cache)
        cache->flush();
    if (!prints)
        return {};
    // Files that failed or are too plain are not counted as compared.
    control.compared(comparableCount(*prints));
    if (prints->isEmpty())
        return {};

    GroupingRules rules;
    rules.threshold = m_threshold;
    rules.keyPrefix = QStringLiteral("SIMILAR-");
    // The second stage's features, made once per image when a pair first needs them. A file that
    // changed or went away since its print was made has no features, and so is verified with
    // nothing; its problem was told by the print pass.
    std::unique_ptr<PartVerifier> verifier;
    if (m_verifyParts && !m_printSource) {
        // The verifier knows images by their position in `prints`, so its decoder finds the file
        // by URL through this map, which is copied into the callback.
        QHash<QUrl, qsizetype> fileOf;
        for (qsizetype k = 0; k < n; ++k)
            fileOf.insert(files.at(k).url, k);
        QList<const FeaturePrint *> pointers, inner, centres;
        QList<QRectF> regions;
        for (const PrintedImage &image : *prints) {
            // These pointers point into `prints`, which stays unchanged and alive until grouping
            // ends.
            pointers.append(&image.print);
            inner.append(&image.inner);
            regions.append(image.innerRegion);
            centres.append(&image.centre);
        }
        verifier = std::make_unique<PartVerifier>(pointers, [&source, &prints, fileOf](qsizetype p, int side) {
            return source.decode(fileOf.value(prints->at(p).url), QSize(side, side), false);
        });
        verifier->setReframed(inner, regions, centres);
        rules.verification = verifier->verification(m_threshold);
    }
    // A group's size is the mean file size of its members, by integer division: members of 100 and
    // 201 bytes give 150.
    rules.groupSize = [](const QList<const PrintedImage *> &members) {
        qint64 sum = 0;
        for (const PrintedImage *member : members)
            sum += sizeForMean(member->url);
        return sum / qint64(members.size());
    };
    rules.started = [&](qsizetype) { report(0.8, QStringLiteral("Comparing images\u2026")); };
    // Grouping takes the last 20 % of progress, reported every tenth seed: 50 of 100 processed
    // reports 0.9.
    rules.seedDone = [&](qsizetype seed, qsizetype processed, qsizetype m) {
        if (seed % 10 == 0) {
            report(double(processed) / double(m) * 0.2 + 0.8, QStringLiteral("Clustering %1/%2\u2026").arg(processed).arg(m));
            m_yield();
        }
    };
    const std::optional<QList<DuplicateGroup>> groups = SimilarityGrouper::group(*prints, rules, control, m_workers);
    // When the grouper gives no groups, the scan returns an empty list and makes no final report.
    if (!groups)
        return {};
    report(1.0, QStringLiteral("Complete"));
    return *groups;
}
