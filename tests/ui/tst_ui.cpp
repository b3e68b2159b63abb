#include "symbols.h"
#include "uiharness.h"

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
