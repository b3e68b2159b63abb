#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

class PhotoLibrary;

// Folders the user marked "never delete from here" (an archive, a backup known to be good).
// Their files are compared like any other, but never offered for removal: they are the keeper
// of any group they are in, and a group made only of them is not shown.
//
// A file is in a reference folder when its path, as the scan gives it, lies at or below the
// folder's path. So a scan walks the reference folders first (walkOrder()): a file reached
// both through a reference folder and through another folder keeps its reference path.
class ReferenceFolders
{
public:
    ReferenceFolders() = default;
    // Local folder URLs; their paths are taken as given, without a trailing slash.
    explicit ReferenceFolders(const QList<QUrl> &folders);

    bool isEmpty() const { return m_paths.isEmpty(); }
    const QList<QUrl> &folders() const { return m_folders; }

    // Whether a file path lies at or below one of the folders.
    bool contains(const QByteArray &path) const;
    // Whether an item is in one of the folders: a file by its path, a library photo by the path
    // of its file, which `library` gives (none: not in one).
    bool contains(const QUrl &item, PhotoLibrary *library) const;

    // The folders a scan walks: the reference folders first, then the others in their order,
    // each folder once.
    QList<QUrl> walkOrder(const QList<QUrl> &folders) const;

private:
    QList<QUrl> m_folders;
    QList<QByteArray> m_paths;
};
