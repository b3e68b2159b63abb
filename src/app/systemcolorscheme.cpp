/*
 * Decides whether the desktop prefers dark. It combines two sources: the portal's color-scheme
 * setting and the lightness of the application palette. The portal is read once asynchronously and
 * then followed through its SettingChanged signal; the palette is followed through an event filter
 * on the application. Every path ends in update(), which stores both values and emits darkChanged
 * only when isDark() flips. A portal answer of dark or light overrides the palette.
 */
#include "systemcolorscheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {

// The portal's bus address, Settings interface and the one setting read.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// A portal that does not answer within this time is treated as absent.
constexpr int portalTimeoutMs = 1000;

} // namespace

// The palette value is set before the portal is asked, so isDark() is meaningful from construction
// on.
SystemColorScheme::SystemColorScheme(QObject *parent) : QObject(parent), m_paletteDark(paletteIsDark())
{
    // Without an application object there are no palette-change events to filter.
    if (qApp)
        qApp->installEventFilter(this);
    queryPortal();
}

std::optional<bool> SystemColorScheme::darkFromPortalValue(const QVariant &value)
{
    QVariant inner = value;
    // Read() wraps the value twice (its return type is a variant holding the setting's own
    // variant); SettingChanged wraps it once.
    for (int depth = 0; depth < 3 && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    // A value that is not a number counts as no preference.
    if (!ok)
        return std::nullopt;
    // 1 gives dark and 2 gives light; 0 or any other number returns none, so the palette decides.
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

bool SystemColorScheme::paletteIsDark()
{
    // A non-GUI application has no palette to read.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    // Lightness runs from 0 to 255, so a window colour of lightness 127 counts as dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool SystemColorScheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        update(m_portalDark, paletteIsDark());
    return QObject::eventFilter(watched, event);
}

void SystemColorScheme::queryPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus neither the read nor the subscription happens, and the palette alone
    // decides.
    if (!bus.isConnected())
        return;

    // The subscription is made before the Read is sent.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));

    // Asked asynchronously so that a slow portal never holds up the first window.
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceGroup << colorSchemeKey;
    // Parenting the watcher to this object ties its life to this object's.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, portalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // An error, including the timeout, leaves the current state as it is.
        if (reply.isError())
            return;
        // The palette value is passed through unchanged, so only the portal part moves.
        update(darkFromPortalValue(QVariant::fromValue(reply.value())), m_paletteDark);
    });
}

void SystemColorScheme::portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    // The portal reports every setting on this signal; all but color-scheme are ignored.
    if (group != appearanceGroup || key != colorSchemeKey)
        return;
    update(darkFromPortalValue(QVariant::fromValue(value)), m_paletteDark);
}

void SystemColorScheme::update(std::optional<bool> portalDark, bool paletteDark)
{
    const bool wasDark = isDark();
    m_portalDark = portalDark;
    m_paletteDark = paletteDark;
    // Comparing before and after means a change that leaves the outcome the same emits nothing.
    if (isDark() != wasDark)
        Q_EMIT darkChanged();
}
