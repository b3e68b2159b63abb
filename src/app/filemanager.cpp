/*
 * Asks the file manager to select a file through FileManager1's ShowItems, falling back to opening
 * the file's folder. itemShown is emitted once per request, with byFileManager true only when the
 * bus call succeeded. folderOf works on the raw local path bytes, so names that are not UTF-8
 * survive the round trip.
 */
#include "filemanager.h"

#include "model/localpath.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString fileManagerInterface = QStringLiteral("org.freedesktop.FileManager1");

} // namespace

FileManager::FileManager(QObject *parent)
    : QObject(parent), m_opener([](const QUrl &folder) { return QDesktopServices::openUrl(folder); }),
      m_bus(QDBusConnection::sessionBus())
{
}

QUrl FileManager::folderOf(const QUrl &url)
{
    QByteArray path = localPathBytes(url);
    if (path.isEmpty())
        return {};
    // Trailing slashes are stripped first so the parent is still found, while a lone "/" is kept:
    // "/a/b/" becomes "/a/b", whose folder is "/a".
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {};
    // A file directly under the root, "/x", has its slash at 0 and gets "/" as its folder.
    return fileUrlFromPath(slash == 0 ? QByteArray("/") : path.left(slash));
}

void FileManager::showItem(const QUrl &url)
{
    if (!url.isLocalFile() || localPathBytes(url).isEmpty()) {
        Q_EMIT itemShown(url, false, false);
        return;
    }
    // Without a session bus connection no call is tried, and the folder opens at once.
    if (!m_bus.isConnected()) {
        openFolder(url);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerInterface,
                                                       QStringLiteral("ShowItems"));
    // The URI keeps the name's bytes percent-encoded, so a name that is not UTF-8 still names
    // its file; the empty startup id lets the file manager raise itself as it can.
    call << QStringList{QString::fromLatin1(url.toEncoded())} << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeoutMs), this);
    // An error reply, which includes no answer within m_timeoutMs, falls back to opening the
    // folder.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, url](QDBusPendingCallWatcher *reply) {
        reply->deleteLater();
        if (reply->isError())
            openFolder(url);
        else
            Q_EMIT itemShown(url, true, true);
    });
}

void FileManager::openFolder(const QUrl &url)
{
    const QUrl folder = folderOf(url);
    // Reported as not shown when the URL has no folder, no opener is set or the opener fails.
    const bool opened = !folder.isEmpty() && m_opener && m_opener(folder);
    Q_EMIT itemShown(url, false, opened);
}
