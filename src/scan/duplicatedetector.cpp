#include "duplicatedetector.h"

#include "contentgrouper.h"
#include "filescanner.h"
#include "model/diagnostics.h"
#include "model/localpath.h"
#include "readahead.h"
#include "walkedfile.h"

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <sys/resource.h>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using FileScanner::Listing;

// Files of one size that another file shares: a range of the size-sorted indices.
struct SizeSet
{
    qint64 size;
    size_t begin;
    size_t end;
};

// Size sets handed to a worker together, with the files opened ahead for them.
struct Batch
{
    std::vector<size_t> sets;
    std::vector<ContentGrouper::OpenedFiles> opened; // one per set, possibly empty
    size_t files = 0;
};

// Hands size sets to the workers in order and keeps each set's groups in its own slot, so
// the result does not depend on which worker finished first.
class HashPass
{
public:
    HashPass(const Listing &listing, const std::vector<quint32> &order, const std::vector<SizeSet> &sets,
             const ScanControl &control)
        : m_listing(listing), m_order(order), m_sets(sets), m_control(control), m_results(sets.size())
    {
    }

    static int cores() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 2u)); }

    // Waits until the files handed on and not yet taken by a worker, with `more`, are at most
    // `window`: the reports, and the files opened ahead, run at most that far ahead of the reading.
    void waitForRoom(size_t more, size_t window)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_queuedFiles == 0 || m_queuedFiles + more <= window; });
    }

    size_t queuedFiles()
    {
        std::lock_guard lock(m_mutex);
        return m_queuedFiles;
    }

    void push(Batch batch)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queuedFiles += batch.files;
            m_queue.push_back(std::move(batch));
        }
        m_changed.notify_all();
    }

    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_changed.notify_all();
    }

    void work()
    {
        for (;;) {
            Batch batch;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_finished || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                batch = std::move(m_queue.front());
                m_queue.pop_front();
                m_queuedFiles -= batch.files;
            }
            m_changed.notify_all();
            for (size_t k = 0; k < batch.sets.size(); ++k) {
                if (!m_control.cancelled())
                    m_results[batch.sets[k]] = hash(m_sets[batch.sets[k]], &batch.opened[k]);
                batch.opened[k].clear(); // closed as soon as its set is done
            }
        }
    }

    // The URLs are made here, on one thread, once all is read: made by the workers they would
    // be scattered over the workers' own heaps. Each set's digests and members are let go as
    // its groups are handed on.
    void takeGroups(const DuplicateDetector::GroupSink &sink)
    {
        for (size_t s = 0; s < m_sets.size(); ++s) {
            const QList<ContentGrouper::Group> groups = std::exchange(m_results[s], {});
            for (const ContentGrouper::Group &group : groups) {
                QList<QUrl> urls;
                QList<KeeperFacts> facts;
                urls.reserve(group.members.size());
                facts.reserve(group.members.size());
                for (qsizetype i : group.members) {
                    const QByteArray path = m_listing.path(i);
                    urls.append(fileUrlFromPath(path));
                    facts.append(keeperFacts(i, urls.last(), path));
                }
                sink(DuplicateGroup::make(group.digest, m_sets[s].size, urls), facts);
            }
        }
    }

private:
    KeeperFacts keeperFacts(qsizetype i, const QUrl &url, const QByteArray &path) const
    {
        const FileScanner::Listing::File &file = m_listing.file(i);
        KeeperFacts facts;
        facts.url = url;
        facts.fileSize = file.size;
        // Whole milliseconds, rounded down as for a time read from the file system.
        constexpr qint64 nsPerSecond = 1'000'000'000;
        qint64 seconds = file.modifiedNs / nsPerSecond;
        qint64 ns = file.modifiedNs % nsPerSecond;
        if (ns < 0) {
            ns += nsPerSecond;
            --seconds;
        }
        // In UTC: the rules compare instants, and a local time would cost a time-zone look-up per file.
        facts.modified = QDateTime::fromMSecsSinceEpoch(seconds * 1000 + ns / 1'000'000, Qt::UTC);
        facts.pathLength = path.size();
        facts.path = path;
        return facts;
    }

    QList<ContentGrouper::Group> hash(const SizeSet &set, ContentGrouper::OpenedFiles *opened) const
    {
        QList<qsizetype> files;
        files.reserve(qsizetype(set.end - set.begin));
        for (size_t k = set.begin; k < set.end; ++k)
            files.append(qsizetype(m_order[k]));
        return ContentGrouper::group(m_listing, files, m_control, opened);
    }

    const Listing &m_listing;
    const std::vector<quint32> &m_order;
    const std::vector<SizeSet> &m_sets;
    const ScanControl &m_control;
    std::vector<QList<ContentGrouper::Group>> m_results;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_queue;
    size_t m_queuedFiles = 0;
    bool m_finished = false;
};

// Opens a candidate as the walk saw it and asks the disk for its first `length` bytes; the
// read itself comes later, on a worker, through this descriptor. A file that does not open is
// left to the worker, which opens it again and tells why it failed: out of descriptors, say,
// only the read-ahead is lost.
std::unique_ptr<WalkedFile> openAhead(const Listing &listing, qsizetype i, qint64 length, ReadAhead &ahead)
{
    auto file = std::make_unique<WalkedFile>(listing, i);
    if (!file->isOpen())
        return nullptr;
    ahead.ask(file->fd(), length);
    return file;
}

// How many files may be held open ahead of the hashing: a quarter of the descriptors the
// process may open, so that the walk's folders and the workers' own files always find one.
size_t descriptorsForReadAhead()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<size_t>::max();
    return size_t(limit.rlim_cur / 4);
}

QString displayName(const Listing &listing, qsizetype i)
{
    return QString::fromUtf8(listing.name(listing.file(i)));
}

} // namespace

QList<DuplicateGroup> DuplicateDetector::run(const QUrl &directory, const ProgressSink &report,
                                             const ScanControl &control) const
{
    return runFolders({directory}, report, control);
}

QList<DuplicateGroup> DuplicateDetector::runFolders(const QList<QUrl> &directories, const ProgressSink &report,
                                                    const ScanControl &control) const
{
    QList<DuplicateGroup> groups;
    runEach(directories, report, control,
            [&groups](const DuplicateGroup &group, const QList<KeeperFacts> &) { groups.append(group); });
    return groups;
}

void DuplicateDetector::runEach(const QList<QUrl> &directories, const ProgressSink &report,
                                const ScanControl &control, const GroupSink &sink) const
{
    report(0.0, QStringLiteral("Scanning folder\u2026"));

    const Listing listing = FileScanner::walk(directories, control, std::min(m_ioDepth, maxWalkWorkers));
    if (control.cancelled())
        return;
    if (listing.isEmpty()) {
        control.compared(0);
        return;
    }
    if (m_afterWalk)
        m_afterWalk();

    // Size pass: a file is read only if another file has exactly its size, so a folder of
    // distinct photos costs one stat per file (made during the walk) and no reads.
    std::vector<quint32> order;
    const qsizetype n = listing.size();
    qsizetype sized = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (control.cancelled())
            return;
        const Listing::File &file = listing.file(i);
        if (file.size < 0) {
            control.problem(QString::fromUtf8(listing.relativePath(i)), systemErrorText(file.error));
            continue;
        }
        ++sized;
        if (file.size > 0)
            order.push_back(quint32(i));
        if (i % 50 == 0)
            report(double(i) / double(n) * 0.1, displayName(listing, i));
    }
    if (control.cancelled())
        return;
    control.compared(sized);

    // Candidate table: sizes held by two files or more, taken in the order of their first file.
    std::stable_sort(order.begin(), order.end(),
                     [&](quint32 a, quint32 b) { return listing.file(a).size < listing.file(b).size; });
    std::vector<SizeSet> sets;
    qsizetype total = 0;
    for (size_t begin = 0; begin < order.size();) {
        const qint64 size = listing.file(order[begin]).size;
        size_t end = begin + 1;
        while (end < order.size() && listing.file(order[end]).size == size)
            ++end;
        if (end - begin > 1) {
            sets.push_back({size, begin, end});
            total += qsizetype(end - begin);
        }
        begin = end;
    }
    std::sort(sets.begin(), sets.end(), [&](const SizeSet &a, const SizeSet &b) { return order[a.begin] < order[b.begin]; });
    if (sets.empty()) {
        report(1.0, QStringLiteral("Complete"));
        return;
    }

    // With depth, each candidate is opened (and checked against the walk) here, ahead of the
    // workers, and the kernel is asked to read its first block: the disk then has many reads
    // to serve at once instead of one per worker. The descriptor goes to the worker with its set.
    const bool readAhead = m_ioDepth > 1;
    const int workerCount = std::min(HashPass::cores(), m_ioDepth);
    // Sets go to the workers in batches of a few dozen files or a few MiB: handing over every
    // pair of small files on its own costs more in waking threads than reading them.
    constexpr size_t batchFiles = 32;
    constexpr qint64 batchBytes = 8 << 20;
    const size_t window = readAhead ? std::max<size_t>(1, std::min(size_t(m_ioDepth), descriptorsForReadAhead()))
                                    : batchFiles * size_t(workerCount);

    // Declared before the pass: the reads it started may still be in flight when the workers
    // are done, and it waits for them when it goes.
    std::optional<ReadAhead> ahead;
    if (readAhead)
        ahead.emplace(int(window));
    HashPass pass(listing, order, sets, control);
    // Every read asked for a batch's files is started before a worker may take the batch (and
    // close its descriptors).
    const auto push = [&ahead](HashPass &pass, Batch batch) {
        if (ahead)
            ahead->flush();
        pass.push(std::move(batch));
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < workerCount; ++w)
        workers.emplace_back([&pass] { pass.work(); });
    qsizetype k = 0;
    bool cancelled = false;
    Batch batch;
    qint64 batchSize = 0;
    for (size_t s = 0; s < sets.size() && !cancelled; ++s) {
        const size_t count = sets[s].end - sets[s].begin;
        const size_t opening = readAhead ? std::min(count, window) : count;
        // A batch that would not leave room for this set goes now, so that the workers have it
        // while this thread waits.
        if (batch.files > 0 && pass.queuedFiles() + batch.files + opening > window) {
            push(pass, std::exchange(batch, {}));
            batchSize = 0;
        }
        if (ahead)
            ahead->flush(); // before waiting: the disk works while this thread does not
        pass.waitForRoom(opening + batch.files, window);
        ContentGrouper::OpenedFiles opened;
        if (readAhead)
            opened.reserve(opening);
        for (size_t m = sets[s].begin; m < sets[s].end; ++m) {
            if (control.cancelled()) {
                cancelled = true;
                break;
            }
            ++k;
            report(double(k) / double(total) * 0.9 + 0.1, displayName(listing, order[m]));
            if (k % 10 == 0)
                QThread::yieldCurrentThread();
            if (opened.size() < (readAhead ? opening : 0))
                opened.push_back(
                    openAhead(listing, order[m], ContentGrouper::firstReadLength(qsizetype(count), sets[s].size), *ahead));
        }
        batch.sets.push_back(s);
        batch.opened.push_back(std::move(opened));
        batch.files += count;
        batchSize += sets[s].size * qint64(count);
        if (batch.files >= batchFiles || batchSize >= batchBytes || s + 1 == sets.size()) {
            if (!cancelled)
                push(pass, std::exchange(batch, {}));
            batch = {};
            batchSize = 0;
        }
    }
    pass.finish();
    for (std::thread &worker : workers)
        worker.join();
    if (cancelled || control.cancelled())
        return;

    report(1.0, QStringLiteral("Complete"));
    pass.takeGroups(sink);
}
