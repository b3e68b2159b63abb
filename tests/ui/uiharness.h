#pragma once

#include "appviewmodel.h"

#include <QMutex>
#include <QObject>
#include <QQueue>
#include <QUrl>
#include <QWaitCondition>

#include <memory>

// Drives the screens through a real AppViewModel whose scans follow a script: each scan
// reports what report() queues and returns when finish() is called. Shared by the QML tests
// and the screenshot tool, so both can put the window into any state.
class UiHarness : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl lastDirectory READ lastDirectory NOTIFY scanStarted)
    Q_PROPERTY(int scanCount READ scanCount NOTIFY scanStarted)

public:
    struct Script;

    explicit UiHarness(QObject *parent = nullptr);
    ~UiHarness() override;

    // A fresh view model whose scans are scripted; the harness owns it.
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

    QUrl lastDirectory() const;
    int scanCount() const;

Q_SIGNALS:
    void scanStarted();

private:
    std::shared_ptr<Script> m_script;
};

// Keeps the theme preference of tests and screenshots out of the user's own settings.
void useTemporarySettings(const QString &directory);
