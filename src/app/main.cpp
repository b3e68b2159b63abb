#include "appviewmodel.h"
#include "symbols.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LumasiftPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Lumasift"));
    QGuiApplication::setOrganizationName(QStringLiteral("Lumasift"));
    QGuiApplication::setApplicationVersion(QStringLiteral(LUMASIFT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.lumasift.Lumasift"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Lumasift/ui/style/AppIcon.svg")));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    AppViewModel viewModel;

    QQmlApplicationEngine engine;
    // Qt 6.4 does not look for modules under the resource prefix by itself.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    engine.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel)}});
    QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
            Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Lumasift/ui/Main.qml")));
    return app.exec();
}
