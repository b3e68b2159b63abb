#include "filescanner.h"

#include "model/diagnostics.h"
#include "model/localpath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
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

enum class EntryType { Regular, Directory };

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


} // namespace

class Walker
{
public:
    Walker(Listing &listing, const ScanControl &control) : m_listing(listing), m_control(control) { }

    bool cancelled = false;

    // Lists one folder, then descends into its subfolders in name order. A folder met a second
    // time (a bind mount, possibly of an ancestor) is not walked again.
    void walk(int dirFd, const std::shared_ptr<const Folder> &folder)
    {
        if (m_control.cancelled()) {
            cancelled = true;
            ::close(dirFd);
            return;
        }
        const quint32 folderIndex = quint32(m_listing.m_folders.size());
        m_listing.m_folders.push_back(folder);

        DIR *dir = fdopendir(dirFd);
        if (!dir) {
            problem(folder->path, errno);
            ::close(dirFd);
            return;
        }
        std::vector<std::pair<QByteArray, EntryType>> entries;
        for (;;) {
            errno = 0;
            const dirent *entry = readdir(dir);
            if (!entry) {
                if (errno != 0)
                    problem(folder->path, errno);
                break;
            }
            if (entry->d_name[0] == '.')
                continue; // hidden, and "." / ".."
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    attributesUnreadable(folder->path, entry->d_name, errno);
                    continue;
                }
                type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
            }
            if (type == DT_REG && hasImageExtension(entry->d_name))
                entries.emplace_back(QByteArray(entry->d_name), EntryType::Regular);
            else if (type == DT_DIR)
                entries.emplace_back(QByteArray(entry->d_name), EntryType::Directory);
            // links, devices, sockets: not regular files and never entered
        }

        // readdir's order depends on the file system's history; name order keeps two runs
        // over an unchanged tree identical on every file system.
        std::sort(entries.begin(), entries.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });

        for (const auto &[name, type] : entries) {
            if (cancelled || m_control.cancelled()) {
                cancelled = true;
                break;
            }
            if (type == EntryType::Regular) {
                addFile(dirfd(dir), folderIndex, name);
                continue;
            }
            const int childFd = openat(dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const QByteArray childPath = joined(folder->path, name);
            if (childFd < 0) {
                // A folder replaced by a link since it was listed is no folder of the tree.
                if (errno != ELOOP && errno != ENOTDIR)
                    problem(childPath, errno);
                continue;
            }
            struct stat st {};
            if (fstat(childFd, &st) != 0) {
                problem(childPath, errno);
                ::close(childFd);
                continue;
            }
            const DirectoryId id{quint64(st.st_dev), quint64(st.st_ino)};
            if (!m_visited.insert(id).second) {
                ::close(childFd);
                continue;
            }
            auto child = std::make_shared<Folder>();
            child->parent = folder;
            child->name = name;
            child->path = childPath;
            child->device = id.device;
            child->inode = id.inode;
            walk(childFd, child);
        }
        closedir(dir);
    }

    void start(int fd, const QByteArray &path)
    {
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            problem(path, errno);
            ::close(fd);
            return;
        }
        auto root = std::make_shared<Folder>();
        root->name = path;
        root->path = path;
        root->device = quint64(st.st_dev);
        root->inode = quint64(st.st_ino);
        m_rootLength = path.size();
        m_visited.insert({root->device, root->inode});
        auto descriptor = std::make_shared<Listing::Descriptor>();
        descriptor->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        m_listing.m_root = std::move(descriptor);
        walk(fd, root);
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
    static QByteArray joined(const QByteArray &dir, const QByteArray &name)
    {
        return dir.endsWith('/') ? dir + name : dir + '/' + name;
    }

    void attributesUnreadable(const QByteArray &dirPath, const char *name, int error) const
    {
        const QByteArray path = joined(dirPath, QByteArray(name));
        writeDiagnostic(QStringLiteral("Error reading file attributes: ") + escapedPath(path) + QStringLiteral(": ")
                        + systemErrorText(error));
        problem(path, error);
    }

    void addFile(int dirFd, quint32 folderIndex, const QByteArray &name)
    {
        Listing::File file;
        file.folder = folderIndex;
        file.nameOffset = quint32(m_listing.m_names.size());
        file.nameLength = quint16(name.size());
        struct stat st {};
        if (fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            file.size = qint64(st.st_size);
            file.device = quint64(st.st_dev);
            file.inode = quint64(st.st_ino);
            file.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + qint64(st.st_mtim.tv_nsec);
        } else {
            file.error = quint16(errno);
        }
        m_listing.m_names += name;
        m_listing.m_files.push_back(file);
    }

    Listing &m_listing;
    const ScanControl &m_control;
    std::set<DirectoryId> m_visited;
    qsizetype m_rootLength = 0;
};

Listing walk(const QUrl &directory, const ScanControl &control)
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
    walker.start(fd, path);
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
