/*
 * Runs the print pass over an image source. Each index is printed on a pool of worker threads
 * through runOrdered, while the hooks run and the results are collected on the calling thread, in
 * index order. Images that printed are gathered in that order. Outcomes without an image still
 * reach the after-hook but are not collected.
 */
#include "imagesource.h"

#include "orderedpool.h"

#include "image/imagedecoder.h"

#include <QThread>

namespace PrintPass {

std::optional<QList<PrintedImage>> run(const ImageSource &source, const Hooks &hooks, const ScanControl &control,
                                       int workers)
{
    // Zero or negative means one thread for each core Qt reports, with at least one.
    if (workers <= 0)
        workers = std::max(1, QThread::idealThreadCount());
    QList<PrintedImage> images;
    const bool finished = runOrdered<ImageSource::Outcome>(
            source.count(), workers, [&source](qsizetype k) { return source.print(k); },
            [&hooks](qsizetype k) {
                if (hooks.before)
                    hooks.before(k);
            },
            [&](qsizetype k, ImageSource::Outcome &&outcome) {
                if (hooks.after)
                    hooks.after(k, outcome);
                if (outcome.image)
                    images.append(std::move(*outcome.image));
            },
            [&control] { return control.cancelled(); });
    // Called on both the finished and the cancelled path, once no worker is still decoding.
    ImageDecoder::releaseFreeMemory();
    // A cancelled pass gives nothing, not the images printed before the cancellation.
    if (!finished)
        return std::nullopt;
    return images;
}

} // namespace PrintPass
