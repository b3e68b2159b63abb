// Where the folder picker opens.

#include "appviewmodel.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString lastScanFolderKey = QStringLiteral("lastScanFolder");

bool isFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

QUrl AppViewModel::folderPickerStartFolder() const
{
    // A folder that has gone since (a removed stick, a renamed folder) is passed over.
    const QString last = QSettings().value(lastScanFolderKey).toString();
    if (isFolder(last))
        return QUrl::fromLocalFile(last);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (isFolder(pictures))
        return QUrl::fromLocalFile(pictures);
    return QUrl::fromLocalFile(QDir::homePath());
}

void AppViewModel::rememberScanFolder(const QUrl &directory)
{
    // Only real folders: a dropped image file or a library placeholder is no place to open.
    if (!directory.isLocalFile() || !isFolder(directory.toLocalFile()))
        return;
    const QString path = QDir::cleanPath(directory.toLocalFile());
    QSettings settings;
    if (settings.value(lastScanFolderKey).toString() == path)
        return;
    settings.setValue(lastScanFolderKey, path);
    Q_EMIT folderPickerStartFolderChanged();
}
