#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class ItemStores;

// Feeds the preview window its items and stands between it and the screens: the results
// screen and the group rows open and close the preview through it, and the preview window
// reads its items from it. A library asset cannot be shown by path, so the first time the
// window asks for one it is written to a private temporary file; those files are deleted on
// dismiss() and when the coordinator goes away. The window's own item (panelItem) is written on
// a worker and handed back by a queued call, so the UI thread never reads a photo; the data
// source's previewItemAt() does the same work on the calling thread for callers that need the
// file at once. The coordinator itself lives on the UI thread.
class QuickLookCoordinator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the view model")

    Q_PROPERTY(QList<QUrl> previewURLs READ previewURLs NOTIFY itemsChanged)
    Q_PROPERTY(int count READ numberOfPreviewItems NOTIFY itemsChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY itemsChanged)
    Q_PROPERTY(bool panelVisible READ isPanelVisible NOTIFY panelVisibleChanged)
    Q_PROPERTY(int panelIndex READ panelIndex WRITE setPanelIndex NOTIFY panelItemChanged)
    Q_PROPERTY(QUrl panelItem READ panelItem NOTIFY panelItemChanged)
    Q_PROPERTY(QUrl panelSourceURL READ panelSourceURL NOTIFY panelItemChanged)
    // Whether the window's library photo is still being written for it.
    Q_PROPERTY(bool panelLoading READ isPanelLoading NOTIFY panelItemChanged)

public:
    // Items are read through `stores` (without any: files, and the desktop's library). `temporaryDirectory` is where library photos are written
    // for the preview; the user's temporary directory unless a test says otherwise.
    explicit QuickLookCoordinator(std::shared_ptr<ItemStores> stores = {}, QObject *parent = nullptr,
                                  const QString &temporaryDirectory = QString());
    ~QuickLookCoordinator() override;

    const QList<QUrl> &previewURLs() const { return m_previewURLs; }
    int currentIndex() const { return m_currentIndex; }
    const QHash<QUrl, QUrl> &tempPhotoURLs() const { return m_tempPhotoURLs; }

    // The preview window's own state: whether it is shown and which item it shows.
    bool isPanelVisible() const { return m_panelVisible; }
    int panelIndex() const;
    void setPanelIndex(int index);
    // What the window shows now: the current item as previewItemAt gives it, or nothing while
    // the window is hidden; panelSourceURL is the URL of the result it stands for. A library
    // photo not written yet is started on a worker and the item is empty until it is in
    // (panelLoading); panelItemChanged follows.
    QUrl panelItem();
    bool isPanelLoading() const;
    QUrl panelSourceURL() const;

    // Makes `urls` the items and opens the window on `index` (clamped to the items), or, when
    // the window is open, reloads the items and keeps the window on its position.
    Q_INVOKABLE void show(const QList<QUrl> &urls, int index);
    // Closes the window and deletes the temporary files. The items stay.
    Q_INVOKABLE void dismiss();
    // dismiss() when the window is open, else show().
    Q_INVOKABLE void toggle(const QList<QUrl> &urls, int index);
    // The window closed by its own controls: it hides, the temporary files stay until dismiss().
    Q_INVOKABLE void closePanel();
    // Moves the window's position by `delta` items, within the items.
    Q_INVOKABLE void step(int delta);
    // The space bar reaching the responder: closes an open window, otherwise opens it on the
    // current items at the first one.
    Q_INVOKABLE void handleSpaceBar();

    // The data source: the number of items and the URL the window shows for an item (a temporary
    // file for a library asset), or an empty URL outside the items.
    int numberOfPreviewItems() const { return int(m_previewURLs.size()); }
    Q_INVOKABLE QUrl previewItemAt(int index);

    // "jpg", "png" or "heic", from the type identifier of a library photo's data.
    static QString extensionForTypeIdentifier(const QString &typeIdentifier);

Q_SIGNALS:
    void itemsChanged();
    void panelVisibleChanged();
    void panelItemChanged();

private:
    struct Extractions;
    struct Extracted
    {
        QUrl url;       // the temporary file, or the photo asset URL when none was written
        QString error;  // the reason a write failed, for the diagnostic line
    };
    static Extracted extract(const ItemStores &stores, const QUrl &url, const QString &directory, Extractions *shared);
    void startExtraction(const QUrl &url);
    void extractionDone(quint64 generation, const QUrl &source, const Extracted &result);
    QUrl extractPhotoToTemp(const QUrl &url);
    void deleteTemporaryFiles();
    void setPanelVisible(bool visible);

    std::shared_ptr<ItemStores> m_stores;
    QString m_temporaryDirectory;
    QList<QUrl> m_previewURLs;
    int m_currentIndex = 0;
    QHash<QUrl, QUrl> m_tempPhotoURLs;
    bool m_panelVisible = false;
    int m_panelIndex = 0;
    // Extractions on workers: those of the current generation (dismiss() starts a new one) and
    // the files written but not yet handed back, which the destructor deletes.
    QSet<QUrl> m_extracting;
    quint64 m_generation = 0;
    std::shared_ptr<Extractions> m_shared;
    QThreadPool m_pool;
};
