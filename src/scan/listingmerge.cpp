// Scans of several folders: each folder is walked on its own, and the listings are merged.

#include "filescanner.h"

#include "model/localpath.h"

#include <QSet>

#include <utility>

namespace FileScanner {

// Concatenates the listings. Each part's folder and name indices are shifted by the folders and
// names that earlier parts added. A file whose device and inode were already seen in an earlier
// part is dropped.
Listing Listing::merged(std::vector<Listing> parts)
{
    Listing out;
    out.m_severalRoots = true;
    QSet<std::pair<quint64, quint64>> seen;
    for (Listing &part : parts) {
        const quint32 folderBase = quint32(out.m_folders.size());
        const quint32 nameBase = quint32(out.m_names.size());
        QSet<std::pair<quint64, quint64>> here;
        for (File file : part.m_files) {
            // Files whose attributes could not be read have no identity to compare.
            if (file.size >= 0) {
                const std::pair<quint64, quint64> id{file.device, file.inode};
                // Only identities from earlier parts are checked, since `here` joins `seen` after
                // the part. Two entries for one file within a single part are both kept.
                if (seen.contains(id))
                    continue;
                here.insert(id);
            }
            file.folder += folderBase;
            file.nameOffset += nameBase;
            out.m_files.push_back(file);
        }
        seen.unite(here);
        for (std::shared_ptr<const Folder> &folder : part.m_folders)
            out.m_folders.push_back(std::move(folder));
        out.m_names += part.m_names;
        // Each part is emptied once it is copied, so its memory goes before the next part is
        // merged.
        part = {};
    }
    return out;
}

Listing walk(const QList<QUrl> &directories, const ScanControl &control, int workers)
{
    // A single folder is walked directly, with its listing left unmerged.
    if (directories.size() == 1)
        return walk(directories.first(), control, workers);
    std::vector<Listing> parts;
    for (const QUrl &directory : directories) {
        // A walk tells its problems below its own folder; here the folder is named too.
        const QByteArray root = localPathBytes(directory);
        ScanControl part = control;
        // root is captured by value because it belongs to this loop pass. control is captured by
        // reference because it outlives every walk.
        part.onProblem = [&control, root](const ScanProblem &problem) {
            QString path = QString::fromUtf8(root);
            // "." stands for the walked folder itself, reported by its path alone. Root "/photos"
            // with "a/b.jpg" gives "/photos/a/b.jpg", and root "/" gets no second slash.
            if (problem.path != QLatin1String("."))
                path += (path.endsWith(u'/') ? QString() : QStringLiteral("/")) + problem.path;
            control.problem(path, problem.reason);
        };
        parts.push_back(walk(directory, part, workers));
        // Cancellation is checked after each folder's walk and gives an empty listing.
        if (control.cancelled())
            return {};
    }
    return Listing::merged(std::move(parts));
}

QList<Entry> scanWithSizes(const QList<QUrl> &directories, const ScanControl &control)
{
    const Listing listing = walk(directories, control);
    QList<Entry> entries;
    entries.reserve(listing.size());
    for (qsizetype i = 0; i < listing.size(); ++i)
        entries.append(listing.entry(i));
    return entries;
}

} // namespace FileScanner
