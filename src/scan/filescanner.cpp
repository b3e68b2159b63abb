#include "filescanner.h"

#include "model/diagnostics.h"
#include "model/localpath.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace FileScanner {

const QSet<QString> &imageExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("heic"),
        QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("webp"),
    };
    return extensions;
}

int Folder::open() const
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!parent || path.size() < PATH_MAX) {
        const int fd = ::open(path.constData(), flags);
        if (fd >= 0 || errno != ENAMETOOLONG || !parent)
            return fd;
    }
    const int parentFd = parent->open();
    if (parentFd < 0)
        return -1;
    const int fd = ::openat(parentFd, name.constData(), flags | O_NOFOLLOW);
    const int error = errno;
    ::close(parentFd);
    errno = error;
    return fd;
}

QByteArray Listing::path(qsizetype i) const
{
    const File &f = file(i);
    const QByteArray &dir = folder(f).path;
    QByteArray out;
    out.reserve(dir.size() + 1 + f.nameLength);
    out += dir;
    if (!dir.endsWith('/'))
        out += '/';
    out += name(f);
    return out;
}

QByteArray Listing::relativePath(qsizetype i) const
{
    if (m_severalRoots)
        return path(i);
    const File &f = file(i);
    const QByteArray &root = m_folders.front()->path;
    const QByteArray &dir = folder(f).path;
    // The folder's path below the root: empty for the root itself.
    const qsizetype skip = std::min(dir.size(), root.endsWith('/') ? root.size() : root.size() + 1);
    const QByteArrayView below = QByteArrayView(dir).sliced(skip);
    QByteArray out;
    out.reserve(below.size() + 1 + f.nameLength);
    out += below;
    if (!below.isEmpty() && !below.endsWith('/'))
        out += '/';
    out += name(f);
    return out;
}

Listing::Descriptor::~Descriptor()
{
    if (fd >= 0)
        ::close(fd);
}

QUrl Listing::url(qsizetype i) const
{
    return fileUrlFromPath(path(i));
}

Entry Listing::entry(qsizetype i) const
{
    const File &f = file(i);
    Entry e;
    e.path = path(i);
    e.url = fileUrlFromPath(e.path);
    e.size = f.size;
    e.device = f.device;
    e.inode = f.inode;
    e.modifiedNs = f.modifiedNs;
    e.changedNs = f.changedNs;
    e.folder = m_folders[f.folder];
    return e;
}

namespace {

bool hasImageExtension(const char *name)
{
    const char *dot = std::strrchr(name, '.');
    if (!dot || !dot[1])
        return false;
    // Lower-case ASCII in place of a QString per entry: the walk sees every name.
    char lower[8];
    size_t length = 0;
    for (const char *c = dot + 1; *c; ++c) {
        if (length == sizeof lower)
            return false;
        const char ch = *c;
        lower[length++] = (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
    }
    static const char *const known[] = {"jpg", "jpeg", "png", "heic", "tiff", "bmp", "gif", "webp"};
    for (const char *k : known) {
        if (std::strlen(k) == length && std::memcmp(k, lower, length) == 0)
            return true;
    }
    return false;
}

struct DirectoryId
{
    quint64 device;
    quint64 inode;
    bool operator<(const DirectoryId &o) const { return device != o.device ? device < o.device : inode < o.inode; }
};

// Keeps the first path of every (device, inode) in walk order and drops the others.
void dropSecondPaths(std::deque<Listing::File> &files)
{
    std::vector<quint32> order(files.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = quint32(i);
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
        const Listing::File &x = files[a];
        const Listing::File &y = files[b];
        if (x.device != y.device)
            return x.device < y.device;
        if (x.inode != y.inode)
            return x.inode < y.inode;
        return a < b;
    });
    std::vector<bool> drop(files.size(), false);
    for (size_t k = 1; k < order.size(); ++k) {
        const Listing::File &prev = files[order[k - 1]];
        const Listing::File &cur = files[order[k]];
        // Files whose attributes could not be read have no identity to compare.
        if (cur.size >= 0 && prev.size >= 0 && cur.device == prev.device && cur.inode == prev.inode)
            drop[order[k]] = true;
    }
    order = {};
    size_t kept = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!drop[i])
            files[kept++] = files[i];
    }
    files.resize(kept);
}

QByteArray joined(const QByteArray &dir, QByteArrayView name)
{
    QByteArray out;
    out.reserve(dir.size() + 1 + name.size());
    out += dir;
    if (!dir.endsWith('/'))
        out += '/';
    out += name;
    return out;
}

// A folder's descriptor. It stays open while a folder below it may still be opened relative
// to it, so that a subfolder is always looked up in the folder that was listed.
struct DirHandle
{
    int fd = -1;
    std::shared_ptr<const DirHandle> parent;
    ~DirHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Something the listing of a folder had to leave out, in the order it met it.
struct FolderProblem
{
    QByteArray path;
    int error = 0;
    bool attributes = false; // a name whose attributes could not be read
};

// One folder of the walk: opened and listed by a worker, then taken into the listing by the
// walking thread, in depth-first order.
struct Node
{
    std::shared_ptr<Folder> folder;
    std::shared_ptr<const DirHandle> parentDir; // until this folder has been opened
    int rootFd = -1;                            // the scanned folder, opened by the caller
    bool ready = false;
    int openError = 0; // errno when the folder could not be opened or its attributes read
    bool loop = false; // the folder is one of its own ancestors (a bind mount)
    bool dropped = false; // met earlier in walk order: none of it is listed
    std::vector<FolderProblem> problems;
    QByteArray names; // the files' names, in name order
    std::vector<Listing::File> files;
    std::vector<std::unique_ptr<Node>> children;
    std::vector<qint32> order; // entries in name order: k >= 0 is files[k], k < 0 children[~k]
};

} // namespace

// Lists folders on several workers and puts the listing together on the calling thread in
// depth-first name order, as a walk by one thread would: which of several paths to one
// folder is kept, the order of files and folders, and every problem told (on the calling
// thread only) come out the same whatever the number of workers and whichever finishes first.
// Workers take the most recently found folder first, so they stay close to where the
// listing is being put together and the results waiting for their turn stay few.
class Walker
{
public:
    Walker(Listing &listing, const ScanControl &control) : m_listing(listing), m_control(control) { }

    bool cancelled = false;

    void start(int fd, const QByteArray &path, int workers)
    {
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            problem(path, errno);
            ::close(fd);
            return;
        }
        auto root = std::make_unique<Node>();
        root->folder = std::make_shared<Folder>();
        root->folder->name = path;
        root->folder->path = path;
        root->folder->device = quint64(st.st_dev);
        root->folder->inode = quint64(st.st_ino);
        root->rootFd = fd;
        m_rootLength = path.size();
        m_visited.insert({root->folder->device, root->folder->inode});
        auto descriptor = std::make_shared<Listing::Descriptor>();
        descriptor->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        m_listing.m_root = std::move(descriptor);

        m_stack.push_back(root.get());
        std::vector<std::thread> threads;
        for (int w = 0; w < std::max(1, workers); ++w)
            threads.emplace_back([this] { work(); });
        if (!take(*root))
            cancelled = true;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_all();
        for (std::thread &thread : threads)
            thread.join();
    }

    void finish()
    {
        dropSecondPaths(m_listing.m_files);
    }

    void problem(const QByteArray &path, int error) const
    {
        QByteArray relative = path.mid(m_rootLength);
        while (relative.startsWith('/'))
            relative.remove(0, 1);
        m_control.problem(relative.isEmpty() ? QStringLiteral(".") : QString::fromUtf8(relative),
                          systemErrorText(error));
    }

private:
    void work()
    {
        // getdents64 in place of readdir: one buffer per worker, and no DIR to keep per folder.
        std::vector<char> buffer(32u << 10);
        for (;;) {
            Node *node = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_work.wait(lock, [&] { return m_stop || !m_stack.empty() || m_active == 0; });
                if (m_stop || m_stack.empty())
                    return;
                node = m_stack.back();
                m_stack.pop_back();
                ++m_active;
            }
            list(*node, buffer);
            {
                std::lock_guard lock(m_mutex);
                // The first subfolder ends on top: it is the one the listing needs next.
                for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
                    m_stack.push_back(child->get());
                --m_active;
                node->ready = true;
            }
            m_work.notify_all();
            m_ready.notify_all();
        }
    }

    // Opens the folder below its parent's descriptor, never following a link, and lists it.
    static void list(Node &node, std::vector<char> &buffer)
    {
        Folder &folder = *node.folder;
        int fd = node.rootFd;
        if (fd < 0) {
            fd = ::openat(node.parentDir->fd, folder.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                node.openError = errno;
                node.parentDir.reset();
                return;
            }
            struct stat st {};
            if (fstat(fd, &st) != 0) {
                node.openError = errno;
                node.parentDir.reset();
                ::close(fd);
                return;
            }
            folder.device = quint64(st.st_dev);
            folder.inode = quint64(st.st_ino);
            // A folder mounted inside itself would be walked for ever; the walking thread drops
            // any other folder met a second time, in walk order.
            for (const Folder *above = folder.parent.get(); above; above = above->parent.get()) {
                if (above->device == folder.device && above->inode == folder.inode) {
                    node.loop = true;
                    node.parentDir.reset();
                    ::close(fd);
                    return;
                }
            }
        }
        auto dir = std::make_shared<DirHandle>();
        dir->fd = fd;
        dir->parent = std::move(node.parentDir);

        struct Found
        {
            quint32 offset;
            quint16 length;
            bool directory;
        };
        std::vector<Found> found;
        QByteArray scratch;
        for (;;) {
            const ssize_t n = getdents64(fd, buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                node.problems.push_back({folder.path, errno, false});
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto *entry = reinterpret_cast<const dirent64 *>(buffer.data() + at);
                at += entry->d_reclen;
                const char *name = entry->d_name;
                if (name[0] == '.')
                    continue; // hidden, and "." / ".."
                unsigned char type = entry->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat st {};
                    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                        node.problems.push_back({joined(folder.path, QByteArrayView(name)), errno, true});
                        continue;
                    }
                    type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
                }
                const bool isFile = type == DT_REG && hasImageExtension(name);
                if (!isFile && type != DT_DIR)
                    continue; // links, devices, sockets: not regular files and never entered
                const size_t length = std::strlen(name);
                found.push_back({quint32(scratch.size()), quint16(length), !isFile});
                scratch.append(name, qsizetype(length));
            }
        }

        // getdents' order depends on the file system's history; name order keeps two runs
        // over an unchanged tree identical on every file system.
        const auto nameOf = [&](const Found &f) { return QByteArrayView(scratch.constData() + f.offset, f.length); };
        std::sort(found.begin(), found.end(), [&](const Found &a, const Found &b) { return nameOf(a) < nameOf(b); });

        for (const Found &f : found) {
            const QByteArrayView name = nameOf(f);
            if (f.directory) {
                auto child = std::make_unique<Node>();
                auto childFolder = std::make_shared<Folder>();
                childFolder->parent = node.folder;
                childFolder->name = name.toByteArray();
                childFolder->path = joined(folder.path, name);
                child->folder = std::move(childFolder);
                child->parentDir = dir;
                node.order.push_back(~qint32(node.children.size()));
                node.children.push_back(std::move(child));
                continue;
            }
            Listing::File file;
            file.nameOffset = quint32(node.names.size());
            file.nameLength = f.length;
            node.names.append(name);
            struct stat st {};
            // The name is the last one appended, so QByteArray's terminating zero ends it.
            if (fstatat(fd, node.names.constData() + file.nameOffset, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                file.size = qint64(st.st_size);
                file.device = quint64(st.st_dev);
                file.inode = quint64(st.st_ino);
                file.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + qint64(st.st_mtim.tv_nsec);
                file.changedNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + qint64(st.st_ctim.tv_nsec);
            } else {
                file.error = quint16(errno);
            }
            node.order.push_back(qint32(node.files.size()));
            node.files.push_back(file);
        }
    }

    // Waits for `node` to be listed and takes it, then its subfolders in name order, into the
    // listing. False when the scan was cancelled on the way.
    bool take(Node &node)
    {
        if (m_control.cancelled())
            return false;
        {
            std::unique_lock lock(m_mutex);
            while (!m_ready.wait_for(lock, std::chrono::milliseconds(50), [&] { return node.ready; })) {
                lock.unlock();
                const bool stop = m_control.cancelled();
                lock.lock();
                if (stop)
                    return false;
            }
        }
        const Folder &folder = *node.folder;
        if (node.openError != 0) {
            // A folder replaced by a link since it was listed is no folder of the tree.
            if (node.openError != ELOOP && node.openError != ENOTDIR)
                problem(folder.path, node.openError);
            return true;
        }
        // A folder met a second time (a bind mount, possibly of an ancestor) is not walked again.
        if (node.loop)
            return true;
        if (folder.parent && !m_visited.insert({folder.device, folder.inode}).second) {
            // Workers may still be listing folders below it: they are let go after the workers.
            node.dropped = true;
            return true;
        }

        const quint32 folderIndex = quint32(m_listing.m_folders.size());
        m_listing.m_folders.push_back(node.folder);
        for (const FolderProblem &p : node.problems)
            problem(p.path, p.error);
        for (const qint32 k : node.order) {
            if (k >= 0) {
                Listing::File file = node.files[size_t(k)];
                const QByteArrayView name(node.names.constData() + file.nameOffset, file.nameLength);
                file.folder = folderIndex;
                file.nameOffset = quint32(m_listing.m_names.size());
                m_listing.m_names += name;
                m_listing.m_files.push_back(file);
                continue;
            }
            std::unique_ptr<Node> &child = node.children[size_t(~k)];
            if (!take(*child))
                return false;
            if (child->dropped)
                m_dropped.push_back(std::move(child));
            child.reset(); // its files are in the listing now
        }
        return true;
    }

    Listing &m_listing;
    const ScanControl &m_control;
    std::set<DirectoryId> m_visited;
    qsizetype m_rootLength = 0;
    std::vector<std::unique_ptr<Node>> m_dropped; // freed once the workers have stopped

    std::mutex m_mutex;
    std::condition_variable m_work;  // a folder to list, or the end
    std::condition_variable m_ready; // a folder was listed
    std::vector<Node *> m_stack;     // folders found and not yet listed
    int m_active = 0;                // folders being listed
    bool m_stop = false;
};

Listing walk(const QUrl &directory, const ScanControl &control, int workers)
{
    Listing listing;
    if (!directory.isLocalFile())
        return listing;
    QByteArray path = localPathBytes(directory);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Walker walker(listing, control);
    if (fd < 0) {
        // A path that names a file is no folder to scan, not a problem within one.
        if (errno != ENOTDIR && errno != ENOENT)
            walker.problem(path, errno);
        return listing;
    }
    walker.start(fd, path, workers);
    if (walker.cancelled)
        return {};
    walker.finish();
    return listing;
}

QList<QUrl> scan(const QUrl &directory)
{
    const Listing listing = walk(directory);
    QList<QUrl> urls;
    urls.reserve(listing.size());
    for (qsizetype i = 0; i < listing.size(); ++i)
        urls.append(listing.url(i));
    return urls;
}

QList<Entry> scanWithSizes(const QUrl &directory, const ScanControl &control)
{
    const Listing listing = walk(directory, control);
    QList<Entry> entries;
    entries.reserve(listing.size());
    for (qsizetype i = 0; i < listing.size(); ++i)
        entries.append(listing.entry(i));
    return entries;
}

QList<Entry> scanWithSizes(const QUrl &directory)
{
    return scanWithSizes(directory, ScanControl{});
}

} // namespace FileScanner
