#pragma once

#include "image/featureprint.h"
#include "imagescanner.h"

#include <functional>
#include <optional>

// Finds images that look alike although their bytes differ: one perceptual print per image,
// then groups around seed images by a distance threshold. A folder scan examines at most its
// first 500 images.
class SimilarityDetector : public ImageScanner
{
public:
    static constexpr qsizetype maxImages = 500;
    static constexpr qsizetype batchSize = 50;

    // What computing one image's print gave: a print; or nothing, silently when the file
    // could not be decoded, with `error` set when the print itself failed.
    struct PrintResult
    {
        std::optional<FeaturePrint> print;
        QString error;
    };
    using PrintSource = std::function<PrintResult(const QUrl &image)>;

    // Two images are similar when the distance between their prints is at most `threshold`.
    explicit SimilarityDetector(float threshold);

    float threshold() const { return m_threshold; }

    using ImageScanner::run;
    QList<DuplicateGroup> run(const QUrl &directory, const ProgressSink &report,
                              const ScanControl &control) const override;

    // Decodes the file at a reduced size and computes its print.
    static PrintResult computeFeaturePrint(const QUrl &image);

    // Tests replace how prints are made and how the worker yields.
    void setPrintSource(PrintSource source) { m_printSource = std::move(source); }
    void setYield(std::function<void()> yield) { m_yield = std::move(yield); }

private:
    float m_threshold;
    PrintSource m_printSource;
    std::function<void()> m_yield;
};
