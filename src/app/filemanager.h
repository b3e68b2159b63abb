#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

// Opens the desktop's file manager at a file: the freedesktop FileManager1 interface's
// ShowItems over the session bus selects the file in its folder; where no file manager
// answers (no bus, no such service, an error, no answer in time), the folder is opened with
// the desktop's default handler instead. The call is asynchronous: the UI thread never
// waits for the file manager.
class FileManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Opens a folder URL; QDesktopServices unless a test puts in its own.
    using FolderOpener = std::function<bool(const QUrl &folder)>;

    explicit FileManager(QObject *parent = nullptr);
    static FileManager *create(QQmlEngine *, QJSEngine *) { return new FileManager; }

    // Shows the file named by a file URL. Anything else (a library photo) is ignored and
    // reported as not shown.
    Q_INVOKABLE void showItem(const QUrl &url);

    // The folder that holds a file URL's file, as a file URL (raw bytes kept).
    static QUrl folderOf(const QUrl &url);

    void setFolderOpener(FolderOpener opener) { m_opener = std::move(opener); }
    void setBus(const QDBusConnection &bus) { m_bus = bus; }
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

Q_SIGNALS:
    // How the request ended: by the file manager, by opening the folder, or not at all.
    void itemShown(const QUrl &url, bool byFileManager, bool shown);

private:
    void openFolder(const QUrl &url);

    FolderOpener m_opener;
    QDBusConnection m_bus;
    int m_timeoutMs = 3000;
};
