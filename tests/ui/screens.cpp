// Takes a screenshot of one screen of the application in a chosen theme:
//
//   lumasift-screens --theme Light|Dark --screen dashboard|scanning|guide|alert|about|results|sort|picker --out FILE.png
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
#include <QQuickItem>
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

// Finds a visual item by its objectName; Loaders' items are not QObject children of the window.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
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
    parser.addOption({QStringLiteral("screen"), QStringLiteral("dashboard, dashboard-similar, scanning, guide, alert, about, results, sort or picker."), QStringLiteral("screen"), QStringLiteral("dashboard")});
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
    const bool results = screen == QLatin1String("results") || screen == QLatin1String("sort");
    if (screen == QLatin1String("scanning") || results) {
        viewModel->startScanning(QUrl::fromLocalFile(QStringLiteral("/home/alex/Pictures")));
        harness.report(0.0, QStringLiteral("Scanning folder\u2026"));
        harness.report(0.456, QStringLiteral("/home/alex/Pictures/2023/Summer holidays in the mountains/DSC_20230714_183512_HDR_final_edit.jpg"));
        waitFor([&] { return viewModel->scanProgress() > 0.4; });
        if (results) {
            harness.finish(3);
            waitFor([&] { return viewModel->stateKind() == AppState::Kind::Results; });
        }
        if (screen == QLatin1String("sort")) {
            // The sort menu open on its second entry: a row drawn by Qt's own delegate, whose
            // highlighted text must read on its pale highlight.
            settle(300);
            if (QQuickItem *menu = findItem(window->contentItem(), QStringLiteral("sortMenu"))) {
                QMetaObject::invokeMethod(menu->property("popup").value<QObject *>(), "open");
                settle(300);
                menu->setProperty("highlightedIndex", 1);
            }
        }
    } else if (screen == QLatin1String("dashboard-similar")) {
        viewModel->setScanMode(ScanMode::Similar);
    } else if (screen == QLatin1String("guide")) {
        viewModel->setShowUserGuide(true);
    } else if (screen == QLatin1String("alert")) {
        viewModel->setAppError(AppError::scanCancelled());
    } else if (screen == QLatin1String("picker")) {
        // A folder of its own, so every picture shows the same subfolders, the second one marked.
        const QUrl folder = harness.makeFolders({QStringLiteral("2021 Wedding"), QStringLiteral("2022 Summer"),
                                                 QStringLiteral("2023 Mountains"), QStringLiteral("Phone backup"),
                                                 QStringLiteral("Scans")});
        auto *screenLoader = window->property("screen").value<QObject *>();
        auto *dashboard = screenLoader ? screenLoader->property("item").value<QObject *>() : nullptr;
        auto *picker = dashboard ? dashboard->property("folderPicker").value<QObject *>() : nullptr;
        if (picker) {
            QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, QVariant(folder)));
            settle(500);
            picker->setProperty("markedRow", 1);
        }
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
