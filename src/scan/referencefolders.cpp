/*
 * Holds the reference folders as trimmed byte paths beside their URLs, the two lists kept in step.
 * It answers whether a file path or a library photo lies at or below one of them, and orders a
 * walk so that they come first.
 */
#include "referencefolders.h"

#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "photos/photolibrary.h"

namespace {

// Trailing slashes are cut so that "/a/b/" and "/a/b" compare equal; a lone "/" stays as it is.
QByteArray folderPath(const QUrl &folder)
{
    QByteArray path = localPathBytes(folder);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

} // namespace

ReferenceFolders::ReferenceFolders(const QList<QUrl> &folders)
{
    for (const QUrl &folder : folders) {
        const QByteArray path = folderPath(folder);
        if (path.isEmpty() || m_paths.contains(path))
            continue;
        m_folders.append(folder);
        m_paths.append(path);
    }
}

bool ReferenceFolders::contains(const QByteArray &path) const
{
    for (const QByteArray &folder : m_paths) {
        // The match must end at a path boundary: "/a/b" holds "/a/b/c" but not "/a/bc". After
        // trimming only "/" can end in a slash, and it holds every absolute path.
        if (path.startsWith(folder)
            && (path.size() == folder.size() || path.at(folder.size()) == '/' || folder.endsWith('/')))
            return true;
    }
    return false;
}

bool ReferenceFolders::contains(const QUrl &item, PhotoLibrary *library) const
{
    // With no folders the library is never asked.
    if (m_paths.isEmpty())
        return false;
    if (!isPhotoAssetURL(item))
        return contains(localPathBytes(item));
    const std::optional<QString> identifier = photoAssetIdentifier(item);
    if (!identifier || !library)
        return false;
    const QList<PhotoAsset> assets = library->fetchAssets({*identifier});
    if (assets.isEmpty())
        return false;
    const std::optional<PhotoFileInfo> file = library->fileInfo(assets.first());
    return file && !file->path.isEmpty() && contains(file->path);
}

QList<QUrl> ReferenceFolders::walkOrder(const QList<QUrl> &folders) const
{
    QList<QUrl> order;
    QList<QByteArray> paths;
    // Duplicates by trimmed path are dropped, so a reference folder that is also given as a
    // scanned folder is walked once, in the reference position.
    for (const QList<QUrl> *list : {&m_folders, &folders}) {
        for (const QUrl &folder : *list) {
            const QByteArray path = folderPath(folder);
            if (paths.contains(path))
                continue;
            paths.append(path);
            order.append(folder);
        }
    }
    return order;
}
