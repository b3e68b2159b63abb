#include "symbols.h"
#include "uiharness.h"

#include <QFile>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(LumasiftPlugin)

// Gives every QML test the module, the symbol images and a harness that makes view models
// with scripted scans; the theme preference lives in a temporary folder.
class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("LumasiftTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_ui"));
        useTemporarySettings(m_settings.path());
        // Scans read the "not duplicates" decisions: those of the tests, never the user's.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_settings.filePath(QStringLiteral("share"))));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
        auto *harness = new UiHarness(engine);
        qmlRegisterSingletonInstance("LumasiftTest", 1, 0, "Harness", harness);
    }

private:
    QTemporaryDir m_settings;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_ui, Setup)

#include "tst_ui.moc"
