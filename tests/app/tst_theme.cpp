/*
 * Tests the theme choice and its helpers: parsing and naming AppTheme raw values, the preference
 * stored through QSettings and ThemeSettings, and how a choice combines with the desktop's dark
 * setting. It also covers decoding colour-scheme values that arrive from the desktop portal over
 * D-Bus, focus-ring contrast against the frosted backgrounds, and the progress percentage text.
 * initTestCase points QSettings at an INI file in a temporary directory under test organisation
 * and application names. init clears that file before each test, so every test starts with no
 * stored entry and none touches the user's real settings.
 */
#include "appconstants.h"
#include "frosttheme.h"
#include "apptheme.h"
#include "systemcolorscheme.h"
#include "themesettings.h"

#include <QDBusVariant>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

class ThemeTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the INI path set in initTestCase stays valid for every
    // test.
    QTemporaryDir m_settingsDir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("LumasiftTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_theme"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    }

    void init() { QSettings().clear(); }

    void rawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("theme"); // -1: no theme
        QTest::addRow("System") << "System" << int(AppTheme::System);
        QTest::addRow("Light") << "Light" << int(AppTheme::Light);
        QTest::addRow("Dark") << "Dark" << int(AppTheme::Dark);
        // Parsing is exact: case and surrounding whitespace both make a value unrecognised.
        QTest::addRow("lower case is not a theme") << "dark" << -1;
        QTest::addRow("upper case is not a theme") << "LIGHT" << -1;
        QTest::addRow("surrounding space") << " Dark" << -1;
        QTest::addRow("empty") << "" << -1;
    }
    void rawValues()
    {
        QFETCH(QString, raw);
        QFETCH(int, theme);
        const std::optional<AppTheme> parsed = appThemeFromRawValue(raw);
        QCOMPARE(parsed.has_value(), theme >= 0);
        if (parsed) {
            QCOMPARE(int(*parsed), theme);
            // A valid raw value round-trips: naming the parsed theme gives back the very same
            // string.
            QCOMPARE(appThemeRawValue(*parsed), raw);
        }
    }

    void allThemesInDeclarationOrderWithTheirSymbols()
    {
        // Compared as a whole list, so the order of the themes is checked as well as their
        // members.
        QCOMPARE(allAppThemes(), (QList<AppTheme>{AppTheme::System, AppTheme::Light, AppTheme::Dark}));
        QCOMPARE(appThemeSymbol(AppTheme::System), QStringLiteral("gear"));
        QCOMPARE(appThemeSymbol(AppTheme::Light), QStringLiteral("sun.max.fill"));
        QCOMPARE(appThemeSymbol(AppTheme::Dark), QStringLiteral("moon.fill"));
    }

    void preferenceReads_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: no entry
        QTest::addColumn<AppTheme>("expected");
        QTest::addRow("absent") << QVariant() << AppTheme::System;
        QTest::addRow("System") << QVariant(QStringLiteral("System")) << AppTheme::System;
        QTest::addRow("Light") << QVariant(QStringLiteral("Light")) << AppTheme::Light;
        QTest::addRow("Dark") << QVariant(QStringLiteral("Dark")) << AppTheme::Dark;
        QTest::addRow("lower case") << QVariant(QStringLiteral("dark")) << AppTheme::System;
        QTest::addRow("unknown word") << QVariant(QStringLiteral("Sepia")) << AppTheme::System;
        // A stored number, even one that could match an enum position, is not a theme and falls
        // back to System.
        QTest::addRow("a number") << QVariant(2) << AppTheme::System;
    }
    void preferenceReads()
    {
        QFETCH(QVariant, stored);
        QFETCH(AppTheme, expected);
        {
            QSettings settings;
            if (stored.isValid())
                settings.setValue(QStringLiteral("appTheme"), stored);
        }
        QCOMPARE(readThemePreference(QSettings()), expected);
        // The free function and the ThemeSettings constructor must agree on every stored value.
        QCOMPARE(ThemeSettings().theme(), expected);
    }

    void choosingAThemeStoresItAtOnceAndRepaints()
    {
        // Lowercase "light" is not a valid entry, so the object below starts at System rather than
        // Light.
        QSettings().setValue(QStringLiteral("appTheme"), QStringLiteral("light"));
        ThemeSettings settings;
        QCOMPARE(settings.theme(), AppTheme::System);
        QSignalSpy themeSpy(&settings, &ThemeSettings::themeChanged);
        QSignalSpy darkSpy(&settings, &ThemeSettings::darkChanged);

        settings.setTheme(AppTheme::Light);
        // The choice is written at once in its canonical capitalisation, replacing the invalid
        // lowercase entry.
        QCOMPARE(QSettings().value(QStringLiteral("appTheme")).toString(), QStringLiteral("Light"));
        QVERIFY(!settings.isDark());

        settings.setTheme(AppTheme::Dark);
        QCOMPARE(QSettings().value(QStringLiteral("appTheme")).toString(), QStringLiteral("Dark"));
        QVERIFY(settings.isDark());
        QCOMPARE(themeSpy.count(), 2);
        // themeChanged fires for both changes, System to Light and Light to Dark, but darkChanged
        // may fire only once: whether System to Light changes isDark depends on the desktop's
        // current scheme.
        QVERIFY(darkSpy.count() >= 1);

        // A second reader (the window) sees the same choice.
        QCOMPARE(ThemeSettings().theme(), AppTheme::Dark);
    }

    void choosingTheSameThemeStillReplacesAnInvalidEntry()
    {
        // "SYSTEM" reads as System, so choosing System is no change and emits nothing, yet the
        // stored entry is still rewritten as "System".
        QSettings().setValue(QStringLiteral("appTheme"), QStringLiteral("SYSTEM"));
        ThemeSettings settings;
        QSignalSpy themeSpy(&settings, &ThemeSettings::themeChanged);
        settings.setTheme(AppTheme::System);
        QCOMPARE(QSettings().value(QStringLiteral("appTheme")).toString(), QStringLiteral("System"));
        QCOMPARE(themeSpy.count(), 0);
    }

    void resolution_data()
    {
        QTest::addColumn<AppTheme>("theme");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("dark");
        QTest::addRow("system, desktop light") << AppTheme::System << false << false;
        QTest::addRow("system, desktop dark") << AppTheme::System << true << true;
        QTest::addRow("light wins over a dark desktop") << AppTheme::Light << true << false;
        QTest::addRow("dark wins over a light desktop") << AppTheme::Dark << false << true;
    }
    void resolution()
    {
        QFETCH(AppTheme, theme);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        // The desktop's setting matters only for System; Light and Dark override it either way.
        QCOMPARE(resolvesToDark(theme, systemDark), dark);
    }

    void portalValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("expected"); // 1 dark, 0 light, -1 no answer
        // Wraps a value in a QDBusVariant; per the row names, Read replies with two layers and
        // SettingChanged with one, so darkFromPortalValue must unwrap either depth.
        const auto wrapped = [](const QVariant &v) { return QVariant::fromValue(QDBusVariant(v)); };
        QTest::addRow("dark, twice wrapped as Read returns it") << wrapped(wrapped(QVariant(1u))) << 1;
        QTest::addRow("light, twice wrapped") << wrapped(wrapped(QVariant(2u))) << 0;
        QTest::addRow("dark, once wrapped as SettingChanged sends it") << wrapped(QVariant(1u)) << 1;
        // Per these rows, 1 means dark and 2 light; 0 (no preference), any other number, a
        // non-number or an empty variant all give no answer.
        QTest::addRow("no preference") << wrapped(wrapped(QVariant(0u))) << -1;
        QTest::addRow("unknown value") << wrapped(QVariant(7u)) << -1;
        QTest::addRow("not a number") << wrapped(QVariant(QStringLiteral("dark"))) << -1;
        QTest::addRow("nothing") << QVariant() << -1;
    }
    void portalValues()
    {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        const std::optional<bool> dark = SystemColorScheme::darkFromPortalValue(value);
        // Maps the optional to 1, 0 or -1 so it can be compared with the expected column.
        QCOMPARE(dark.has_value() ? int(*dark) : -1, expected);
    }

    // The focus ring must stand out from everything it is drawn on: the window's backdrop at
    // both ends of its gradient, and the translucent cards and bars over it.
    void focusRingContrast_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("background");
        // Source-over blending of top at the given alpha onto an opaque bottom, giving the colour
        // a translucent card actually shows; for example, white at 0.62 gives each channel 0.62 +
        // 0.38 × background.
        const auto over = [](QColor top, double alpha, QColor bottom) {
            return QColor::fromRgbF(float(top.redF() * alpha + bottom.redF() * (1 - alpha)),
                                    float(top.greenF() * alpha + bottom.greenF() * (1 - alpha)),
                                    float(top.blueF() * alpha + bottom.blueF() * (1 - alpha)));
        };
        QTest::addRow("light backdrop") << false << FrostTheme::backgroundStart();
        QTest::addRow("light backdrop, other end") << false << FrostTheme::backgroundEnd();
        QTest::addRow("light card") << false << over(Qt::white, 0.62, FrostTheme::backgroundStart());
        QTest::addRow("white") << false << QColor(Qt::white);
        QTest::addRow("dark backdrop") << true << FrostTheme::darkBackgroundStart();
        QTest::addRow("dark backdrop, other end") << true << FrostTheme::darkBackgroundEnd();
        QTest::addRow("dark card") << true << over(QColor::fromRgbF(0.17f, 0.18f, 0.26f), 0.62, FrostTheme::darkBackgroundEnd());
        QTest::addRow("dark bar") << true << over(QColor::fromRgbF(0.12f, 0.13f, 0.19f), 0.7, FrostTheme::darkBackgroundEnd());
    }
    void focusRingContrast()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, background);
        const auto luminance = [](const QColor &c) {
            // Standard sRGB linearisation followed by the relative-luminance weights used for
            // contrast ratios.
            const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
        };
        const double a = luminance(FrostTheme::focusRing(dark));
        const double b = luminance(background);
        // The ratio ranges from 1 to 21; white against black gives (1 + 0.05) / (0 + 0.05) = 21,
        // and the ring must reach at least 3 against each background.
        const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        QVERIFY2(ratio >= 3.0, qPrintable(QString::number(ratio)));
    }

    void percentText_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("text");
        QTest::addRow("start") << 0.0 << "0% Complete";
        // 0.456 becomes 45 and not 46, so the percentage is truncated rather than rounded;
        // likewise 0.999 stays at 99.
        QTest::addRow("truncated, not rounded") << 0.456 << "45% Complete";
        QTest::addRow("almost done") << 0.999 << "99% Complete";
        QTest::addRow("done") << 1.0 << "100% Complete";
        // 0.009 is 0.9 percent, which truncates to 0.
        QTest::addRow("tiny") << 0.009 << "0% Complete";
        QTest::addRow("above one is clamped") << 1.7 << "100% Complete";
        QTest::addRow("below zero is clamped") << -0.2 << "0% Complete";
        // NaN is reported as 0%, like values below zero.
        QTest::addRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "0% Complete";
    }
    void percentText()
    {
        QFETCH(double, fraction);
        QFETCH(QString, text);
        QCOMPARE(percentCompleteText(fraction), text);
    }
};

QTEST_MAIN(ThemeTest)
#include "tst_theme.moc"
