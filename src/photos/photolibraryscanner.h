#pragma once

#include "photolibrary.h"

#include "image/featureprint.h"
#include "model/scanmode.h"
#include "scan/imagescanner.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>

// How the similarity scan compares pictures: a print per thumbnail, a distance between two
// prints, and the largest distance at which two pictures still count as alike.
struct PhotoPrintEngine
{
    // Nothing when computing the print failed.
    std::function<std::optional<std::any>(const QImage &thumbnail)> compute;
    // Nothing when the distance cannot be computed; such a pair is not alike.
    std::function<std::optional<double>(const std::any &a, const std::any &b)> distance;
    double threshold = 0.0;

    // Wraps a typed print (the real one, or a stub in tests).
    template<typename Print>
    static PhotoPrintEngine make(std::function<std::optional<Print>(const QImage &)> compute,
                                 std::function<std::optional<double>(const Print &, const Print &)> distance,
                                 double threshold)
    {
        PhotoPrintEngine engine;
        engine.compute = [compute = std::move(compute)](const QImage &image) -> std::optional<std::any> {
            if (std::optional<Print> print = compute(image))
                return std::any(std::move(*print));
            return std::nullopt;
        };
        engine.distance = [distance = std::move(distance)](const std::any &a, const std::any &b) {
            const Print *pa = std::any_cast<Print>(&a);
            const Print *pb = std::any_cast<Print>(&b);
            return pa && pb ? distance(*pa, *pb) : std::nullopt;
        };
        engine.threshold = threshold;
        return engine;
    }
};

// Scans the photo library instead of a folder: exact duplicates (same size, same SHA-256
// digest of the original's bytes) or look-alikes (prints of small thumbnails). Members are
// named by photo asset URLs.
//
// run() works synchronously on the calling thread, which may be a worker: it waits for the
// library's callbacks wherever they arrive. It checks `isCancelled` before each asset and each
// seed, and then returns nothing at once.
class PhotoLibraryScanner : public ImageScanner
{
public:
    // The side of the square thumbnails the similarity scan prints.
    static constexpr int thumbnailSide = FeaturePrint::decodeSide;

    PhotoLibraryScanner(ScanMode mode, std::shared_ptr<PhotoLibrary> library,
                        std::function<bool()> isCancelled = {}, PhotoPrintEngine prints = defaultPrints());

    // The perceptual print and its threshold.
    static PhotoPrintEngine defaultPrints();

    ScanMode mode() const { return m_mode; }

    // The URL is a placeholder and is not used.
    using ImageScanner::run;
    QList<DuplicateGroup> run(const QUrl &directory, const ProgressSink &report,
                              const ScanControl &control) const override;

private:
    QList<DuplicateGroup> scanExact(const QList<PhotoAsset> &assets, const ProgressSink &report) const;
    QList<DuplicateGroup> scanSimilar(const QList<PhotoAsset> &assets, const ProgressSink &report) const;
    std::optional<QString> computeHash(const PhotoAsset &asset) const;
    std::optional<qint64> assetSize(const PhotoAsset &asset) const;
    QImage thumbnail(const PhotoAsset &asset) const;
    bool cancelled() const { return m_isCancelled && m_isCancelled(); }

    ScanMode m_mode;
    std::shared_ptr<PhotoLibrary> m_library;
    std::function<bool()> m_isCancelled;
    PhotoPrintEngine m_prints;
};
