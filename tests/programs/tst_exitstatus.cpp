// Both programs end with one exit status per kind of failure, the one their --help names:
// 0 done, 1 a FOLDER (or library) that cannot be used, 2 a usage error.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs each program as a child process under a private temporary home and checks its exit status
// against a table of argument lists, one row per kind of outcome. The data function pairs a
// program with arguments and the status it must return, and the test function sends each row
// through run. A zero status must come with help text that names every status. Any other status
// must leave standard output empty and put exactly one line on standard error.
class ExitStatusTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // A status of -1 means the child did not exit normally, for example after being killed on
    // timeout, so it never matches an expected status.
    struct Result
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
    };

    Result run(const QString &program, const QStringList &arguments)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the graphical program start without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // HOME and the XDG folders point into the temporary directory, so the programs read and
        // write settings, caches and data there instead of in the real home.
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
        // Qt warns on standard error when the runtime folder is missing; the home is private.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        // After 60 seconds the child is killed and waited for again; Qt then reports a crash exit,
        // which run turns into -1.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
        }
        // The exit code is only meaningful after a normal exit.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_home.isValid()); }

    void oneStatusPerKindOfFailure_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        const QString scan = QStringLiteral(LUMASIFT_SCAN);
        const QString app = QStringLiteral(LUMASIFT);
        QTest::addRow("scan: help") << scan << QStringList{"--help"} << 0;
        // The folder given, /tmp, exists, so the only fault left is the option, and that must give
        // 2, not 1.
        QTest::addRow("scan: unknown option") << scan << QStringList{"--frobnicate", "/tmp"} << 2;
        // --mode comes last and has no value to take.
        QTest::addRow("scan: option without its value") << scan << QStringList{"/tmp", "--mode"} << 2;
        QTest::addRow("scan: unknown mode") << scan << QStringList{"--mode", "fuzzy", "/tmp"} << 2;
        QTest::addRow("scan: one file to record as not duplicates") << scan << QStringList{"--not-duplicates", "/etc/hostname"} << 2;
        QTest::addRow("scan: missing folder") << scan << QStringList{"/no/such/folder"} << 1;
        // A path that exists but is a regular file counts as an unusable folder (1), not as a
        // usage error.
        QTest::addRow("scan: a file for a folder") << scan << QStringList{"/etc/hostname"} << 1;
        QTest::addRow("app: help") << app << QStringList{"--help"} << 0;
        QTest::addRow("app: unknown option") << app << QStringList{"--frobnicate"} << 2;
        QTest::addRow("app: option without its value") << app << QStringList{"--mode"} << 2;
        QTest::addRow("app: unknown mode") << app << QStringList{"--mode", "fuzzy"} << 2;
        // For the app a second folder is a usage error (2).
        QTest::addRow("app: two folders") << app << QStringList{"/tmp", "/tmp"} << 2;
        QTest::addRow("app: missing folder") << app << QStringList{"/no/such/folder"} << 1;
        QTest::addRow("app: a file for a folder") << app << QStringList{"/etc/hostname"} << 1;
    }
    void oneStatusPerKindOfFailure()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        const Result r = run(program, arguments);
        // On failure the message shows the actual status and the child's standard error.
        QVERIFY2(r.status == status, qPrintable(QStringLiteral("status %1, standard error: %2").arg(r.status).arg(QString::fromLocal8Bit(r.err))));
        if (status == 0) {
            // The help names every status it promises.
            for (const char *word : {"Exit status", "0", "1", "2"})
                QVERIFY2(r.out.contains(word), r.out.constData());
        } else {
            QVERIFY(r.out.isEmpty());
            // Exactly one newline means the failure is reported in a single line.
            QCOMPARE(r.err.count('\n'), 1);
        }
    }
};

QTEST_GUILESS_MAIN(ExitStatusTest)
#include "tst_exitstatus.moc"
