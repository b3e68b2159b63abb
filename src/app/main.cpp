#include "appviewmodel.h"

#include <QGuiApplication>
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
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    AppViewModel viewModel;

    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel)}});
    QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
            Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Lumasift/ui/Main.qml")));
    return app.exec();
}
