#pragma once

#include "imagescanner.h"
#include "similaritygrouper.h"

#include <optional>

// Where the images of a similarity scan come from: a folder's files, a library's photos.
// A new kind of scan brings a source of its own and shares the print pass and the grouping.
class ImageSource
{
public:
    // What printing one image gave: the image with its print; or nothing, silently when it
    // could not be read or decoded, with `error` set when the print itself failed.
    struct Outcome
    {
        std::optional<PrintedImage> image;
        QString error;
    };

    virtual ~ImageSource() = default;
    virtual qsizetype count() const = 0;
    // Called from several worker threads at once.
    virtual Outcome print(qsizetype index) const = 0;
};

// The print pass: every image of a source printed on `workers` threads (all cores when 0),
// at most one image per worker in flight. For each image in order, `before(k)` runs (the
// progress report) before its print is used, then `after(k, outcome)`, both on the calling
// thread. Nothing when the scan was cancelled (checked before each image).
namespace PrintPass {

struct Hooks
{
    std::function<void(qsizetype index)> before;
    std::function<void(qsizetype index, const ImageSource::Outcome &outcome)> after;
};

std::optional<QList<PrintedImage>> run(const ImageSource &source, const Hooks &hooks, const ScanControl &control,
                                       int workers = 0);

} // namespace PrintPass
