#include "filescanner.h"

#include "model/diagnostics.h"
#include "model/localpath.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FileScanner {

const QSet<QString> &imageExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("heic"),
        QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("webp"),
    };
    return extensions;
}

namespace {

struct DirectoryId
{
    dev_t device;
    ino_t inode;
    bool operator==(const DirectoryId &) const = default;
};

enum class EntryType { Regular, Directory, Other };

bool hasImageExtension(const char *name)
{
    const char *dot = std::strrchr(name, '.');
    if (!dot || !dot[1])
        return false;
    return imageExtensions().contains(QString::fromUtf8(dot + 1).toLower());
}

class Walker
{
public:
    explicit Walker(bool withSizes) : m_withSizes(withSizes) { }

    QList<Entry> files;

    // Lists one folder, then descends into its subfolders in name order. `ancestors` holds the
    // folders on the path from the root: a bind mount can make a folder its own descendant.
    void walk(int dirFd, const QByteArray &path)
    {
        struct stat dirStat {};
        if (fstat(dirFd, &dirStat) != 0) {
            close(dirFd);
            return;
        }
        const DirectoryId id{dirStat.st_dev, dirStat.st_ino};
        if (std::find(m_ancestors.begin(), m_ancestors.end(), id) != m_ancestors.end()) {
            close(dirFd);
            return;
        }

        DIR *dir = fdopendir(dirFd);
        if (!dir) {
            close(dirFd);
            return;
        }
        std::vector<std::pair<QByteArray, EntryType>> entries;
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue; // hidden, and "." / ".."
            EntryType type = EntryType::Other;
            unsigned char dtype = entry->d_type;
            if (dtype == DT_UNKNOWN) {
                struct stat st {};
                if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    writeDiagnostic(QStringLiteral("Error reading file attributes: ")
                                    + QFile::decodeName(path + '/' + entry->d_name) + QStringLiteral(": ")
                                    + systemErrorText(errno));
                    continue;
                }
                dtype = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
            }
            if (dtype == DT_REG)
                type = EntryType::Regular;
            else if (dtype == DT_DIR)
                type = EntryType::Directory;
            else
                continue; // links, devices, sockets: not regular files and never entered
            if (type == EntryType::Regular && !hasImageExtension(entry->d_name))
                continue;
            entries.emplace_back(QByteArray(entry->d_name), type);
        }

        // readdir's order depends on the file system's history; name order keeps two runs
        // over an unchanged tree identical on every file system.
        std::sort(entries.begin(), entries.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });

        m_ancestors.push_back(id);
        for (const auto &[name, type] : entries) {
            const QByteArray childPath = path.endsWith('/') ? path + name : path + '/' + name;
            if (type == EntryType::Regular) {
                Entry file{fileUrlFromPath(childPath), childPath};
                struct stat st {};
                if (m_withSizes && fstatat(dirfd(dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    file.size = qint64(st.st_size);
                    file.device = quint64(st.st_dev);
                    file.inode = quint64(st.st_ino);
                    file.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + qint64(st.st_mtim.tv_nsec);
                }
                files.append(std::move(file));
            } else {
                const int childFd = openat(dirfd(dir), name.constData(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (childFd >= 0)
                    walk(childFd, childPath);
            }
        }
        m_ancestors.pop_back();
        closedir(dir);
    }

private:
    bool m_withSizes;
    std::vector<DirectoryId> m_ancestors;
};

QList<Entry> walk(const QUrl &directory, bool withSizes)
{
    if (!directory.isLocalFile())
        return {};
    QByteArray path = QFile::encodeName(directory.toLocalFile());
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    Walker walker(withSizes);
    walker.walk(fd, path);
    return walker.files;
}

} // namespace

QList<QUrl> scan(const QUrl &directory)
{
    QList<QUrl> urls;
    const QList<Entry> entries = walk(directory, false);
    urls.reserve(entries.size());
    for (const Entry &entry : entries)
        urls.append(entry.url);
    return urls;
}

QList<Entry> scanWithSizes(const QUrl &directory)
{
    return walk(directory, true);
}

} // namespace FileScanner
