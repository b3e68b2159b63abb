/*
 * Converts the colour-theme choice to and from the text it is stored as, names the symbol its
 * toggle shows, reads and writes it under `appThemeKey` in QSettings, and decides whether the
 * window is drawn dark. A stored value that is not a string, or is not one of the three raw
 * values, reads as System.
 */
#include "apptheme.h"

#include <QSettings>

QString appThemeRawValue(AppTheme theme)
{
    switch (theme) {
    case AppTheme::System:
        return QStringLiteral("System");
    case AppTheme::Light:
        return QStringLiteral("Light");
    case AppTheme::Dark:
        return QStringLiteral("Dark");
    }
    return QStringLiteral("System");
}

std::optional<AppTheme> appThemeFromRawValue(const QString &rawValue)
{
    // Matches by comparing against each theme's raw value, so the three raw values must stay
    // distinct.
    for (AppTheme theme : allAppThemes()) {
        if (appThemeRawValue(theme) == rawValue)
            return theme;
    }
    return std::nullopt;
}

QList<AppTheme> allAppThemes()
{
    return {AppTheme::System, AppTheme::Light, AppTheme::Dark};
}

QString appThemeSymbol(AppTheme theme)
{
    switch (theme) {
    case AppTheme::System:
        return QStringLiteral("gear");
    case AppTheme::Light:
        return QStringLiteral("sun.max.fill");
    case AppTheme::Dark:
        return QStringLiteral("moon.fill");
    }
    return QStringLiteral("gear");
}

AppTheme readThemePreference(const QSettings &settings)
{
    const QVariant stored = settings.value(QLatin1String(appThemeKey));
    // A stored number or list also reads as System rather than being converted to text.
    if (stored.typeId() != QMetaType::QString)
        return AppTheme::System;
    return appThemeFromRawValue(stored.toString()).value_or(AppTheme::System);
}

void writeThemePreference(QSettings &settings, AppTheme theme)
{
    settings.setValue(QLatin1String(appThemeKey), appThemeRawValue(theme));
    // Stored at once: nothing else is saved when the application quits.
    settings.sync();
}

bool resolvesToDark(AppTheme theme, bool systemDark)
{
    switch (theme) {
    case AppTheme::Light:
        return false;
    case AppTheme::Dark:
        return true;
    case AppTheme::System:
        break;
    }
    return systemDark;
}
