#include "appviewmodel.h"
#include "commandline.h"
#include "desktopintegration.h"
#include "model/version.h"
#include "symbols.h"
#include "preview/thumbnailprovider.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(LumasiftPlugin)

int main(int argc, char *argv[])
{
    // Before the application is made: Qt loads its platform theme then.
    DesktopIntegration::choosePlatformTheme();
    // The arguments' own bytes, before Qt decodes them as text (and takes out its own): a
    // FOLDER need not be UTF-8.
    QList<QByteArray> rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments.append(QByteArray(argv[i]));

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Lumasift"));
    QGuiApplication::setOrganizationName(QStringLiteral("Lumasift"));
    QGuiApplication::setApplicationVersion(lumasiftVersion());
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.lumasift.Lumasift"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Lumasift/ui/style/AppIcon.svg")));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    const CommandLine commandLine = parseCommandLine(QCoreApplication::arguments(), QDir::currentPath(), rawArguments);
    if (!commandLine.error.isEmpty()) {
        std::fputs(qPrintable(commandLine.error), stderr);
        return commandLine.exitStatus;
    }
    if (!commandLine.message.isEmpty()) {
        std::fputs(qPrintable(commandLine.message), stdout);
        return 0;
    }

    AppViewModel viewModel;
    keepScanModeSaved(viewModel);

    QQmlApplicationEngine engine;
    // Qt 6.4 does not look for modules under the resource prefix by itself.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    // Thumbnails come from the view model's stores: one photo library for the whole window.
    engine.addImageProvider(QStringLiteral("thumbnail"), new ThumbnailProvider(viewModel.itemStores()));
    engine.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel)}});
    QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
            Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Lumasift/ui/Main.qml")));
    // The window is up, so the scan's progress shows from its first report.
    applyStartOptions(viewModel, commandLine.options);
    return app.exec();
}
