#include "contentgrouper.h"

#include "imagehasher.h"
#include "model/diagnostics.h"
#include "model/localpath.h"
#include "walkedfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <vector>

namespace ContentGrouper {

namespace {

// What one worker reads into at a time, side by side or one file after another.
// Reads of 64 KiB to 512 KiB cost the same per byte as larger ones.
constexpr size_t readBudget = 1u << 20;
// Sets up to this size are read side by side; each file then has at least 64 KiB of the budget.
constexpr size_t maxSideBySide = 16;
constexpr size_t maxBlock = 512u << 10;
// Most photos of one size differ within their first kilobytes: the first round reads little.
constexpr size_t firstBlock = 16u << 10;
constexpr size_t firstStretch = 64u << 10;

// A position in the input and the listing index of the file there.
struct Member
{
    qsizetype position;
    qsizetype index;
};

// A key for splitting: equal stretches give equal keys, so a set is never split between two
// copies; unequal ones that happen to share a key are parted later by the side-by-side read.
quint64 stretchKey(const char *data, size_t length)
{
    quint64 h = 0x9E3779B97F4A7C15ull ^ length;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; i < length; ++i)
        h = (h ^ quint8(data[i])) * 0x100000001B3ull;
    return h;
}

class Grouper
{
public:
    Grouper(const FileScanner::Listing &listing, const ScanControl &control, OpenedFiles *opened)
        : m_listing(listing), m_control(control), m_opened(opened)
    {
        // One buffer per worker, kept between calls: fresh memory for every set costs more in
        // page faults than the reading itself.
        thread_local std::unique_ptr<char[]> buffer(new char[readBudget]);
        m_buffer = buffer.get();
    }

    std::vector<std::pair<qsizetype, Group>> done;

    void split(std::vector<Member> members, qint64 size, qint64 offset, qint64 stretch)
    {
        if (members.size() < 2 || m_control.cancelled())
            return;
        if (members.size() <= maxSideBySide) {
            sideBySide(members, size);
            return;
        }
        if (offset >= size) {
            digestEach(members);
            return;
        }
        const qint64 length = std::min({stretch, size - offset, qint64(readBudget)});
        std::vector<std::pair<quint64, Member>> keyed;
        keyed.reserve(members.size());
        for (const Member &m : members) {
            const std::unique_ptr<WalkedFile> file = open(m);
            if (!file->isOpen()) {
                unreadable(m.index, file->reason());
                continue;
            }
            const qint64 n = file->readAt(offset, m_buffer, length);
            if (n != length) {
                unreadable(m.index, n < 0 ? systemErrorText(errno) : changedText());
                continue;
            }
            keyed.emplace_back(stretchKey(m_buffer, size_t(n)), m);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (size_t begin = 0; begin < keyed.size();) {
            size_t end = begin + 1;
            while (end < keyed.size() && keyed[end].first == keyed[begin].first)
                ++end;
            if (end - begin > 1) {
                std::vector<Member> part;
                part.reserve(end - begin);
                for (size_t k = begin; k < end; ++k)
                    part.push_back(keyed[k].second);
                split(std::move(part), size, offset + length, stretch * 4);
            }
            begin = end;
        }
    }

private:
    struct OpenFile
    {
        Member member;
        std::unique_ptr<WalkedFile> file;
        char *block = nullptr; // a slice of the worker's buffer
        size_t length = 0;
    };

    // Files whose content has been identical up to the current offset, with the digest of that
    // shared prefix.
    struct ContentClass
    {
        std::vector<OpenFile *> files;
        std::unique_ptr<ImageHasher::Sha256> sha;
    };

    static QString changedText() { return QStringLiteral("the file changed while it was read"); }

    // The caller's descriptor for the member's first read, or a new one.
    std::unique_ptr<WalkedFile> open(const Member &m)
    {
        if (m_opened && size_t(m.position) < m_opened->size() && (*m_opened)[size_t(m.position)])
            return std::move((*m_opened)[size_t(m.position)]);
        return std::make_unique<WalkedFile>(m_listing, m.index);
    }

    void unreadable(qsizetype index, const QString &reason) const
    {
        m_control.problem(QString::fromUtf8(m_listing.relativePath(index)), reason);
    }

    // Fills the file's block with `wanted` bytes. False when reading fails or the file ends
    // early (it changed since the walk); the file has then been reported.
    bool readBlock(OpenFile &file, size_t wanted)
    {
        file.length = 0;
        while (file.length < wanted) {
            const qint64 n = file.file->read(file.block + file.length, qint64(wanted - file.length));
            if (n == 0)
                break;
            if (n < 0) {
                unreadable(file.member.index, systemErrorText(errno));
                return false;
            }
            file.length += size_t(n);
        }
        if (file.length != wanted) {
            unreadable(file.member.index, changedText());
            return false;
        }
        return true;
    }

    static bool sameBlock(const OpenFile &a, const OpenFile &b)
    {
        return a.length == b.length && std::memcmp(a.block, b.block, a.length) == 0;
    }

    void sideBySide(const std::vector<Member> &members, qint64 size)
    {
        const size_t slot = std::clamp(readBudget / members.size(), size_t(64u << 10), maxBlock);
        std::vector<OpenFile> files;
        files.reserve(members.size());
        for (const Member &m : members) {
            std::unique_ptr<WalkedFile> file = open(m);
            if (!file->isOpen()) {
                unreadable(m.index, file->reason());
                continue;
            }
#ifdef POSIX_FADV_SEQUENTIAL
            // Read-ahead only pays for files larger than one block.
            if (size > qint64(maxBlock))
                posix_fadvise(file->fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
            files.push_back(OpenFile{m, std::move(file), m_buffer + files.size() * slot, 0});
        }
        if (files.size() < 2)
            return;

        ContentClass all;
        all.sha = std::make_unique<ImageHasher::Sha256>();
        for (OpenFile &file : files)
            all.files.push_back(&file);
        std::vector<ContentClass> live;
        live.push_back(std::move(all));

        qint64 offset = 0;
        size_t block = std::min(firstBlock, slot);
        while (!live.empty()) {
            if (m_control.cancelled())
                return;
            const size_t wanted = size_t(std::min<qint64>(qint64(block), size - offset));
            std::vector<ContentClass> next;
            for (ContentClass &cls : live) {
                // Split the class by the content of its next block; each part keeps the input order.
                std::vector<ContentClass> parts;
                for (OpenFile *file : cls.files) {
                    if (!readBlock(*file, wanted))
                        continue;
                    auto same = std::find_if(parts.begin(), parts.end(), [&](const ContentClass &part) {
                        return sameBlock(*part.files.front(), *file);
                    });
                    if (same == parts.end()) {
                        parts.emplace_back();
                        same = parts.end() - 1;
                    }
                    same->files.push_back(file);
                }
                for (ContentClass &part : parts) {
                    if (part.files.size() < 2)
                        continue; // content of its own: no group, and nothing more to read
                    part.sha = cls.sha->clone();
                    const OpenFile &rep = *part.files.front();
                    part.sha->addData(rep.block, qsizetype(rep.length));
                    if (offset + qint64(wanted) >= size) {
                        Group g{part.sha->finalHex(), {}};
                        for (const OpenFile *file : part.files)
                            g.members.append(file->member.index);
                        done.emplace_back(rep.member.position, std::move(g));
                        continue;
                    }
                    next.push_back(std::move(part));
                }
            }
            live = std::move(next);
            offset += qint64(wanted);
            if (offset == qint64(std::min(firstBlock, slot)))
                adviseRest(live, offset, size, std::min(block * 4, slot));
            block = std::min(block * 4, slot);
        }
    }

    // Files that still agree after their first block are most likely copies and will be read
    // to the end: the rest of every one of them is asked of the disk at once, so that a cold
    // disk reads the copies side by side instead of one block of one file after another.
    // Only where the rest is more than the next read, and at most `aheadBytes` of each.
    static void adviseRest(const std::vector<ContentClass> &live, qint64 offset, qint64 size, size_t nextBlock)
    {
#ifdef POSIX_FADV_WILLNEED
        constexpr qint64 aheadBytes = 8 << 20;
        if (size - offset <= qint64(nextBlock))
            return;
        for (const ContentClass &cls : live) {
            for (const OpenFile *file : cls.files)
                posix_fadvise(file->file->fd(), offset, std::min(size - offset, aheadBytes), POSIX_FADV_WILLNEED);
        }
#else
        Q_UNUSED(live);
        Q_UNUSED(offset);
        Q_UNUSED(size);
        Q_UNUSED(nextBlock);
#endif
    }

    // Many files that agree in every stretch: most likely copies, but equal keys prove
    // nothing, so each file is digested whole, one at a time.
    void digestEach(const std::vector<Member> &members)
    {
        std::vector<std::pair<QString, Member>> digests;
        for (const Member &m : members) {
            if (m_control.cancelled())
                return;
            const std::unique_ptr<WalkedFile> file = open(m);
            if (!file->isOpen()) {
                unreadable(m.index, file->reason());
                continue;
            }
            ImageHasher::Sha256 sha;
            qint64 total = 0;
            bool failed = false;
            for (;;) {
                const qint64 n = file->read(m_buffer, qint64(readBudget));
                if (n == 0)
                    break;
                if (n < 0) {
                    unreadable(m.index, systemErrorText(errno));
                    failed = true;
                    break;
                }
                sha.addData(m_buffer, n);
                total += n;
            }
            if (failed)
                continue;
            if (total != file->size()) {
                unreadable(m.index, changedText());
                continue;
            }
            digests.emplace_back(sha.finalHex(), m);
        }
        std::stable_sort(digests.begin(), digests.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (size_t begin = 0; begin < digests.size();) {
            size_t end = begin + 1;
            while (end < digests.size() && digests[end].first == digests[begin].first)
                ++end;
            if (end - begin > 1) {
                Group g{digests[begin].first, {}};
                for (size_t k = begin; k < end; ++k)
                    g.members.append(digests[k].second.index);
                done.emplace_back(digests[begin].second.position, std::move(g));
            }
            begin = end;
        }
    }

    const FileScanner::Listing &m_listing;
    const ScanControl &m_control;
    OpenedFiles *m_opened;
    char *m_buffer = nullptr;
};

} // namespace

qint64 firstReadLength(qsizetype count, qint64 size)
{
    return std::min<qint64>(size, size_t(count) <= maxSideBySide ? qint64(firstBlock) : qint64(firstStretch));
}

QList<Group> group(const FileScanner::Listing &listing, const QList<qsizetype> &files, const ScanControl &control,
                   OpenedFiles *opened)
{
    if (files.size() < 2)
        return {};
    std::vector<Member> members;
    members.reserve(size_t(files.size()));
    for (qsizetype i = 0; i < files.size(); ++i)
        members.push_back({i, files.at(i)});
    const qint64 size = listing.file(files.first()).size;

    Grouper grouper(listing, control, opened);
    grouper.split(std::move(members), size, 0, qint64(firstStretch));

    std::sort(grouper.done.begin(), grouper.done.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Group> groups;
    groups.reserve(qsizetype(grouper.done.size()));
    for (auto &entry : grouper.done)
        groups.append(std::move(entry.second));
    return groups;
}

} // namespace ContentGrouper
