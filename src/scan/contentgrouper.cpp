#include "contentgrouper.h"

#include "imagehasher.h"
#include "model/diagnostics.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace ContentGrouper {

namespace {

// Above this many files of one size, files are digested one at a time instead of being
// held open together.
constexpr qsizetype maxOpenFiles = 256;
// All blocks of one round together stay under this many bytes.
constexpr size_t roundBudget = 64u << 20;
constexpr size_t maxBlock = 1u << 20;
constexpr size_t minBlock = 64u << 10;

void reportUnreadable(const QUrl &url, int error)
{
    writeDiagnostic(QStringLiteral("Error hashing file ") + url.fileName() + QStringLiteral(": ")
                    + systemErrorText(error));
}

struct OpenFile
{
    qsizetype index = 0; // position in the input
    QUrl url;
    int fd = -1;
    char *block = nullptr; // a slice of the worker's buffer
    size_t length = 0;

    ~OpenFile()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Files whose content has been identical up to the current offset, with the digest of that
// shared prefix.
struct ContentClass
{
    std::vector<std::unique_ptr<OpenFile>> files;
    std::unique_ptr<ImageHasher::Sha256> sha;
};

// Fills the file's block, or up to the end of the file. False, with errno set, when reading fails.
bool readBlock(OpenFile &file, size_t blockSize)
{
    file.length = 0;
    while (file.length < blockSize) {
        const ssize_t n = read(file.fd, file.block + file.length, blockSize - file.length);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        file.length += size_t(n);
    }
    return true;
}

bool sameBlock(const OpenFile &a, const OpenFile &b)
{
    return a.length == b.length && std::memcmp(a.block, b.block, a.length) == 0;
}

QList<Group> groupOneByOne(const QList<QUrl> &files)
{
    QHash<QString, QList<QUrl>> byDigest;
    QList<QString> order;
    for (const QUrl &url : files) {
        if (const auto digest = ImageHasher::computeHash(url)) {
            auto &members = byDigest[*digest];
            if (members.isEmpty())
                order.append(*digest);
            members.append(url);
        }
    }
    QList<Group> groups;
    for (const QString &digest : std::as_const(order)) {
        if (byDigest.value(digest).size() > 1)
            groups.append({digest, byDigest.value(digest)});
    }
    return groups;
}

} // namespace

QList<Group> group(const QList<QUrl> &files)
{
    if (files.size() > maxOpenFiles)
        return groupOneByOne(files);

    const size_t blockSize =
            std::clamp(roundBudget / size_t(std::max<qsizetype>(files.size(), 1)), minBlock, maxBlock);

    // One buffer per worker, kept between calls: fresh memory for every file costs more in
    // page faults than the reading itself.
    thread_local std::unique_ptr<char[]> buffer;
    thread_local size_t bufferSize = 0;
    const size_t needed = blockSize * size_t(files.size());
    if (bufferSize < needed) {
        buffer.reset(new char[needed]);
        bufferSize = needed;
    }

    ContentClass all;
    all.sha = std::make_unique<ImageHasher::Sha256>();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QUrl &url = files.at(i);
        const int fd = open(QFile::encodeName(url.toLocalFile()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            reportUnreadable(url, errno);
            continue;
        }
#ifdef POSIX_FADV_SEQUENTIAL
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        auto file = std::make_unique<OpenFile>();
        file->index = i;
        file->url = url;
        file->fd = fd;
        file->block = buffer.get() + size_t(i) * blockSize;
        all.files.push_back(std::move(file));
    }

    std::vector<ContentClass> live;
    if (all.files.size() > 1)
        live.push_back(std::move(all));

    std::vector<std::pair<qsizetype, Group>> done;
    while (!live.empty()) {
        std::vector<ContentClass> next;
        for (ContentClass &cls : live) {
            // Split the class by the content of its next block; each part keeps the input order.
            std::vector<ContentClass> parts;
            for (auto &file : cls.files) {
                if (!readBlock(*file, blockSize)) {
                    reportUnreadable(file->url, errno);
                    continue;
                }
                auto same = std::find_if(parts.begin(), parts.end(),
                                         [&](const ContentClass &part) { return sameBlock(*part.files.front(), *file); });
                if (same == parts.end()) {
                    parts.emplace_back();
                    same = parts.end() - 1;
                }
                same->files.push_back(std::move(file));
            }

            for (ContentClass &part : parts) {
                if (part.files.size() < 2)
                    continue; // content of its own: no group, and nothing more to read
                part.sha = cls.sha->clone();
                const OpenFile &rep = *part.files.front();
                if (rep.length == 0) {
                    Group g{part.sha->finalHex(), {}};
                    for (const auto &file : part.files)
                        g.members.append(file->url);
                    done.emplace_back(rep.index, std::move(g));
                    continue;
                }
                part.sha->addData(rep.block, qsizetype(rep.length));
                next.push_back(std::move(part));
            }
        }
        live = std::move(next);
    }

    std::sort(done.begin(), done.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Group> groups;
    for (auto &entry : done)
        groups.append(std::move(entry.second));
    return groups;
}

} // namespace ContentGrouper
