// Publishes a result of many groups to the results screen in a real window and prints how long
// the first frame takes and how long frames take while the list scrolls and thumbnails stream in.
//
//   bench_results FOLDER [GROUPS]
//   bench_results --delete FILES
//
// --rules FILES publishes FILES files in groups of three, whose keeper one set of keep rules
// puts on one member and another set on another, and prints how long changing the rules takes
// on the UI thread (re-arranging every group on screen) and how long frames take meanwhile.
//
// --delete publishes FILES groups of two small files each (made for the run, with a Trash of
// the run's own), marks one file of every group and deletes them, and prints how long frames
// take while the deletion runs.
//
// FOLDER holds the photos (made by make-photos.sh); the groups are built from its files in
// name order, two files per group, so no scan is needed.

#include "appviewmodel.h"
#include "resultsmodel.h"
#include "keepersuggestions.h"
#include "preview/quicklookcoordinator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "symbols.h"
#include "store/itemstores.h"
#include "preview/thumbnailprovider.h"
#include "model/photoasseturl.h"
#include "photos/shotwelllibrary.h"
#include "../../tests/support/fixedscanner.h"
#include "../../tests/photos/shotwellfixture.h"
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(LumasiftPlugin)

namespace {

void printFrames(const char *phase, QList<double> frames)
{
    if (frames.isEmpty())
        return;
    std::sort(frames.begin(), frames.end());
    double sum = 0;
    for (double f : frames)
        sum += f;
    const auto at = [&](double q) { return frames.at(std::min<qsizetype>(frames.size() - 1, qsizetype(q * frames.size()))); };
    std::printf("%s: %lld frames, mean %.1f ms, median %.1f ms, p95 %.1f ms, max %.1f ms, over 50 ms: %lld\n", phase,
                qlonglong(frames.size()), sum / frames.size(), at(0.5), at(0.95), frames.last(),
                qlonglong(std::count_if(frames.begin(), frames.end(), [](double f) { return f > 50.0; })));
}

// 400 photo-like JPEGs (gradients, shapes and grain, so decoding costs what a photo costs),
// each linked under 50 names.
int makePhotos(const QString &folder)
{
    QDir().mkpath(folder);
    QRandomGenerator random(7);
    for (int p = 0; p < 400; ++p) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 1600, 1200);
        gradient.setColorAt(0, QColor::fromHsv(random.bounded(360), 120, 200));
        gradient.setColorAt(1, QColor::fromHsv(random.bounded(360), 200, 90));
        painter.fillRect(image.rect(), gradient);
        for (int s = 0; s < 40; ++s) {
            painter.setBrush(QColor::fromHsv(random.bounded(360), 180, 230, 160));
            painter.drawEllipse(random.bounded(1600), random.bounded(1200), random.bounded(400), random.bounded(400));
        }
        painter.end();
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int grain = int(random.bounded(24)) - 12;
                const QRgb c = line[x];
                line[x] = qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                               std::clamp(qBlue(c) + grain, 0, 255));
            }
        }
        const QString first = QStringLiteral("%1/photo-%2-00.jpg").arg(folder).arg(p, 3, 10, QLatin1Char('0'));
        if (!image.save(first, "JPEG", 85))
            return 1;
        for (int l = 1; l < 50; ++l) {
            const QString name = QStringLiteral("%1/photo-%2-%3.jpg").arg(folder).arg(p, 3, 10, QLatin1Char('0')).arg(l, 2, 10, QLatin1Char('0'));
            if (::link(QFile::encodeName(first).constData(), QFile::encodeName(name).constData()) != 0)
                return 1;
        }
    }
    return 0;
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The results screen alone in a 1200 × 800 window over `viewModel`, shown once it has results;
// the engine's warnings go to standard error. Null when the window did not load.
QQuickWindow *openResultsWindow(QQmlApplicationEngine &engine, AppViewModel &viewModel, bool thumbnails)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    if (thumbnails)
        engine.addImageProvider(QStringLiteral("thumbnail"), new ThumbnailProvider(viewModel.itemStores()));
    engine.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel)}});
    QObject::connect(&engine, &QQmlEngine::warnings, [](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors)
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
    });
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Window
        import Lumasift
        Window {
            id: window
            required property AppViewModel viewModel
            width: 1200; height: 800; visible: true
            FrostBackground { anchors.fill: parent }
            Loader {
                objectName: "screen"
                anchors.fill: parent
                active: window.viewModel.state === AppState.Results
                sourceComponent: ResultsView { viewModel: window.viewModel }
            }
        })",
                    QUrl::fromLocalFile(QStringLiteral("/bench/BenchWindow.qml")));
    return engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
}

// Frames while FILES marked files are moved to the Trash (see the top of the file).
int deletionFrames(int files)
{
    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("share"))));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("settings")));
    const QString folder = scratch.filePath(QStringLiteral("photos"));
    QDir().mkpath(folder);
    QImage image(64, 48, QImage::Format_RGB32);
    QList<DuplicateGroup> groups;
    QList<QUrl> marked;
    for (int g = 0; g < files; ++g) {
        image.fill(QColor::fromHsv(g % 360, 160, 200));
        QList<QUrl> urls;
        for (int c = 0; c < 2; ++c) {
            const QString path = QStringLiteral("%1/photo-%2-%3.png").arg(folder).arg(g, 5, 10, QLatin1Char('0')).arg(c);
            if (!image.save(path, "PNG"))
                return 1;
            urls.append(QUrl::fromLocalFile(path));
        }
        marked.append(urls.at(1));
        groups.append(DuplicateGroup::make(QStringLiteral("g%1").arg(g), 1000 + g, urls));
    }

    AppViewModel viewModel;
    auto scanner = std::make_shared<FixedScanner>(groups);
    viewModel.setScannerFactory([scanner](ScanMode) { return scanner; });
    QQmlApplicationEngine engine;
    QQuickWindow *window = openResultsWindow(engine, viewModel, true);
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::afterAnimating, window, &QQuickWindow::update);

    viewModel.startScanning(QUrl::fromLocalFile(folder));
    QElapsedTimer wait;
    wait.start();
    while (!viewModel.state().isResults() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settle(1500);
    for (const QUrl &url : std::as_const(marked))
        viewModel.toggleSelection(url);
    settle(300);

    QList<double> frames;
    QElapsedTimer frameClock;
    bool measuring = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        if (!measuring)
            return;
        frames.append(frameClock.nsecsElapsed() / 1e6);
        frameClock.restart();
    });
    // The same window redrawing with nothing to do: what a frame costs on this machine alone.
    frameClock.start();
    measuring = true;
    settle(1000);
    measuring = false;
    printFrames("idle", frames);
    frames.clear();

    QElapsedTimer clock;
    clock.start();
    frameClock.start();
    measuring = true;
    // The call itself is part of what the window waits for.
    viewModel.deleteSelectedFiles();
    const double callMs = clock.nsecsElapsed() / 1e6;
    while (viewModel.isBusy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double doneMs = clock.nsecsElapsed() / 1e6;
    settle(300); // the frame that shows the new list
    measuring = false;
    std::printf("deleting %d files: call returned after %.1f ms, done after %.1f ms, %lld left on screen\n", files,
                callMs, doneMs, qlonglong(viewModel.state().groups().size()));
    printFrames("while deleting", frames);
    return viewModel.hasError() ? 1 : 0;
}

// Re-arranging FILES files under new keep rules (see the top of the file).
int rulesFrames(int files)
{
    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("share"))));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("settings")));
    // The members need not exist: the facts the rules compare come from the reader below, so
    // only the arrangement and the screen's work are measured.
    QList<DuplicateGroup> groups;
    for (int g = 0; g < files / 3; ++g) {
        QList<QUrl> urls;
        for (int c = 0; c < 3; ++c)
            urls.append(QUrl::fromLocalFile(QStringLiteral("/bench/photos/%1/photo-%2.jpg").arg(c).arg(g, 6, 10, QLatin1Char('0'))));
        groups.append(DuplicateGroup::make(QStringLiteral("g%1").arg(g), 1000 + g, urls));
    }

    AppViewModel viewModel;
    // Copy 0 has the most pixels, copy 2 is the oldest.
    viewModel.keeperSuggestions()->setFactsReader([](const QUrl &url) {
        KeeperFacts facts;
        facts.url = url;
        const int copy = url.path().section(QLatin1Char('/'), 3, 3).toInt();
        facts.pixels = 4000 * 3000 - copy * 1000;
        facts.dimensions = QSize(4000, 3000 - copy);
        facts.fileSize = 3'000'000;
        facts.modified = QDateTime(QDate(2020, 1, 1), QTime(12, 0)).addDays(-copy);
        facts.path = url.path().toUtf8();
        facts.pathLength = facts.path.size();
        return facts;
    });
    auto scanner = std::make_shared<FixedScanner>(groups);
    viewModel.setScannerFactory([scanner](ScanMode) { return scanner; });
    QQmlApplicationEngine engine;
    QQuickWindow *window = openResultsWindow(engine, viewModel, false);
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::afterAnimating, window, &QQuickWindow::update);

    viewModel.startScanning(QUrl::fromLocalFile(QStringLiteral("/bench/photos")));
    QElapsedTimer wait;
    wait.start();
    while (!(viewModel.state().isResults() && viewModel.keeperSuggestions()->isReady()) && wait.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settle(1000);
    std::printf("%lld files in %lld groups on screen, facts read after %.1f s\n", qlonglong(files / 3 * 3),
                qlonglong(viewModel.state().groups().size()), wait.elapsed() / 1000.0);

    QList<double> frames;
    QElapsedTimer frameClock;
    bool measuring = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        if (!measuring)
            return;
        frames.append(frameClock.nsecsElapsed() / 1e6);
        frameClock.restart();
    });
    frameClock.start();
    measuring = true;
    settle(1000);
    measuring = false;
    printFrames("idle", frames);

    const KeepRules pixelsFirst = defaultKeepRules();
    const KeepRules oldestFirst{{KeepRule::Kind::Oldest, {}}, {KeepRule::Kind::Pixels, {}}};
    for (int round = 0; round < 4; ++round) {
        frames.clear();
        frameClock.start();
        measuring = true;
        QElapsedTimer clock;
        clock.start();
        viewModel.setKeepRules(round % 2 == 0 ? oldestFirst : pixelsFirst);
        const double callMs = clock.nsecsElapsed() / 1e6;
        // Done when the first group on screen shows its new keeper first.
        const QString wanted = round % 2 == 0 ? QStringLiteral("2") : QStringLiteral("0");
        const auto firstCopy = [&] { return viewModel.state().groups().value(0).fileURLs.value(0).path().section(QLatin1Char('/'), 3, 3); };
        while (firstCopy() != wanted && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double doneMs = clock.nsecsElapsed() / 1e6;
        settle(500);
        measuring = false;
        std::printf("rules %s: setKeepRules returned after %.1f ms, groups re-arranged after %.1f ms, keeper of the first group is copy %s\n",
                    round % 2 == 0 ? "oldest first" : "pixels first", callMs, doneMs, qPrintable(firstCopy()));
        printFrames("  frames", frames);
    }

    // "Select Suggested" and "Clear" over the whole result: every file marked or unmarked is its
    // own change, which the results list and the screen's counts follow.
    auto *results = window->findChild<ResultsModel *>();
    for (int round = 0; results && round < 2; ++round) {
        QElapsedTimer clock;
        clock.start();
        results->selectSuggested();
        const double selectMs = clock.nsecsElapsed() / 1e6;
        const qsizetype marked = viewModel.selectedCount();
        settle(300);
        clock.restart();
        results->clearSelection();
        const double clearMs = clock.nsecsElapsed() / 1e6;
        settle(300);
        std::printf("select suggested: %lld files marked in %.1f ms on the UI thread; cleared in %.1f ms\n",
                    qlonglong(marked), selectMs, clearMs);
    }
    return 0;
}

// Screenshots of the results screen with real photos:
//   bench_results --screenshot OUT_PREFIX PHOTO_DIR Light|Dark
// writes OUT_PREFIX-results.png, -hover.png, -selected.png and -preview.png. Each photo of
// PHOTO_DIR is copied to a scratch folder twice (or three times), so the groups are real files.
int screenshots(const QString &prefix, const QString &photos, const QString &theme)
{
    QTemporaryDir scratch;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("settings")));
    QSettings().setValue(QStringLiteral("appTheme"), theme);

    QList<DuplicateGroup> groups;
    const QStringList names = QDir(photos).entryList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (qsizetype i = 0; i < names.size() && groups.size() < 6; ++i) {
        const QString source = QDir(photos).filePath(names.at(i));
        QList<QUrl> urls;
        const int copies = i % 3 == 1 ? 3 : 2;
        for (int c = 0; c < copies; ++c) {
            const QString folder = scratch.filePath(c == 0 ? QStringLiteral("Pictures/2023/Summer") : QStringLiteral("Backup/Camera %1").arg(c));
            QDir().mkpath(folder);
            const QString target = folder + QLatin1Char('/') + names.at(i);
            QFile::copy(source, target);
            urls.append(QUrl::fromLocalFile(target));
        }
        groups.append(DuplicateGroup::make(QStringLiteral("g%1").arg(i), QFileInfo(source).size(), urls));
    }

    AppViewModel viewModel;
    auto scanner = std::make_shared<FixedScanner>(groups);
    viewModel.setScannerFactory([scanner](ScanMode) { return scanner; });
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    engine.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Lumasift/ui/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    window->resize(1280, 860);
    viewModel.startScanning(QUrl::fromLocalFile(scratch.path()));
    settle(2500);
    window->grabWindow().save(prefix + QStringLiteral("-results.png"));

    QQuickItem *card = nullptr;
    for (QQuickItem *item : window->contentItem()->findChildren<QQuickItem *>()) {
        if (item->objectName() == QLatin1String("thumbnailArea") && item->isVisible()) {
            card = item;
            break;
        }
    }
    if (!card) {
        // Items are children of their visual parents; walk those.
        QList<QQuickItem *> pending{window->contentItem()};
        while (!pending.isEmpty() && !card) {
            QQuickItem *item = pending.takeFirst();
            if (item->objectName() == QLatin1String("thumbnailArea"))
                card = item;
            pending.append(item->childItems());
        }
    }
    if (card) {
        const QPointF centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
        QTest::mouseMove(window, centre.toPoint());
        settle(600);
        window->grabWindow().save(prefix + QStringLiteral("-hover.png"));
        QTest::mouseMove(window, QPoint(5, 5));
    }
    // Marks on the group shown first (the largest).
    const DuplicateGroup largest = *std::max_element(groups.begin(), groups.end(), [](const auto &a, const auto &b) { return a.fileSize < b.fileSize; });
    for (qsizetype m = 1; m < largest.fileURLs.size(); ++m)
        viewModel.toggleSelection(largest.fileURLs.at(m));
    settle(800);
    window->grabWindow().save(prefix + QStringLiteral("-selected.png"));

    viewModel.quickLookCoordinator()->show(groups.at(1).fileURLs, 1);
    settle(1500);
    for (QWindow *top : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(top);
        if (quick && quick != window && quick->isVisible())
            quick->grabWindow().save(prefix + QStringLiteral("-preview.png"));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--make-photos") == 0) {
        QGuiApplication app(argc, argv);
        return makePhotos(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 5 && qstrcmp(argv[1], "--screenshot") == 0) {
        QGuiApplication app(argc, argv);
        QGuiApplication::setOrganizationName(QStringLiteral("LumasiftBench"));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        return screenshots(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    if (argc > 2 && qstrcmp(argv[1], "--rules") == 0) {
        QGuiApplication app(argc, argv);
        QGuiApplication::setOrganizationName(QStringLiteral("LumasiftBench"));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        return rulesFrames(std::atoi(argv[2]));
    }
    if (argc > 2 && qstrcmp(argv[1], "--delete") == 0) {
        QGuiApplication app(argc, argv);
        QGuiApplication::setOrganizationName(QStringLiteral("LumasiftBench"));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        return deletionFrames(std::atoi(argv[2]));
    }
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // --library: the same photos, listed in a Shotwell library made for the run, and shown as
    // library assets, so that every thumbnail goes through the library's rows and decoding.
    const bool library = argc > 1 && qstrcmp(argv[1], "--library") == 0;
    if (library) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_results [--library] FOLDER [GROUPS]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const int wanted = argc > 2 ? std::atoi(argv[2]) : 10000;
    const QStringList names = folder.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    QList<DuplicateGroup> groups;
    for (qsizetype i = 0; i + 1 < names.size() && groups.size() < wanted; i += 2) {
        groups.append(DuplicateGroup::make(QStringLiteral("g%1").arg(i), 10'000 + (i * 7919) % 5'000'000,
                                           {QUrl::fromLocalFile(folder.filePath(names.at(i))),
                                            QUrl::fromLocalFile(folder.filePath(names.at(i + 1)))}));
    }
    std::optional<ShotwellFixture> shotwell;
    std::shared_ptr<PhotoLibrary> benchLibrary;
    if (library) {
        shotwell.emplace();
        if (!shotwell->create() || !shotwell->exec(QStringLiteral("BEGIN"))) {
            std::fprintf(stderr, "the Shotwell library could not be made\n");
            return 1;
        }
        for (DuplicateGroup &group : groups) {
            QList<QUrl> assets;
            for (const QUrl &url : group.fileURLs) {
                ShotwellFixture::Photo photo;
                photo.filename = url.toLocalFile();
                photo.width = 1600;
                photo.height = 1200;
                photo.filesize = QFileInfo(photo.filename).size();
                photo.timestamp = 1'600'000'000 + assets.size();
                // Hard links share a file; Shotwell keeps one row per name all the same.
                assets.append(buildPhotoURL(ShotwellLibrary::identifierForPhotoId(shotwell->addPhoto(photo))));
            }
            group = DuplicateGroup::make(group.hash, group.fileSize, assets);
        }
        shotwell->exec(QStringLiteral("COMMIT"));
        benchLibrary = std::make_shared<ShotwellLibrary>(shotwell->databasePath(), shotwell->thumbnailDirectory());
        std::printf("library photos: %lld\n", qlonglong(groups.size() * 2));
    }
    std::printf("groups: %lld\n", qlonglong(groups.size()));

    AppViewModel viewModel;
    if (benchLibrary)
        viewModel.itemStores()->setLibrary(benchLibrary);
    auto scanner = std::make_shared<FixedScanner>(groups);
    viewModel.setScannerFactory([scanner](ScanMode) { return scanner; });

    QQmlApplicationEngine engine;
    QQuickWindow *window = openResultsWindow(engine, viewModel, true);
    if (!window) {
        std::fprintf(stderr, "the benchmark window did not load\n");
        return 1;
    }

    QElapsedTimer clock;
    QElapsedTimer frameClock;
    QList<double> openFrames, scrollFrames;
    bool published = false, scrolling = false;
    double firstFrame = -1;
    QObject::connect(&viewModel, &AppViewModel::stateChanged, [&] {
        if (viewModel.state().isResults() && !published) {
            published = true;
            clock.start();
        }
    });
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        if (!published)
            return;
        if (firstFrame < 0) {
            firstFrame = clock.nsecsElapsed() / 1e6;
            std::printf("results published to first frame: %.1f ms\n", firstFrame);
            frameClock.start();
            return;
        }
        (scrolling ? scrollFrames : openFrames).append(frameClock.nsecsElapsed() / 1e6);
        frameClock.restart();
    });

    // Scroll the list by a screen every 100 ms (a brisk wheel), 60 times, then jump to the end.
    QTimer scroller;
    int steps = 0;
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        auto *list = window->findChild<QQuickItem *>(QStringLiteral("groupList"));
        if (!list)
            return;
        scrolling = true;
        if (++steps <= 60) {
            list->setProperty("contentY", list->property("contentY").toDouble() + 700);
        } else if (steps == 61) {
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
        } else if (steps > 70) {
            scroller.stop();
            printFrames("while opening", openFrames);
            printFrames("while scrolling", scrollFrames);
            auto *results = list->property("model").value<QObject *>();
            QElapsedTimer sortClock;
            sortClock.start();
            results->setProperty("sortIndex", 2);
            std::printf("re-sort (model only): %.1f ms\n", sortClock.nsecsElapsed() / 1e6);
            QTimer::singleShot(500, &app, &QCoreApplication::quit);
        }
    });
    QTimer::singleShot(500, [&] {
        viewModel.startScanning(QUrl::fromLocalFile(folder.path()));
        QTimer::singleShot(1000, [&] { scroller.start(100); });
    });
    // Keep frames coming so that the frame times measure the work, not an idle window.
    QObject::connect(window, &QQuickWindow::afterAnimating, window, &QQuickWindow::update);
    return app.exec();
}
