#pragma once

#include "appviewmodel.h"

#include <QMutex>
#include <QObject>
#include <QQueue>
#include <QTemporaryDir>
#include <QUrl>
#include <QWaitCondition>

#include <memory>
#include <vector>

// Drives the screens through a real AppViewModel whose scans follow a script: each scan
// reports what report() queues and returns when finish() is called. Shared by the QML tests
// and the screenshot tool, so both can put the window into any state.
class UiHarness : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl lastDirectory READ lastDirectory NOTIFY scanStarted)
    Q_PROPERTY(int scanCount READ scanCount NOTIFY scanStarted)
    // Every folder the last scan went through, in the order walked.
    Q_PROPERTY(QList<QUrl> lastDirectories READ lastDirectories NOTIFY scanStarted)

public:
    struct Script;

    explicit UiHarness(QObject *parent = nullptr);
    ~UiHarness() override;

    // A fresh view model whose scans are scripted; the harness owns it. It starts without
    // listed folders and with the default keep rules.
    Q_INVOKABLE AppViewModel *createViewModel();
    // The next report of the running scan.
    Q_INVOKABLE void report(double fraction, const QString &status);
    // Ends the running scan with `groups` groups of two copies each.
    Q_INVOKABLE void finish(int groups = 0);
    // Ends every scan still waiting, so no worker outlives a test.
    Q_INVOKABLE void releaseAll();
    Q_INVOKABLE void setError(AppViewModel *viewModel, const QString &message);
    // The raw "appTheme" entry as stored, or "" when absent.
    Q_INVOKABLE QString storedTheme() const;
    Q_INVOKABLE void setStoredTheme(const QString &value);
    Q_INVOKABLE void clearStoredTheme();
    // A fresh folder holding the given relative subfolders; removed with the harness.
    Q_INVOKABLE QUrl makeFolders(const QStringList &subfolders);
    // Tells the controls a screen reader is listening, as its arrival on the bus does: they
    // then publish their roles and names. Call after the screen under test is built.
    Q_INVOKABLE void announceScreenReader();
    // Forgets the folder of the last scan, so the folder picker starts in Pictures again.
    Q_INVOKABLE void clearLastScanFolder();

    QUrl lastDirectory() const;
    QList<QUrl> lastDirectories() const;
    int scanCount() const;

Q_SIGNALS:
    void scanStarted();

private:
    std::shared_ptr<Script> m_script;
    std::vector<std::unique_ptr<QTemporaryDir>> m_folders;
};

// Keeps the theme preference of tests and screenshots out of the user's own settings.
void useTemporarySettings(const QString &directory);
