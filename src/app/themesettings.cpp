#include "themesettings.h"

#include "qmltypes.h"
#include "systemcolorscheme.h"

#include <QSettings>
#include <QtQml/qqml.h>

namespace {

void registerEnumerationsForQml()
{
    // Calling it from here also keeps the engine's enumerations (ScanMode, AppState) in the
    // link: nothing else refers to their registration, and a static library drops what
    // nothing refers to.
    registerEngineEnumsForQml();
    static const bool once = [] {
        qmlRegisterUncreatableMetaObject(AppThemes::staticMetaObject, "Lumasift", 1, 0, "AppTheme",
                                         QStringLiteral("AppTheme is an enumeration"));
        return true;
    }();
    Q_UNUSED(once)
}

} // namespace

// Registered when the program starts, before any QML that names AppTheme.Dark is compiled.
Q_CONSTRUCTOR_FUNCTION(registerEnumerationsForQml)

ThemeSettings::ThemeSettings(QObject *parent)
    : QObject(parent), m_theme(readThemePreference(QSettings())), m_system(new SystemColorScheme(this))
{
    connect(m_system, &SystemColorScheme::darkChanged, this, &ThemeSettings::darkChanged);
}

void ThemeSettings::setTheme(AppTheme theme)
{
    QSettings settings;
    // Written even when unchanged: it replaces a stored value that read as System only
    // because it was not one of the three.
    writeThemePreference(settings, theme);
    if (theme == m_theme)
        return;
    const bool wasDark = isDark();
    m_theme = theme;
    Q_EMIT themeChanged();
    if (isDark() != wasDark)
        Q_EMIT darkChanged();
}

void ThemeSettings::setThemeIndex(int index)
{
    const QList<AppTheme> themes = allAppThemes();
    if (index >= 0 && index < themes.size())
        setTheme(themes.at(index));
}

bool ThemeSettings::isDark() const
{
    return resolvesToDark(m_theme, m_system->isDark());
}

bool ThemeSettings::isSystemDark() const
{
    return m_system->isDark();
}

QVariantList ThemeSettings::themes() const
{
    QVariantList list;
    for (AppTheme theme : allAppThemes())
        list.append(int(theme)); // QML compares them with AppTheme.System etc.
    return list;
}
