#pragma once

#include "photolibrary.h"

#include "image/featureprint.h"
#include "model/scanmode.h"
#include "scan/imagescanner.h"

#include <functional>
#include <memory>
#include <optional>

// How the similarity scan prints pictures, and the largest distance between two prints at
// which the pictures still count as alike.
struct PhotoPrintEngine
{
    // Nothing when computing the print failed. Called from several threads at once.
    std::function<std::optional<FeaturePrint>(const QImage &thumbnail)> compute;
    float threshold = 0.0f;
};

// Scans the photo library instead of a folder: exact duplicates (same size, same SHA-256
// digest of the original's bytes) or look-alikes (prints of small thumbnails). Members are
// named by photo asset URLs.
//
// run() works synchronously on the calling thread, which may be a worker: it waits for the
// library's callbacks wherever they arrive. The similarity scan prints thumbnails on every core
// and keeps the prints in the print cache. It checks `isCancelled` (and the ScanControl's
// flag) before each asset and each seed, and then returns nothing at once. Assets whose files
// are one file (the same device and inode) count once: the first in fetch order. A photo whose
// file cannot be read is left out and told to the ScanControl as a problem; a library that
// stays locked past its limit fails the scan (ScanControl::onFailed), which then returns nothing.
class PhotoLibraryScanner : public ImageScanner
{
public:
    // The side of the square thumbnails the similarity scan prints.
    static constexpr int thumbnailSide = FeaturePrint::decodeSide;

    PhotoLibraryScanner(ScanMode mode, std::shared_ptr<PhotoLibrary> library,
                        std::function<bool()> isCancelled = {}, PhotoPrintEngine prints = defaultPrints());

    // Whether prints are looked up in and kept in the print cache (on by default).
    void setUseCache(bool use) { m_useCache = use; }
    // Threads of the print pass and the grouping; 0 means one per core.
    void setWorkers(int workers) { m_workers = workers; }

    // The perceptual print and its threshold.
    static PhotoPrintEngine defaultPrints();

    ScanMode mode() const { return m_mode; }

    // The URL is a placeholder and is not used.
    using ImageScanner::run;
    QList<DuplicateGroup> run(const QUrl &directory, const ProgressSink &report,
                              const ScanControl &control) const override;

private:
    QList<DuplicateGroup> scanExact(const QList<PhotoAsset> &assets, const ProgressSink &report,
                                    const ScanControl &control) const;
    QList<DuplicateGroup> scanSimilar(const QList<PhotoAsset> &assets, const ProgressSink &report,
                                      const ScanControl &control) const;
    QList<PhotoAsset> withoutRepeatedFiles(const QList<PhotoAsset> &assets, const ScanControl &control) const;
    std::optional<QString> computeHash(const PhotoAsset &asset, QString *error) const;
    std::optional<qint64> assetSize(const PhotoAsset &asset) const;
    // The file name a message gives a photo: its original file name, else its identifier.
    QString photoName(const PhotoAsset &asset) const;
    QImage thumbnail(const PhotoAsset &asset) const;
    friend class LibraryImageSource;

    ScanMode m_mode;
    std::shared_ptr<PhotoLibrary> m_library;
    std::function<bool()> m_isCancelled;
    PhotoPrintEngine m_prints;
    bool m_useCache = true;
    int m_workers = 0;
};
