#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

// The desktop's light/dark preference. Asks the xdg-desktop-portal for its
// org.freedesktop.appearance color-scheme and follows its changes; until the portal answers,
// and when it cannot say (no session bus, no portal, "no preference"), the application
// palette's lightness decides.
class SystemColorScheme : public QObject
{
    Q_OBJECT

public:
    explicit SystemColorScheme(QObject *parent = nullptr);

    bool isDark() const { return m_portalDark.value_or(m_paletteDark); }

    // The portal's value: 1 prefers dark, 2 prefers light, 0 has no preference. It arrives
    // wrapped in one or two variants (QDBusVariant); none when it is not one of 1 and 2.
    static std::optional<bool> darkFromPortalValue(const QVariant &value);
    // A window colour darker than mid-grey means a dark palette.
    static bool paletteIsDark();

Q_SIGNALS:
    void darkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void queryPortal();
    void update(std::optional<bool> portalDark, bool paletteDark);

    std::optional<bool> m_portalDark;
    bool m_paletteDark = false;
};
