#pragma once

#include "apptheme.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class SystemColorScheme;

// The theme preference as the window and the theme toggle see it: `theme` is the stored
// choice, `dark` the appearance actually drawn. Both screens observe the one instance, so a
// choice made in the toggle repaints the whole window at once.
class ThemeSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(AppThemes::AppTheme theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
    Q_PROPERTY(bool systemDark READ isSystemDark NOTIFY darkChanged)
    Q_PROPERTY(QVariantList themes READ themes CONSTANT)
    // The position of `theme` in `themes`: what the toggle's segments bind to.
    Q_PROPERTY(int themeIndex READ themeIndex WRITE setThemeIndex NOTIFY themeChanged)

public:
    explicit ThemeSettings(QObject *parent = nullptr);

    AppTheme theme() const { return m_theme; }
    void setTheme(AppTheme theme);
    bool isDark() const;
    bool isSystemDark() const;
    QVariantList themes() const;
    int themeIndex() const { return int(allAppThemes().indexOf(m_theme)); }
    void setThemeIndex(int index);

    Q_INVOKABLE QString rawValue(AppThemes::AppTheme theme) const { return appThemeRawValue(theme); }
    Q_INVOKABLE QString symbol(AppThemes::AppTheme theme) const { return appThemeSymbol(theme); }

Q_SIGNALS:
    void themeChanged();
    void darkChanged();

private:
    AppTheme m_theme = AppTheme::System;
    SystemColorScheme *m_system = nullptr;
};
