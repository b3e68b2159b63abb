#pragma once

#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// Computes items 0..count-1 on `workers` threads and hands them to the calling thread in order.
//
// For each item k, in order, the caller's `before(k)` runs first, then `consume(k, value)`
// once the value is ready. At most `workers` items are computed at any time, so the memory
// that computing takes (a decoded picture) stays bounded by one item per core; finished values
// (small: a print) may wait for their turn, up to `aheadPerWorker` per worker, so that a worker
// done early goes on with the next item instead of waiting for a slower one before it.
// Workers may start item k before `before(k)` has run; `consume` never sees it earlier.
//
// `cancelled` is polled by the caller before each item and by every worker before it starts
// one; once it answers true no new item starts, the ones in flight are waited for, and the
// call returns false. `compute` must be thread-safe; `before` and `consume` run on the
// calling thread only. The pool's threads are Qt threads, so `compute` may run an event loop.
constexpr int aheadPerWorker = 4;

template<typename T>
bool runOrdered(qsizetype count, int workers, const std::function<T(qsizetype)> &compute,
                const std::function<void(qsizetype)> &before, const std::function<void(qsizetype, T &&)> &consume,
                const std::function<bool()> &cancelled)
{
    if (count <= 0)
        return !(cancelled && cancelled());
    workers = std::max(1, std::min<int>(workers, int(std::min<qsizetype>(count, 64))));

    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::optional<T>> ready; // ring of `ring` places, item k in slot k % ring
        qsizetype nextToStart = 0;
        qsizetype nextToConsume = 0;
        bool stop = false;
    } shared;
    const qsizetype ring = qsizetype(workers) * aheadPerWorker;
    shared.ready.resize(size_t(ring));

    QThreadPool pool;
    pool.setMaxThreadCount(workers);
    // Stops the workers before the pool waits for them, also when `before` or `consume` throws
    // (a scan abandoned at a progress report).
    struct StopOnExit
    {
        Shared &shared;
        ~StopOnExit()
        {
            {
                std::lock_guard lock(shared.mutex);
                shared.stop = true;
            }
            shared.changed.notify_all();
        }
    } stopOnExit{shared};
    for (int w = 0; w < workers; ++w) {
        pool.start([&] {
            for (;;) {
                qsizetype k;
                {
                    std::unique_lock lock(shared.mutex);
                    // A slot is free once the item `ring` places earlier has been consumed.
                    shared.changed.wait(lock, [&] {
                        return shared.stop || shared.nextToStart >= count
                                || shared.nextToStart < shared.nextToConsume + ring;
                    });
                    if (shared.stop || shared.nextToStart >= count)
                        return;
                    k = shared.nextToStart++;
                }
                std::optional<T> value;
                if (!(cancelled && cancelled()))
                    value.emplace(compute(k));
                {
                    std::lock_guard lock(shared.mutex);
                    if (!value)
                        shared.stop = true;
                    else
                        shared.ready[size_t(k % ring)] = std::move(value);
                }
                shared.changed.notify_all();
            }
        });
    }

    bool finished = true;
    for (qsizetype k = 0; k < count; ++k) {
        if (cancelled && cancelled()) {
            finished = false;
            break;
        }
        before(k);
        std::optional<T> value;
        {
            std::unique_lock lock(shared.mutex);
            shared.changed.wait(lock, [&] { return shared.stop || shared.ready[size_t(k % ring)].has_value(); });
            if (!shared.ready[size_t(k % ring)]) {
                finished = false; // a worker saw the cancellation first
                break;
            }
            value = std::move(shared.ready[size_t(k % ring)]);
            shared.ready[size_t(k % ring)].reset();
            shared.nextToConsume = k + 1;
        }
        shared.changed.notify_all();
        consume(k, std::move(*value));
    }
    return finished;
}
