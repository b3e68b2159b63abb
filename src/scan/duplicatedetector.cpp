#include "duplicatedetector.h"

#include "contentgrouper.h"
#include "filescanner.h"
#include "model/diagnostics.h"
#include "model/localpath.h"

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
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

    static int workerCount() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 2u)); }

    // Waits until there is room for one more set, so the reports run at most a few sets ahead
    // of the reading.
    void waitForRoom()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_queue.size() < size_t(workerCount()); });
    }

    void push(std::vector<size_t> batch)
    {
        {
            std::lock_guard lock(m_mutex);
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
            std::vector<size_t> batch;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_finished || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                batch = std::move(m_queue.front());
                m_queue.pop_front();
            }
            m_changed.notify_all();
            for (size_t set : batch) {
                if (!m_control.cancelled())
                    m_results[set] = hash(m_sets[set]);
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

    QList<ContentGrouper::Group> hash(const SizeSet &set) const
    {
        QList<qsizetype> files;
        files.reserve(qsizetype(set.end - set.begin));
        for (size_t k = set.begin; k < set.end; ++k)
            files.append(qsizetype(m_order[k]));
        return ContentGrouper::group(m_listing, files, m_control);
    }

    const Listing &m_listing;
    const std::vector<quint32> &m_order;
    const std::vector<SizeSet> &m_sets;
    const ScanControl &m_control;
    std::vector<QList<ContentGrouper::Group>> m_results;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<size_t>> m_queue;
    bool m_finished = false;
};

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

    const Listing listing = FileScanner::walk(directories, control);
    if (listing.isEmpty() || control.cancelled())
        return;
    if (m_afterWalk)
        m_afterWalk();

    // Size pass: a file is read only if another file has exactly its size, so a folder of
    // distinct photos costs one stat per file (made during the walk) and no reads.
    std::vector<quint32> order;
    const qsizetype n = listing.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (control.cancelled())
            return;
        const Listing::File &file = listing.file(i);
        if (file.size < 0) {
            const QString reason = systemErrorText(file.error);
            writeDiagnostic(QStringLiteral("Error getting file size for ")
                            + escapedPath(listing.name(file).toByteArray()) + QStringLiteral(": ") + reason);
            control.problem(QString::fromUtf8(listing.relativePath(i)), reason);
        } else if (file.size > 0) {
            order.push_back(quint32(i));
        }
        if (i % 50 == 0)
            report(double(i) / double(n) * 0.1, displayName(listing, i));
    }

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

    HashPass pass(listing, order, sets, control);
    std::vector<std::thread> workers;
    for (int w = 0; w < HashPass::workerCount(); ++w)
        workers.emplace_back([&pass] { pass.work(); });
    // Sets go to the workers in batches of a few dozen files or a few MiB: handing over every
    // pair of small files on its own costs more in waking threads than reading them.
    constexpr size_t batchFiles = 32;
    constexpr qint64 batchBytes = 8 << 20;
    qsizetype k = 0;
    bool cancelled = false;
    std::vector<size_t> batch;
    size_t batchCount = 0;
    qint64 batchSize = 0;
    for (size_t s = 0; s < sets.size() && !cancelled; ++s) {
        if (batch.empty())
            pass.waitForRoom();
        for (size_t m = sets[s].begin; m < sets[s].end; ++m) {
            if (control.cancelled()) {
                cancelled = true;
                break;
            }
            ++k;
            report(double(k) / double(total) * 0.9 + 0.1, displayName(listing, order[m]));
            if (k % 10 == 0)
                QThread::yieldCurrentThread();
        }
        batch.push_back(s);
        batchCount += sets[s].end - sets[s].begin;
        batchSize += sets[s].size * qint64(sets[s].end - sets[s].begin);
        if (batchCount >= batchFiles || batchSize >= batchBytes || s + 1 == sets.size()) {
            if (!cancelled)
                pass.push(std::move(batch));
            batch = {};
            batchCount = 0;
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
