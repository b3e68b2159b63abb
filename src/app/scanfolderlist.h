#pragma once

#include "scan/referencefolders.h"

#include <QAbstractListModel>
#include <QList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The folders a folder scan goes through, as the start screen lists them, each either an
// ordinary folder or a reference folder ("never delete from here"). Saved in the settings
// (QSettings "scanFolders"), so an archive marked once stays marked. Lives on the UI thread.
class ScanFolderList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the view model")

    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // "Scan 1 Folder", "Scan 3 Folders"; "Scan Folders" while the list is empty.
    Q_PROPERTY(QString scanButtonText READ scanButtonText NOTIFY countChanged)

public:
    static constexpr const char *settingsKey = "scanFolders";

    enum Role { UrlRole = Qt::UserRole + 1, PathRole, ReferenceRole };
    Q_ENUM(Role)

    struct Folder
    {
        QUrl url;
        bool reference = false;
        friend bool operator==(const Folder &, const Folder &) = default;
    };

    explicit ScanFolderList(QObject *parent = nullptr);

    int count() const { return int(m_folders.size()); }
    const QList<Folder> &folders() const { return m_folders; }
    QList<QUrl> urls() const;
    ReferenceFolders references() const;
    QString scanButtonText() const;

    // Adds a local folder at the end; a folder already listed (by its path, trailing slashes
    // aside) or a URL that is no local path is not added. Returns whether it was added.
    Q_INVOKABLE bool add(const QUrl &folder);
    // Adds every URL of a drop (see add()); returns how many were added.
    Q_INVOKABLE int addAll(const QList<QUrl> &folders);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void setReference(int row, bool reference);
    Q_INVOKABLE void clear();
    // The folder of a row; empty for no row.
    Q_INVOKABLE QUrl urlAt(int row) const { return m_folders.value(row).url; }
    Q_INVOKABLE bool isReferenceAt(int row) const { return m_folders.value(row).reference; }
    // Reads the list from the settings again (tests and a second window).
    void load();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
    // Any change of the folders or their marks (after it was saved).
    void foldersChanged();

private:
    void save();
    static QUrl normalized(const QUrl &folder);

    QList<Folder> m_folders;
};
