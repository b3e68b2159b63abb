#include "systemfiles.h"

#include "model/diagnostics.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace SystemFiles {

QString errorDomain()
{
    return QStringLiteral("POSIX");
}

ServiceError error(int errorNumber)
{
    return ServiceError(errorDomain(), errorNumber, systemErrorText(errorNumber));
}

bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

void makeDirectories(const QByteArray &path, mode_t mode)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw error(ENOTDIR);
        return;
    }
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0)
        makeDirectories(path.left(slash), mode);
    // Another process may create the same folder meanwhile; that is as good as ours.
    if (::mkdir(path.constData(), mode) != 0 && errno != EEXIST)
        throw error(errno);
}

QByteArray absolutePath(const QByteArray &path)
{
    const QString name = QFile::decodeName(path);
    return QFile::encodeName(QDir::cleanPath(QDir::isAbsolutePath(name) ? name : QDir::current().absoluteFilePath(name)));
}

} // namespace SystemFiles
