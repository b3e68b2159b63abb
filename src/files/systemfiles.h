#pragma once

#include "model/serviceerror.h"

#include <QByteArray>

#include <sys/types.h>

// Small helpers over the system's file calls, shared by the Trash and FileDeleter. Failures
// are thrown as ServiceError values that carry the system's own text ("Permission denied").
namespace SystemFiles {

// The error domain of errors that come from the system.
QString errorDomain();

// The error for an errno value: domain "POSIX", the number as code, the system's text.
ServiceError error(int errorNumber);

// Whether anything (a file, a folder, a dangling symlink) is at `path`.
bool exists(const QByteArray &path);

// Creates the folder and any missing parents with `mode`; an existing folder is fine.
void makeDirectories(const QByteArray &path, mode_t mode);

// `path` made absolute against the working folder and cleaned of "." and ".." parts,
// without resolving symlinks.
QByteArray absolutePath(const QByteArray &path);

} // namespace SystemFiles
