#pragma once

#include "imagescanner.h"
#include "keepersuggestion.h"

#include <algorithm>

// Finds byte-identical image files: files are grouped by size first, and only files that
// share a size with another are read and grouped by their SHA-256 digest.
//
// Files are read through WalkedFile: a path that names something other than the file the
// walk listed is left out with its line on standard output. Sets of one size are read on two
// workers side by side while run()'s thread gives the progress reports, in order, each before
// its file's set is handed on; the groups come out in the same order on every run.
class DuplicateDetector : public ImageScanner
{
public:
    using ImageScanner::run;
    QList<DuplicateGroup> run(const QUrl &directory, const ProgressSink &report,
                              const ScanControl &control) const override;
    QList<DuplicateGroup> runFolders(const QList<QUrl> &directories, const ProgressSink &report,
                                     const ScanControl &control) const override;

    // The same scan, handing each group to `sink` on the calling thread as soon as it is made,
    // in run()'s order, instead of collecting them: a caller that writes the groups out never
    // holds the URLs of every member at once. Nothing is handed on when the scan is cancelled.
    // With each group come the facts the keeper rules compare, one per member, as the walk saw
    // them (size, modification time, path length), so that a keeper is chosen without opening
    // a file again. The pixel count stays unknown: the members are byte-identical, it would tie.
    using GroupSink = std::function<void(const DuplicateGroup &group, const QList<KeeperFacts> &members)>;
    void runEach(const QList<QUrl> &directories, const ProgressSink &report, const ScanControl &control,
                 const GroupSink &sink) const;
    void runEach(const QUrl &directory, const ProgressSink &report, const ScanControl &control,
                 const GroupSink &sink) const
    {
        runEach(QList<QUrl>{directory}, report, control, sink);
    }

    // How many reads the scan asks of the disk at once. The walk lists up to this many folders
    // side by side (at most maxWalkWorkers), and this many candidate files are opened ahead of
    // the hashing with the kernel asked to read their first blocks. 1 reads one thing at a time,
    // on one worker: for a spinning disk or a slow network mount.
    static constexpr int defaultIoDepth = 32;
    static constexpr int maxWalkWorkers = 8;
    void setIoDepth(int depth) { m_ioDepth = std::max(1, depth); }
    int ioDepth() const { return m_ioDepth; }

    // Called on run()'s thread once the folder has been listed and before any file is read,
    // so that tests can change files between the walk and the read.
    void setAfterWalk(std::function<void()> hook) { m_afterWalk = std::move(hook); }

private:
    std::function<void()> m_afterWalk;
    int m_ioDepth = defaultIoDepth;
};
