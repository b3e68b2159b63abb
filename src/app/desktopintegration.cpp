/*
 * Decides at startup whether Qt should use its XDG desktop portal platform theme, and afterwards
 * reports whether the theme in use gives native file dialogs. choosePlatformTheme leaves a theme
 * set by the user alone, then checks the session bus address and the XDG data directories through
 * portalServiceAvailable. Only when both a portal service file and a FileChooser backend are found
 * does it set QT_QPA_PLATFORMTHEME. nativeFolderDialog reads that same variable back.
 */
#include "desktopintegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char themeVariable[] = "QT_QPA_PLATFORMTHEME";

// Qt's names for platform themes whose file dialogs are the desktop's own.
bool themeHasNativeDialogs(const QByteArray &theme)
{
    return theme == "xdgdesktopportal" || theme == "flatpak" || theme == "snap" || theme == "gtk3";
}

QStringList dataDirectories()
{
    // The XDG base directory defaults when the variables are unset.
    QStringList directories;
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    // With XDG_DATA_HOME unset and HOME=/home/u, the first directory is /home/u/.local/share; the
    // user's directory comes before the system ones.
    directories.append(home.isEmpty() ? QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/.local/share")
                                      : QString::fromLocal8Bit(home));
    const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
    directories.append(dirs.isEmpty() ? QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}
                                      : QString::fromLocal8Bit(dirs).split(QLatin1Char(':'), Qt::SkipEmptyParts));
    return directories;
}

} // namespace

bool DesktopIntegration::nativeFolderDialog()
{
    return themeHasNativeDialogs(qgetenv(themeVariable));
}

bool DesktopIntegration::portalServiceAvailable(const QByteArray &busAddress, const QStringList &dataDirectories)
{
    // "disabled:" is how a session is run without a bus on purpose (tests, screenshots).
    if (busAddress.isEmpty() || busAddress.startsWith("disabled:"))
        return false;
    bool service = false;
    bool chooser = false;
    // Every directory is searched, and the service file and the chooser backend may be found in
    // different directories and still count together.
    for (const QString &directory : dataDirectories) {
        if (QFileInfo::exists(directory + QStringLiteral("/dbus-1/services/org.freedesktop.portal.Desktop.service")))
            service = true;
        const QDir portals(directory + QStringLiteral("/xdg-desktop-portal/portals"));
        for (const QString &name : portals.entryList({QStringLiteral("*.portal")}, QDir::Files)) {
            QFile file(portals.filePath(name));
            // The whole .portal file is searched as bytes for the interface name rather than
            // parsed, so a file that cannot be opened simply does not count.
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("org.freedesktop.impl.portal.FileChooser"))
                chooser = true;
        }
    }
    return service && chooser;
}

bool DesktopIntegration::choosePlatformTheme()
{
    // The user's own choice of theme stands.
    if (!qgetenv(themeVariable).isEmpty())
        return false;
    if (!portalServiceAvailable(qgetenv("DBUS_SESSION_BUS_ADDRESS"), dataDirectories()))
        return false;
    qputenv(themeVariable, "xdgdesktopportal");
    return true;
}
