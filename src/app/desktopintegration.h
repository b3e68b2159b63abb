#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// Where the application meets the desktop it runs on: the desktop's own folder chooser
// through the XDG desktop portal when one runs, and Qt Quick's own dialog otherwise.
//
// Qt picks its platform theme while the QGuiApplication is made, so choosePlatformTheme()
// runs before that, in main().
class DesktopIntegration : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Whether QtQuick.Dialogs shows the desktop's chooser; when false the screens use the
    // application's own Qt Quick folder picker.
    Q_PROPERTY(bool nativeFolderDialog READ nativeFolderDialog CONSTANT)

public:
    using QObject::QObject;

    static bool nativeFolderDialog();

    // Selects Qt's portal theme (QT_QPA_PLATFORMTHEME=xdgdesktopportal) when the user has
    // chosen no theme, a session bus is there and a portal service can be reached on it.
    // Returns whether it did.
    static bool choosePlatformTheme();

    // Whether the portal can show a folder chooser on the session bus at `busAddress`: a
    // service file for org.freedesktop.portal.Desktop in one of `dataDirectories`'
    // dbus-1/services (D-Bus starts the service on the first call, as the chooser's call
    // will be), and a portal backend that says it implements the file chooser
    // (xdg-desktop-portal/portals/*.portal). Without a backend the portal answers the
    // chooser's call with an error, and no dialog would show at all.
    static bool portalServiceAvailable(const QByteArray &busAddress, const QStringList &dataDirectories);
};
