// Takes a screenshot of one screen of the application in a chosen theme:
//
//   lumasift-screens --theme Light|Dark --screen dashboard|scanning|guide|alert|about|results|sort|picker --out FILE.png
//
// and the results after a scan that left files out (leftout: with their list open), of an
// empty folder (empty), with the question before deleting every copy (confirm), and with the
// Undo bar after a deletion (undo); the Keep Rules sheet over the results (keeprules); and the
// results with groups hidden as not duplicates (hidden: the header's line; hidden-list: their
// list open).
//
// The window runs on a view model whose scan follows a script, so every picture shows the
// same state. Run it under xvfb-run (scripts/screenshots does): the offscreen platform's
// software renderer leaves out the shadows.

#include "keepersuggestions.h"
#include "preview/quicklookcoordinator.h"
#include "scanfolderlist.h"
#include "symbols.h"
#include "uiharness.h"
#include "../support/fixedscanner.h"
#include "preview/thumbnailprovider.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <exiv2/exiv2.hpp>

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

// Hands back fixed groups and tells what it left out and how many images it compared.
class StaticScanner : public ImageScanner
{
public:
    StaticScanner(QList<DuplicateGroup> groups, QList<ScanProblem> problems, qsizetype compared)
        : m_groups(std::move(groups)), m_problems(std::move(problems)), m_compared(compared)
    {
    }
    QList<DuplicateGroup> run(const QUrl &, const ProgressSink &, const ScanControl &control) const override
    {
        for (const ScanProblem &problem : m_problems)
            control.problem(problem.path, problem.reason);
        control.compared(m_compared);
        return m_groups;
    }

private:
    QList<DuplicateGroup> m_groups;
    QList<ScanProblem> m_problems;
    qsizetype m_compared;
};

// Groups of two or three real pictures each in `folder`, so that they can be deleted.
QList<DuplicateGroup> pictureGroups(const QString &folder, int count)
{
    QList<DuplicateGroup> groups;
    for (int g = 0; g < count; ++g) {
        QImage image(1200, 800, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((g * 67) % 360, 120, 210));
        QList<QUrl> urls;
        const int copies = g == 1 ? 3 : 2;
        for (int c = 0; c < copies; ++c) {
            const QString sub = c == 0 ? QStringLiteral("Pictures/2023/Summer") : QStringLiteral("Backup/Camera %1").arg(c);
            QDir().mkpath(folder + QLatin1Char('/') + sub);
            const QString path = QStringLiteral("%1/%2/IMG_%3.jpg").arg(folder, sub).arg(4100 + g);
            image.save(path, "JPEG", 80);
            urls.append(QUrl::fromLocalFile(path));
        }
        groups.append(DuplicateGroup::make(QStringLiteral("h%1").arg(g), QFileInfo(urls.first().toLocalFile()).size(), urls));
    }
    return groups;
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

// Review screens: real pictures in folders of their own, so the cards show thumbnails, paths,
// dimensions and sizes: copies in three folders, a look-alike set, and a set of twelve.
QList<DuplicateGroup> reviewGroups(const QString &root)
{
    const auto picture = [&](const QString &relative, QSize size, int hue, int quality) {
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, size.height());
        sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
        sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 200, 120));
        painter.fillRect(image.rect(), sky);
        painter.setBrush(QColor::fromHsv((hue + 180) % 360, 160, 200));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(size.width() * 0.55, size.height() * 0.2, size.width() * 0.25, size.width() * 0.25));
        painter.end();
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        image.save(path, "JPEG", quality);
        return QUrl::fromLocalFile(path);
    };
    QList<DuplicateGroup> groups;
    QList<QUrl> copies;
    for (const QString &folder : {QStringLiteral("Pictures/2023/Summer holidays in the mountains"),
                                  QStringLiteral("Pictures/Phone backup/DCIM/Camera"), QStringLiteral("Desktop/to sort")})
        copies.append(picture(folder + QStringLiteral("/DSC_20230714_183512.jpg"), QSize(1200, 800), 200, 90));
    for (qsizetype i = 1; i < copies.size(); ++i) {
        QFile::remove(copies.at(i).toLocalFile());
        QFile::copy(copies.at(0).toLocalFile(), copies.at(i).toLocalFile());
    }
    groups.append(DuplicateGroup::make(QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
                                       QFileInfo(copies.at(0).toLocalFile()).size(), copies));

    DuplicateGroup alike = DuplicateGroup::make(
            QStringLiteral("SIMILAR-7A1C2E44-0B5D-4F61-9E0A-3C2D1B4A5F60"), 0,
            {picture(QStringLiteral("Pictures/2022/Beach/IMG_4410.jpg"), QSize(1600, 1200), 30, 92),
             picture(QStringLiteral("Pictures/2022/Beach/small/IMG_4410.jpg"), QSize(800, 600), 30, 70),
             picture(QStringLiteral("Pictures/Edits/IMG_4410 (cropped).jpg"), QSize(1400, 1100), 34, 85)});
    alike.distances = {0.0f, 0.03f, 0.19f};
    // The cropped copy lost its last part in a copy that broke off: its card says it is damaged.
    {
        QFile cropped(alike.fileURLs.at(2).toLocalFile());
        if (cropped.open(QIODevice::ReadWrite))
            cropped.resize(cropped.size() * 2 / 3);
    }
    groups.append(alike);

    QList<QUrl> many;
    for (int i = 0; i < 12; ++i)
        many.append(picture(QStringLiteral("Pictures/Wallpapers/set %1/wallpaper.jpg").arg(i + 1), QSize(640, 400), 280, 80));
    for (qsizetype i = 1; i < many.size(); ++i) {
        QFile::remove(many.at(i).toLocalFile());
        QFile::copy(many.at(0).toLocalFile(), many.at(i).toLocalFile());
    }
    groups.append(DuplicateGroup::make(QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"),
                                       QFileInfo(many.at(0).toLocalFile()).size(), many));
    return groups;
}

// Writes EXIF entries (key, value) into a picture on disk, as a camera would have.
void writeExif(const QUrl &url, const QList<QPair<const char *, const char *>> &entries)
{
    try {
        auto picture = Exiv2::ImageFactory::open(QFile::encodeName(url.toLocalFile()).toStdString());
        picture->readMetadata();
        Exiv2::ExifData data;
        for (const auto &[key, value] : entries)
            data[key] = std::string(value);
        picture->setExifData(data);
        picture->writeMetadata();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "lumasift-screens: could not write EXIF: %s\n", error.what());
    }
}

void sendKey(QQuickWindow *window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(window, &press);
    QCoreApplication::sendEvent(window, &release);
}

// Finds an object that is no visual item (a dialog) by its objectName, among the objects of the
// visual items under `item`.
QObject *findObject(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (QObject *found = item->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return found;
    for (QQuickItem *child : item->childItems()) {
        if (QObject *found = findObject(child, name))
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
    parser.addOption({QStringLiteral("screen"), QStringLiteral("dashboard, dashboard-similar, scanning, guide, alert, about, results, sort, "
                                                               "picker, folders, review, review-marked, review-focus, reference, preview, compare, compare-zoomed, "
                                                               "keeprules, hidden or hidden-list."),
                      QStringLiteral("screen"), QStringLiteral("dashboard")});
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
    // The "not duplicates" decisions of the pictures, never the user's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(settingsDir.filePath(QStringLiteral("share"))));
    QSettings().setValue(QStringLiteral("appTheme"), parser.value(QStringLiteral("theme")));

    UiHarness harness;
    AppViewModel *viewModel = harness.createViewModel();

    QQmlApplicationEngine engine;
    // Qt 6.4 does not look for modules under the resource prefix by itself.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    engine.addImageProvider(QStringLiteral("thumbnail"), new ThumbnailProvider(viewModel->itemStores()));
    engine.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(viewModel)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Lumasift/ui/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    window->resize(parser.value(QStringLiteral("width")).toInt(), parser.value(QStringLiteral("height")).toInt());

    const QString screen = parser.value(QStringLiteral("screen"));
    QTemporaryDir pictures;
    if (screen.startsWith(QLatin1String("review")) || screen == QLatin1String("preview") || screen.startsWith(QLatin1String("compare"))
        || screen == QLatin1String("reference") || screen == QLatin1String("keeprules")
        || screen.startsWith(QLatin1String("hidden"))) {
        QList<DuplicateGroup> reviewed = reviewGroups(pictures.path());
        if (screen.startsWith(QLatin1String("compare"))) {
            // The original from the camera, and an export that kept the date but not the camera.
            writeExif(reviewed.at(1).fileURLs.at(0), {{"Exif.Image.Make", "FUJIFILM"}, {"Exif.Image.Model", "X-T3"},
                                                      {"Exif.Photo.DateTimeOriginal", "2022:08:03 17:12:40"}});
            writeExif(reviewed.at(1).fileURLs.at(1), {{"Exif.Photo.DateTimeOriginal", "2022:08:03 17:12:40"}});
        }
        viewModel->setScannerFactory([groups = reviewed](ScanMode) {
            return std::make_shared<FixedScanner>(groups);
        });
        if (screen == QLatin1String("reference")) {
            // The phone's backup is known to be good: its copy is kept, and locked.
            viewModel->scanFolders()->add(QUrl::fromLocalFile(pictures.filePath(QStringLiteral("Pictures"))));
            viewModel->scanFolders()->add(QUrl::fromLocalFile(pictures.filePath(QStringLiteral("Pictures/Phone backup"))));
            viewModel->scanFolders()->setReference(1, true);
            viewModel->startFolderScan();
        } else {
            viewModel->startScanning(QUrl::fromLocalFile(pictures.path()));
        }
        waitFor([&] { return viewModel->stateKind() == AppState::Kind::Results; });
        waitFor([&] { return viewModel->keeperSuggestions()->isReady(); });
        settle(500);
        const QList<DuplicateGroup> groups = viewModel->state().groups();
        if (screen == QLatin1String("review-marked"))
            viewModel->selectAllDuplicates(groups.at(0));
        if (screen == QLatin1String("review-focus")) {
            // The keyboard on the second card of the first set, its ring showing.
            for (int i = 0; i < 10; ++i) {
                sendKey(window, Qt::Key_Tab);
                settle(60);
            }
        }
        if (screen == QLatin1String("preview"))
            viewModel->quickLookCoordinator()->show(groups.at(1).fileURLs, 2);
        if (screen == QLatin1String("keeprules")) {
            // The sheet over the results, with a folder to prefer and a format first among the
            // default rules, the third rule current.
            viewModel->setKeepRules(*parseKeepRules({QStringLiteral("pixels,in:") + QDir::homePath()
                                                     + QStringLiteral("/Pictures/Originals,format:heic,no-copy-name,oldest,size,shortest-path")}));
            viewModel->setShowKeepRules(true);
            settle(500);
            if (QObject *sheet = window->property("keepRulesSheet").value<QObject *>()) {
                if (auto *list = sheet->property("ruleList").value<QObject *>())
                    list->setProperty("currentIndex", 2);
            }
        }
        if (screen.startsWith(QLatin1String("hidden"))) {
            // The look-alike set, and two wallpapers compared side by side, are not duplicates.
            viewModel->markNotDuplicates(groups.at(1));
            viewModel->markPairNotDuplicates(groups.at(2).fileURLs.at(0), groups.at(2).fileURLs.at(1));
            settle(300);
            if (screen == QLatin1String("hidden-list")) {
                if (QObject *dialog = findObject(window->contentItem(), QStringLiteral("hiddenGroupsDialog")))
                    QMetaObject::invokeMethod(dialog, "open");
            }
        }
        if (screen.startsWith(QLatin1String("compare"))) {
            QObject *compare = findObject(window->contentItem(), QStringLiteral("compareView"));
            if (!compare || !QMetaObject::invokeMethod(compare, "compareGroup", Q_ARG(QVariant, QVariant::fromValue(groups.at(1).fileURLs)))) {
                std::fprintf(stderr, "lumasift-screens: no comparison to open\n");
                return 1;
            }
            settle(1200);
            // Zoomed to 100 % on the sun, with the original kept and the export marked.
            if (screen == QLatin1String("compare-zoomed")) {
                auto *model = compare->property("model").value<QObject *>();
                QMetaObject::invokeMethod(model, "actualSize");
                QMetaObject::invokeMethod(model, "panBy", Q_ARG(double, -120.0), Q_ARG(double, 40.0));
                QMetaObject::invokeMethod(model, "keep", Q_ARG(int, 0));
                settle(1500);
            }
        }
    }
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
    } else if (screen == QLatin1String("leftout") || screen == QLatin1String("summary") || screen == QLatin1String("empty")
               || screen == QLatin1String("confirm") || screen == QLatin1String("undo")) {
        static QTemporaryDir pictures;
        qputenv("XDG_DATA_HOME", QFile::encodeName(pictures.filePath(QStringLiteral("share"))));
        const bool empty = screen == QLatin1String("empty");
        const bool leftOut = screen == QLatin1String("leftout") || screen == QLatin1String("summary");
        QList<ScanProblem> problems;
        if (leftOut) {
            problems = {{QStringLiteral("2019/scan-0042.tif"), QStringLiteral("not an image, or damaged")},
                        {QStringLiteral("Phone backup/IMG_2231.HEIC"), QStringLiteral("Permission denied")},
                        {QStringLiteral("Wallpapers/white.png"), QStringLiteral("too plain to compare")}};
        }
        const QList<DuplicateGroup> groups = empty ? QList<DuplicateGroup>() : pictureGroups(pictures.path(), 3);
        auto scanner = std::make_shared<StaticScanner>(groups, problems, empty ? 0 : 820);
        viewModel->setScannerFactory([scanner](ScanMode) { return scanner; });
        viewModel->startScanning(QUrl::fromLocalFile(empty ? pictures.filePath(QStringLiteral("Empty")) : QStringLiteral("/home/alex/Pictures")));
        waitFor([&] { return viewModel->stateKind() == AppState::Kind::Results; });
        settle(500);
        if (screen == QLatin1String("leftout")) {
            if (QObject *dialog = findObject(window->contentItem(), QStringLiteral("leftOutDialog")))
                QMetaObject::invokeMethod(dialog, "open");
        } else if (screen == QLatin1String("confirm")) {
            for (const QUrl &url : groups.at(1).fileURLs)
                viewModel->toggleSelection(url);
            if (QObject *dialog = findObject(window->contentItem(), QStringLiteral("deleteConfirmation")))
                QMetaObject::invokeMethod(dialog, "deleteSelected");
        } else if (screen == QLatin1String("undo")) {
            for (const DuplicateGroup &group : groups)
                viewModel->toggleSelection(group.fileURLs.last());
            viewModel->deleteSelectedFiles();
            waitFor([&] { return !viewModel->isBusy(); });
        }
    } else if (screen == QLatin1String("folders")) {
        // Three folders listed, the archive marked as a reference.
        viewModel->scanFolders()->addAll({QUrl::fromLocalFile(QStringLiteral("/home/alex/Pictures")),
                                          QUrl::fromLocalFile(QStringLiteral("/home/alex/Phone backup/DCIM/Camera")),
                                          QUrl::fromLocalFile(QStringLiteral("/media/alex/Archive/Photos 2010-2020"))});
        viewModel->scanFolders()->setReference(2, true);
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
    // The preview is a window of its own.
    QQuickWindow *shown = window;
    if (screen == QLatin1String("preview")) {
        for (QWindow *top : QGuiApplication::topLevelWindows()) {
            if (top != window && top->isVisible() && qobject_cast<QQuickWindow *>(top))
                shown = qobject_cast<QQuickWindow *>(top);
        }
    }
    const QImage image = shown->grabWindow();
    harness.releaseAll();
    if (image.isNull() || !image.save(parser.value(QStringLiteral("out")))) {
        std::fprintf(stderr, "lumasift-screens: could not write %s\n", qPrintable(parser.value(QStringLiteral("out"))));
        return 1;
    }
    return 0;
}
