#pragma once

#include <QByteArray>
#include <QString>

// The user's Trash as desktops share it on Linux: a file on the home file system goes to
// $XDG_DATA_HOME/Trash (~/.local/share/Trash by default); a file on another file system goes
// to that file system's own trash ($topdir/.Trash/$uid or $topdir/.Trash-$uid), never copied
// across file systems. Each trashed item has a .trashinfo file beside it that file managers
// read to show and restore it. Failures throw ServiceError with the system's reason.
//
// Paths are raw bytes, kept exactly: a name that is not valid UTF-8 goes into the trash and
// comes back unchanged, and paths longer than the system's PATH_MAX are moved through
// descriptors of their folders.
namespace Trash {

// Moves the file or folder at `path` (a symlink itself, not its target) into the trash and
// returns its path inside the trash.
QByteArray moveToTrash(const QByteArray &path);

// Moves a trashed item back to `originalPath` without ever replacing what is there, then
// removes the item's .trashinfo so the trash shows no entry for it. The folder of
// `originalPath` must exist.
void restore(const QByteArray &trashedPath, const QByteArray &originalPath);

// The home trash folder, whether or not it exists yet.
QString homeTrashPath();

} // namespace Trash
