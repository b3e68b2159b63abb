// Takes a screenshot of one screen of the application in a chosen theme:
//
//   lumasift-screens --theme Light|Dark --screen dashboard|scanning|guide|alert|about|results --out FILE.png
//
// The window runs on a view model whose scan follows a script, so every picture shows the
// same state. Run it under xvfb-run (scripts/screenshots does): the offscreen platform's
// software renderer leaves out the shadows.

#include "symbols.h"
#include "uiharness.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(LumasiftPlugin)

namespace {

void waitFor(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("LumasiftScreens"));
    QGuiApplication::setApplicationName(QStringLiteral("lumasift-screens"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("theme"), QStringLiteral("System, Light or Dark."), QStringLiteral("theme"), QStringLiteral("Light")});
    parser.addOption({QStringLiteral("screen"), QStringLiteral("dashboard, dashboard-similar, scanning, guide, alert, about or results."), QStringLiteral("screen"), QStringLiteral("dashboard")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("The PNG to write."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("width"), QStringLiteral("Window width."), QStringLiteral("px"), QStringLiteral("1000")});
    parser.addOption({QStringLiteral("height"), QStringLiteral("Window height."), QStringLiteral("px"), QStringLiteral("840")});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("out"))) {
        std::fprintf(stderr, "lumasift-screens: --out is required\n");
        return 2;
    }

    QTemporaryDir settingsDir;
    useTemporarySettings(settingsDir.path());
    QSettings().setValue(QStringLiteral("appTheme"), parser.value(QStringLiteral("theme")));

    UiHarness harness;
    AppViewModel *viewModel = harness.createViewModel();

    QQmlApplicationEngine engine;
    // Qt 6.4 does not look for modules under the resource prefix by itself.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    engine.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(viewModel)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Lumasift/ui/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    window->resize(parser.value(QStringLiteral("width")).toInt(), parser.value(QStringLiteral("height")).toInt());

    const QString screen = parser.value(QStringLiteral("screen"));
    if (screen == QLatin1String("scanning") || screen == QLatin1String("results")) {
        viewModel->startScanning(QUrl::fromLocalFile(QStringLiteral("/home/alex/Pictures")));
        harness.report(0.0, QStringLiteral("Scanning folder\u2026"));
        harness.report(0.456, QStringLiteral("/home/alex/Pictures/2023/Summer holidays in the mountains/DSC_20230714_183512_HDR_final_edit.jpg"));
        waitFor([&] { return viewModel->scanProgress() > 0.4; });
        if (screen == QLatin1String("results")) {
            harness.finish(3);
            waitFor([&] { return viewModel->stateKind() == AppState::Kind::Results; });
        }
    } else if (screen == QLatin1String("dashboard-similar")) {
        viewModel->setScanMode(ScanMode::Similar);
    } else if (screen == QLatin1String("guide")) {
        viewModel->setShowUserGuide(true);
    } else if (screen == QLatin1String("alert")) {
        viewModel->setAppError(AppError::scanCancelled());
    } else if (screen == QLatin1String("about")) {
        QMetaObject::invokeMethod(window->property("aboutDialog").value<QObject *>(), "open");
    }

    // Let popups finish their entrance and the images load.
    settle(1500);
    const QImage image = window->grabWindow();
    harness.releaseAll();
    if (image.isNull() || !image.save(parser.value(QStringLiteral("out")))) {
        std::fprintf(stderr, "lumasift-screens: could not write %s\n", qPrintable(parser.value(QStringLiteral("out"))));
        return 1;
    }
    return 0;
}
