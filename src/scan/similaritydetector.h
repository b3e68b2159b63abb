#pragma once

#include "image/featureprint.h"
#include "imagescanner.h"

#include <QRectF>

#include <functional>
#include <optional>

// Finds images that look alike although their bytes differ: one perceptual print per image,
// then groups around seed images by a distance threshold. A folder scan examines at most its
// first `limit` images (500 unless set otherwise).
//
// Prints are made on every core and kept in the print cache (printcache.h), so a rescan of
// unchanged files decodes nothing.
class SimilarityDetector : public ImageScanner
{
public:
    static constexpr qsizetype maxImages = 500;
    static constexpr qsizetype batchSize = 50;
    // A limit that examines every image.
    static constexpr qsizetype noLimit = -1;

    // What computing one image's print gave: a print; or nothing, silently when the file
    // could not be decoded, with `error` set when the print itself failed.
    struct PrintResult
    {
        std::optional<FeaturePrint> print;
        QString error;
        // With reframed prints asked for: the print of the picture's inner picture and where it
        // lies, and the print of its centre (see PrintedImage).
        FeaturePrint inner = {};
        QRectF innerRegion = {};
        FeaturePrint centre = {};
    };
    using PrintSource = std::function<PrintResult(const QUrl &image)>;

    // Two images are similar when the distance between their prints is at most `threshold`.
    explicit SimilarityDetector(float threshold);

    float threshold() const { return m_threshold; }

    // How many images of a folder are examined at most, or noLimit.
    qsizetype limit() const { return m_limit; }
    void setLimit(qsizetype limit) { m_limit = limit; }
    // Whether prints are looked up in and kept in the print cache (on by default).
    bool usesCache() const { return m_useCache; }
    void setUseCache(bool use) { m_useCache = use; }
    // Threads of the print pass and the grouping; 0 means one per core.
    void setWorkers(int workers) { m_workers = workers; }

    using ImageScanner::run;
    QList<DuplicateGroup> run(const QUrl &directory, const ProgressSink &report,
                              const ScanControl &control) const override;
    QList<DuplicateGroup> runFolders(const QList<QUrl> &directories, const ProgressSink &report,
                                     const ScanControl &control) const override;

    // Decodes the file at a reduced size and computes its print, and with `reframed` those of its
    // inner picture (InnerPicture) and of its centre too (see PrintedImage).
    static PrintResult computeFeaturePrint(const QUrl &image, bool reframed = false);
    // The print of a decoded picture, and with `reframed` its reframed prints.
    static PrintResult printOf(const QImage &bitmap, bool reframed = false);
    // Sets the reframed prints of `result` from its decoded picture.
    static void addReframed(PrintResult &result, const QImage &bitmap);

    // The second stage (PartVerifier): pairs whose prints are above the threshold but at most
    // candidateThreshold apart are similar too when their local features share a part
    // (LocalFeatures::sharePart: a zoomed-in or side-cropped copy, one with a sticker, one
    // inside a larger picture); a pair whose colours differ in one corner only (a sticker, a
    // logo) counts by its views for this (FeaturePrint::candidateDistance). And two pages or
    // slides that the prints join must be one page by their local features
    // (LocalFeatures::samePage: pages of one layout, slides of one template are told apart).
    // Features are made for such pairs only, on the workers. Pictures without a layout of their
    // own (textures, fog, flat graphics: a few shapes or a repeated pattern match anywhere) are
    // never joined by it. A picture with an inner picture (a photograph on a pad or in a window)
    // is a candidate by that picture's print too (Verification::inner), and is judged by the
    // features inside its frame (PartVerifier). Off by default: it costs about twice the time of
    // a cold scan of a tree of photographs (see bench/README.md).
    static constexpr float candidateThreshold = 0.8f;
    // The share of each side of what a picture shows (its inner picture, or else the whole) that
    // the second stage also prints the centre of: a copy zoomed in to 75-90 % is near it.
    static constexpr float centreShare = 0.8f;
    bool verifiesParts() const { return m_verifyParts; }
    void setVerifiesParts(bool verify) { m_verifyParts = verify; }
    // Whether a pair of prints may be verified by local features at all.
    static bool worthVerifying(const FeaturePrint &a, const FeaturePrint &b);

    // Tests replace how prints are made (called from several threads at once) and how the
    // worker yields.
    void setPrintSource(PrintSource source) { m_printSource = std::move(source); }
    void setYield(std::function<void()> yield) { m_yield = std::move(yield); }

private:
    float m_threshold;
    qsizetype m_limit = maxImages;
    bool m_useCache = true;
    bool m_verifyParts = false;
    int m_workers = 0;
    PrintSource m_printSource;
    std::function<void()> m_yield;
};
