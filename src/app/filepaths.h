#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Paths as the screens show them. Two copies of a photo are told apart by their folders, and
// what tells them apart is nearly always at the end, next to the file name: so a path too
// long for its place loses whole folders from its start ("…/2023/Trip/IMG_0001.jpg").
class FilePaths : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit FilePaths(QObject *parent = nullptr) : QObject(parent) { }
    static FilePaths *create(QQmlEngine *, QJSEngine *) { return new FilePaths; }

    // `path` shortened from its start to fit `width` in `metrics`: whole folders give way
    // first ("…/Trip/IMG_0001.jpg"); when the file name alone does not fit, its own start goes.
    static QString elideStart(const QString &path, const QFontMetricsF &metrics, qreal width);
    Q_INVOKABLE QString elide(const QString &path, const QFont &font, qreal width) const;

    // The path of a file URL as text (a name that is not UTF-8 shows its bytes as replacement
    // characters); a library photo has no path of its own and gives an empty text.
    Q_INVOKABLE static QString displayPath(const QUrl &url);
    // The folder holding a file URL's file, as text; empty for a library photo.
    Q_INVOKABLE static QString folderText(const QUrl &url);
};
