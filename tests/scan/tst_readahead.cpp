#include "scan/readahead.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace {

QByteArray content(int seed, qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7) & 0xff);
    return bytes;
}

// Whether the first page of the open file is in the page cache.
bool firstPageCached(int fd)
{
    const long page = sysconf(_SC_PAGESIZE);
    void *map = mmap(nullptr, size_t(page), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return false;
    unsigned char resident = 0;
    const bool ok = mincore(map, size_t(page), &resident) == 0;
    munmap(map, size_t(page));
    return ok && (resident & 1);
}

} // namespace

class TestReadAhead : public QObject
{
    Q_OBJECT

private slots:
    // More files than reads in flight, descriptors closed as soon as their reads were started,
    // asks that cannot be served: every ask returns, the reads end with the object, and the
    // files read back unchanged afterwards.
    void everyAskReturns_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("advice");
        QTest::newRow("one in flight") << 1 << false;
        QTest::newRow("four in flight") << 4 << false;
        QTest::newRow("more in flight than asks") << 256 << false;
        QTest::newRow("advice only") << 4 << true;
    }
    void everyAskReturns()
    {
        QFETCH(int, depth);
        QFETCH(bool, advice);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QList<qsizetype> sizes{1, 4096, 16 << 10, 70000, 300000};
        QStringList paths;
        for (int i = 0; i < 40; ++i) {
            const QString path = dir.filePath(QStringLiteral("%1.jpg").arg(i));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content(i, sizes[i % sizes.size()]));
            paths.append(path);
        }

        {
            ReadAhead ahead(depth, advice ? ReadAhead::Way::Advice : ReadAhead::Way::Batched);
            if (advice)
                QVERIFY(!ahead.batched());
            std::vector<int> open;
            for (int i = 0; i < paths.size(); ++i) {
                const int fd = ::open(QFile::encodeName(paths[i]).constData(), O_RDONLY | O_CLOEXEC);
                QVERIFY(fd >= 0);
                ahead.ask(fd, i % 5 == 4 ? qint64(1) << 30 : 16 << 10); // some far beyond the end
                open.push_back(fd);
                if (i % 7 == 0) { // closed as soon as the read is started
                    ahead.flush();
                    ::close(open.back());
                    open.pop_back();
                }
            }
            ahead.ask(-1, 16 << 10);
            ahead.ask(open.front(), 0);
            const int dirFd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ahead.ask(dirFd, 16 << 10); // a read that fails
            ahead.flush();
            ::close(dirFd);
            for (int fd : open)
                ::close(fd);
        }

        for (int i = 0; i < paths.size(); ++i) {
            QFile f(paths[i]);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content(i, sizes[i % sizes.size()]));
        }
    }

    // Where the kernel gives no ring (here: no descriptor left for it), the reads fall back to
    // advice, and no descriptor of the process is touched on the way.
    void refusedRingLeavesDescriptorsAlone()
    {
        if (fcntl(0, F_GETFD) < 0)
            QCOMPARE(::open("/dev/null", O_RDONLY), 0);
        const int lowestFree = ::dup(0);
        QVERIFY(lowestFree > 0);
        ::close(lowestFree);
        rlimit saved {};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
        rlimit none = saved;
        none.rlim_cur = rlim_t(lowestFree); // every new descriptor is refused
        QVERIFY(setrlimit(RLIMIT_NOFILE, &none) == 0);
        bool batched = true;
        {
            ReadAhead ahead(8);
            batched = ahead.batched();
            ahead.ask(0, 16 << 10);
            ahead.flush();
        }
        QVERIFY(setrlimit(RLIMIT_NOFILE, &saved) == 0);
        QVERIFY(!batched);
        QVERIFY2(fcntl(0, F_GETFD) >= 0, "descriptor 0 was closed");
    }

    // Batched reads have reached the page cache by the time the object is gone.
    void batchedReadsFillThePageCache()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("a.jpg");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content(1, 1 << 20));
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        if (firstPageCached(fd)) {
            ::close(fd);
            QSKIP("this file system keeps its pages in memory (tmpfs?)");
        }
        {
            ReadAhead ahead(8);
            if (!ahead.batched()) {
                ::close(fd);
                QSKIP("io_uring is not available here");
            }
            ahead.ask(fd, 16 << 10);
        }
        QVERIFY(firstPageCached(fd));
        ::close(fd);
    }
};

QTEST_GUILESS_MAIN(TestReadAhead)
#include "tst_readahead.moc"
