#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QSettings;

// The user's colour-theme choice. The raw value is what the preference stores and also the
// choice's identity.
namespace AppThemes {
Q_NAMESPACE
enum class AppTheme { System, Light, Dark };
Q_ENUM_NS(AppTheme)
} // namespace AppThemes

using AppTheme = AppThemes::AppTheme;

QString appThemeRawValue(AppTheme theme);
// Exactly "System", "Light" or "Dark"; any other text (a different case included) gives none.
std::optional<AppTheme> appThemeFromRawValue(const QString &rawValue);
QList<AppTheme> allAppThemes();
// The symbol the theme toggle shows for the theme.
QString appThemeSymbol(AppTheme theme);

// The preference key; an absent or unknown value reads as `System`.
inline constexpr char appThemeKey[] = "appTheme";
AppTheme readThemePreference(const QSettings &settings);
void writeThemePreference(QSettings &settings, AppTheme theme);

// Whether the window is drawn dark: a forced theme wins, `System` follows the desktop.
bool resolvesToDark(AppTheme theme, bool systemDark);
