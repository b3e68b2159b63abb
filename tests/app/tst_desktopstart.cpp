// Starting from the desktop: the command line (and the desktop file that feeds it), the
// saved scan mode, where the folder picker opens, and when the portal's chooser is used.

#include "model/localpath.h"
#include "appviewmodel.h"
#include "commandline.h"
#include "desktopintegration.h"

#include "../support/fixedscanner.h"

#include "../support/datahome.h"
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Settings and the data home point into temporary folders set up once for the whole class, and
// init() clears saved settings before each test so a saved mode does not leak between rows.
class DesktopStartTest : public QObject
{
    Q_OBJECT

private:
    // QSettings files for the whole run go here, as set in initTestCase.
    QTemporaryDir m_settings;
    // Home fixture holding the Pictures/2024 folder and the Pictures/photo.jpg file; relative
    // command line folders resolve against it.
    QTemporaryDir m_home;

    // Parented to the test object, so each view model lives until the test object is destroyed;
    // its scanner reports no groups.
    AppViewModel *newViewModel()
    {
        auto *vm = new AppViewModel(this);
        vm->setScannerFactory([](ScanMode) { return std::make_shared<FixedScanner>(QList<DuplicateGroup>{}); });
        return vm;
    }

private Q_SLOTS:
    // Runs once, before any view model exists: it redirects settings and the data home, sets the
    // application version and builds the home fixture.
    void initTestCase()
    {
        QVERIFY(m_settings.isValid() && m_home.isValid());
        // Settings become INI files under m_settings, so QSettings() in the tests reads and writes
        // only there.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
        // The --version row expects this version in its message.
        QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
        useTemporaryDataHome();
        QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("Pictures/2024")));
        // Opening the file for writing creates it empty, so Pictures/photo.jpg exists but is not a
        // folder.
        QVERIFY(QFile(m_home.filePath(QStringLiteral("Pictures/photo.jpg"))).open(QIODevice::WriteOnly));
    }
    // Every test starts with no saved scan mode.
    void init() { QSettings().clear(); }

    void parsing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("mode");   // "", "exact" or "similar"
        QTest::addColumn<QString>("folder"); // relative to the home fixture; "" for none
        QTest::addColumn<QString>("error");  // the start of the error line, "" for none
        // A piece the message text must contain, such as the version line or part of the help, or
        // "" when no message is expected.
        QTest::addColumn<QString>("message");

        QTest::addRow("nothing: the start screen") << QStringList{} << "" << "" << "" << "";
        QTest::addRow("a folder") << QStringList{"Pictures"} << "" << "Pictures" << "" << "";
        QTest::addRow("a folder with a trailing slash") << QStringList{"Pictures/2024/"} << "" << "Pictures/2024" << "" << "";
        // parsing() puts the home path, less its leading slash, in place of HOME in this argument.
        QTest::addRow("a file URL from a launcher") << QStringList{"file://HOME/Pictures"} << "" << "Pictures" << "" << "";
        QTest::addRow("mode and folder") << QStringList{"--mode", "similar", "Pictures"} << "similar" << "Pictures" << "" << "";
        QTest::addRow("mode alone") << QStringList{"--mode=exact"} << "exact" << "" << "" << "";
        QTest::addRow("unknown mode") << QStringList{"--mode", "fuzzy", "Pictures"} << "" << "" << "lumasift: unknown mode 'fuzzy'" << "";
        // Errors begin with the program's name and explain the problem in one line.
        QTest::addRow("missing folder") << QStringList{"nowhere"} << "" << "" << "lumasift: nowhere does not exist" << "";
        QTest::addRow("a file is no folder") << QStringList{"Pictures/photo.jpg"} << "" << "" << "lumasift: Pictures/photo.jpg is not a folder" << "";
        QTest::addRow("two folders") << QStringList{"Pictures", "Pictures/2024"} << "" << "" << "lumasift: one folder at a time" << "";
        QTest::addRow("unknown option") << QStringList{"--frobnicate"} << "" << "" << "lumasift: Unknown option" << "";
        QTest::addRow("version") << QStringList{"--version"} << "" << "" << "" << "lumasift 9.8.7\n";
        QTest::addRow("help") << QStringList{"--help"} << "" << "" << "" << "--mode <mode>";
    }
    void parsing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, mode);
        QFETCH(QString, folder);
        QFETCH(QString, error);
        QFETCH(QString, message);
        // Replaces HOME with the home fixture path minus its first character, its leading slash.
        for (QString &argument : arguments)
            argument.replace(QLatin1String("HOME"), m_home.path().mid(1));
        // The list starts with the program name, as argv does.
        arguments.prepend(QStringLiteral("lumasift"));

        const CommandLine parsed = parseCommandLine(arguments, m_home.path());
        // Only the start of the error is given, so the check uses startsWith, and a failure prints
        // the actual error.
        QVERIFY2(error.isEmpty() ? parsed.error.isEmpty() : parsed.error.startsWith(error), qPrintable(parsed.error));
        if (!error.isEmpty())
            QVERIFY(parsed.error.endsWith(QLatin1Char('\n')));
        QVERIFY2(message.isEmpty() ? parsed.message.isEmpty() : parsed.message.contains(message), qPrintable(parsed.message));
        if (mode.isEmpty())
            QVERIFY(!parsed.options.mode);
        else
            QCOMPARE(*parsed.options.mode, mode == "exact" ? ScanMode::Exact : ScanMode::Similar);
        // Folders resolve against the home fixture, and a trailing slash is not kept:
        // "Pictures/2024/" expects Pictures/2024.
        QCOMPARE(parsed.options.folder,
                 folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_home.path() + QLatin1Char('/') + folder));
    }

    // Qt decodes arguments as UTF-8; a folder whose name is not (Latin-1, from an old archive)
    // is taken by the bytes the program was given.
    void aFolderNameThatIsNotUtf8()
    {
        const QByteArray name = "Caf\xe9";
        const QByteArray path = QFile::encodeName(m_home.path()) + '/' + name;
        QCOMPARE(::mkdir(path.constData(), 0700), 0);
        const QStringList arguments{QStringLiteral("lumasift"), QString::fromLocal8Bit(name)};
        const QList<QByteArray> raw{"lumasift", name};
        // The raw bytes are passed as a third argument, so the folder is found by the bytes it was
        // created with, not by the decoded string.
        const CommandLine parsed = parseCommandLine(arguments, m_home.path(), raw);
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        // The folder's local path bytes match the bytes given to mkdir.
        QCOMPARE(localPathBytes(parsed.options.folder), path);

        // A missing folder exits with status 1 and an unknown option with status 2.
        const CommandLine missing = parseCommandLine({"lumasift", "Caf\u00e9-nowhere"}, m_home.path());
        QCOMPARE(missing.exitStatus, 1);
        const CommandLine usage = parseCommandLine({"lumasift", "--frobnicate"}, m_home.path());
        QCOMPARE(usage.exitStatus, 2);
    }

    void helpNamesTheFolderAndBothModes()
    {
        const CommandLine parsed = parseCommandLine({"lumasift", "--help"}, m_home.path());
        QVERIFY(parsed.message.contains("[FOLDER]"));
        QVERIFY(parsed.message.contains("exact") && parsed.message.contains("similar"));
        QVERIFY(parsed.message.contains("--version"));
    }

    // expected is a ScanMode cast to int. A saved text must match exactly, so the lowercase
    // variant falls back to Exact, the same as nothing saved.
    void aFolderStartsItsScanAtOnceInTheGivenMode_data()
    {
        QTest::addColumn<bool>("giveMode");
        QTest::addColumn<QString>("savedMode");
        QTest::addColumn<int>("expected");
        QTest::addRow("given mode wins over the saved one") << true << "Visual Similarity" << int(ScanMode::Exact);
        QTest::addRow("saved mode without one given") << false << "Visual Similarity" << int(ScanMode::Similar);
        QTest::addRow("nothing saved: exact") << false << "" << int(ScanMode::Exact);
        QTest::addRow("an unknown saved text is ignored") << false << "visual similarity" << int(ScanMode::Exact);
    }
    void aFolderStartsItsScanAtOnceInTheGivenMode()
    {
        QFETCH(bool, giveMode);
        QFETCH(QString, savedMode);
        QFETCH(int, expected);
        if (!savedMode.isEmpty())
            QSettings().setValue("scanMode", savedMode);

        AppViewModel *vm = newViewModel();
        QList<ScanMode> modesAtStart;
        // Records each mode the view model asks a scanner for; exactly one entry is expected.
        vm->setScannerFactory([&](ScanMode mode) {
            modesAtStart.append(mode);
            return std::make_shared<FixedScanner>(QList<DuplicateGroup>{});
        });
        // Called before applyStartOptions, so a saved mode is already in place when no mode is
        // given.
        keepScanModeSaved(*vm);
        StartOptions options;
        if (giveMode)
            options.mode = ScanMode::Exact;
        options.folder = QUrl::fromLocalFile(m_home.filePath("Pictures"));
        QList<AppState::Kind> states;
        connect(vm, &AppViewModel::stateChanged, this, [&] { states.append(vm->stateKind()); });
        applyStartOptions(*vm, options);

        // The first state change is to scanning, made during applyStartOptions itself, before any
        // event loop runs.
        QCOMPARE(states.value(0), AppState::Kind::Scanning);
        QCOMPARE(modesAtStart, QList<ScanMode>{ScanMode(expected)});
        QTRY_COMPARE(vm->stateKind(), AppState::Kind::Results);
    }

    void noFolderLeavesTheStartScreen()
    {
        AppViewModel *vm = newViewModel();
        QSignalSpy states(vm, &AppViewModel::stateChanged);
        // A mode without a folder sets the mode only and changes no state.
        applyStartOptions(*vm, StartOptions{ScanMode::Similar, QUrl()});
        QCOMPARE(vm->stateKind(), AppState::Kind::Idle);
        QCOMPARE(states.count(), 0);
        QCOMPARE(vm->scanMode(), ScanMode::Similar);
    }

    void aChosenModeIsSavedForNextTime()
    {
        AppViewModel *vm = newViewModel();
        keepScanModeSaved(*vm);
        vm->setScanMode(ScanMode::Similar);
        // The mode is stored under scanMode as "Visual Similarity", the same text the start test
        // saves.
        QCOMPARE(QSettings().value("scanMode").toString(), QStringLiteral("Visual Similarity"));
        AppViewModel *next = newViewModel();
        keepScanModeSaved(*next);
        // A second view model picks up the saved mode once keepScanModeSaved is applied to it.
        QCOMPARE(next->scanMode(), ScanMode::Similar);
    }

    void thePickerStartsInPicturesThenWhereTheLastScanWas()
    {
        // HOME points at the fixture so QStandardPaths finds Pictures there, and XDG_CONFIG_HOME
        // is unset so the user-dirs config is looked up under that home; HOME is put back at the
        // end.
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qunsetenv("XDG_CONFIG_HOME");
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        AppViewModel *vm = newViewModel();
        QSignalSpy changes(vm, &AppViewModel::folderPickerStartFolderChanged);

        QCOMPARE(vm->folderPickerStartFolder(), QUrl::fromLocalFile(pictures));
        const QString folder = m_home.filePath("Pictures/2024");
        // A trailing slash is dropped from the remembered folder, and the change emits one signal.
        vm->startScanning(QUrl::fromLocalFile(folder + "/"));
        QCOMPARE(vm->folderPickerStartFolder(), QUrl::fromLocalFile(folder));
        QCOMPARE(changes.count(), 1);

        // A dropped file and a library scan are no place to open the picker.
        QTRY_COMPARE(vm->stateKind(), AppState::Kind::Results);
        vm->startScanning(QUrl::fromLocalFile(m_home.filePath("Pictures/photo.jpg")));
        QCOMPARE(vm->folderPickerStartFolder(), QUrl::fromLocalFile(folder));
        QCOMPARE(changes.count(), 1);

        // Once the folder is gone the picker falls back to Pictures.
        QTRY_COMPARE(vm->stateKind(), AppState::Kind::Results);
        // With the folder gone the getter falls back to Pictures; the folder is then made again
        // for later tests.
        QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(vm->folderPickerStartFolder(), QUrl::fromLocalFile(pictures));
        QVERIFY(QDir().mkpath(folder));
        qputenv("HOME", oldHome);
    }

    void portalDetection_data()
    {
        // bus is the session bus address, serviceFile says whether the portal's D-Bus service file
        // exists, and available is the expected result.
        QTest::addColumn<QByteArray>("bus");
        QTest::addColumn<bool>("serviceFile");
        QTest::addColumn<QByteArray>("backend"); // the interfaces a backend's .portal file names
        QTest::addColumn<bool>("available");
        const QByteArray bus("unix:path=/run/user/1000/bus");
        const QByteArray chooser("org.freedesktop.impl.portal.FileChooser;org.freedesktop.impl.portal.Settings;");
        QTest::addRow("a bus, the portal and a chooser backend") << bus << true << chooser << true;
        QTest::addRow("no session bus") << QByteArray() << true << chooser << false;
        // An address given as "disabled:" counts as no bus.
        QTest::addRow("bus disabled on purpose") << QByteArray("disabled:") << true << chooser << false;
        QTest::addRow("no portal installed") << bus << false << chooser << false;
        QTest::addRow("a backend without a chooser") << bus << true << QByteArray("org.freedesktop.impl.portal.Settings;") << false;
        QTest::addRow("no backend") << bus << true << QByteArray() << false;
    }
    void portalDetection()
    {
        QFETCH(QByteArray, bus);
        QFETCH(bool, serviceFile);
        QFETCH(QByteArray, backend);
        QFETCH(bool, available);
        QTemporaryDir data;
        QTemporaryDir otherData; // the backend may live in another data directory
        QVERIFY(QDir(data.path()).mkpath("dbus-1/services"));
        QVERIFY(QDir(otherData.path()).mkpath("xdg-desktop-portal/portals"));
        if (serviceFile) {
            QFile file(data.filePath("dbus-1/services/org.freedesktop.portal.Desktop.service"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (!backend.isEmpty()) {
            QFile file(otherData.filePath("xdg-desktop-portal/portals/gtk.portal"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gtk\nInterfaces=" + backend + "\n") > 0);
        }
        // Data directories are searched in order: the nonexistent first entry does not stop the
        // search, and the service file and the backend may be found in different entries.
        QCOMPARE(DesktopIntegration::portalServiceAvailable(bus, {"/nonexistent", data.path(), otherData.path()}),
                 available);
    }

    // A theme already set by the user is left as is, and choosePlatformTheme returns false;
    // nativeFolderDialog follows whether the variable is non-empty.
    void theUsersOwnThemeIsKept()
    {
        qputenv("QT_QPA_PLATFORMTHEME", "gtk3");
        QVERIFY(!DesktopIntegration::choosePlatformTheme());
        QCOMPARE(qgetenv("QT_QPA_PLATFORMTHEME"), QByteArray("gtk3"));
        QVERIFY(DesktopIntegration::nativeFolderDialog());
        qputenv("QT_QPA_PLATFORMTHEME", "");
        QVERIFY(!DesktopIntegration::nativeFolderDialog());
        // Unset so later tests see no theme.
        qunsetenv("QT_QPA_PLATFORMTHEME");
    }

    // The desktop file offers Lumasift on folders and hands over the folder.
    void theDesktopFileOpensFolders()
    {
        // The macro names the desktop file; its Exec line passes one local path with %f, matching
        // the one-folder rule the parser keeps.
        QFile file(QStringLiteral(LUMASIFT_DESKTOP_FILE));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        QVERIFY(lines.contains("Exec=lumasift %f"));
        QVERIFY(lines.contains("MimeType=inode/directory;"));
    }
};

QTEST_GUILESS_MAIN(DesktopStartTest)
#include "tst_desktopstart.moc"
