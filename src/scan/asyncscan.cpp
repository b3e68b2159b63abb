#include "asyncscan.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

namespace {

// Set when the application quits: a worker blocked on a report that the UI thread will
// never apply must not keep the process alive.
std::atomic<bool> s_quitting{false};

struct Abandoned
{
};

QThreadPool &workers()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(64); // a new scan never waits for an abandoned one
        p->setExpiryTimeout(10000);
        qAddPostRoutine([] { s_quitting = true; });
        if (QCoreApplication::instance()) {
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             [] { s_quitting = true; });
        }
        return p;
    }();
    return *pool;
}

// Releases the worker when the posted call is gone: after it ran, or when the event loop
// threw it away without running it.
struct ReleaseOnDestruction
{
    std::shared_ptr<QSemaphore> applied;
    ~ReleaseOnDestruction()
    {
        if (applied)
            applied->release();
    }
};

} // namespace

QFuture<QList<DuplicateGroup>> scan(std::shared_ptr<const ImageScanner> scanner, const QUrl &directory,
                                    QObject *context, ProgressSink onProgress, ScanControl control)
{
    return scan(std::move(scanner), QList<QUrl>{directory}, context, std::move(onProgress), std::move(control));
}

QFuture<QList<DuplicateGroup>> scan(std::shared_ptr<const ImageScanner> scanner, const QList<QUrl> &directories,
                                    QObject *context, ProgressSink onProgress, ScanControl control)
{
    auto promise = std::make_shared<QPromise<QList<DuplicateGroup>>>();
    QFuture<QList<DuplicateGroup>> future = promise->future();
    promise->start();

    QPointer<QObject> receiver(context);
    auto sink = std::make_shared<const ProgressSink>(std::move(onProgress));
    const ProgressSink relay = [receiver, sink](double fraction, const QString &status) {
        QCoreApplication *app = QCoreApplication::instance();
        if (s_quitting || !app)
            throw Abandoned{};
        auto applied = std::make_shared<QSemaphore>(0);
        {
            // Made in place: a temporary holder would release the worker when it is destroyed.
            auto token = std::make_shared<ReleaseOnDestruction>();
            token->applied = applied;
            // Posted to the application object, which outlives every screen; the receiver is
            // checked on the UI thread, where it is deleted.
            QMetaObject::invokeMethod(
                    app,
                    [token, receiver, sink, fraction, status] {
                        if (receiver)
                            (*sink)(fraction, status);
                    },
                    Qt::QueuedConnection);
        }
        // The worker waits here until the report has been applied, so reports never overtake
        // each other.
        while (!applied->tryAcquire(1, 100)) {
            if (s_quitting)
                throw Abandoned{};
        }
    };

    workers().start([scanner = std::move(scanner), directories, relay, promise, control = std::move(control)] {
        try {
            promise->addResult(directories.size() == 1 ? scanner->run(directories.first(), relay, control)
                                                       : scanner->runFolders(directories, relay, control));
        } catch (const Abandoned &) {
            promise->future().cancel();
        }
        promise->finish();
    });
    return future;
}
