/*
 * Turns URLs into path text for the screens and shortens paths from their start to a pixel width.
 * elideStart cuts at each slash in turn, prefixing an ellipsis. Only when even the last cut, the
 * file name alone, is too wide does it fall back to Qt's own left elision.
 */
#include "filepaths.h"

#include "model/localpath.h"
#include "model/photoasseturl.h"

QString FilePaths::elideStart(const QString &path, const QFontMetricsF &metrics, qreal width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const QString ellipsis = QStringLiteral("\u2026");
    // Drop folders from the start, one at a time, until what is left fits.
    qsizetype cut = path.indexOf(QLatin1Char('/'), path.startsWith(QLatin1Char('/')) ? 1 : 0);
    while (cut >= 0) {
        const QString rest = ellipsis + path.mid(cut);
        if (metrics.horizontalAdvance(rest) <= width)
            return rest;
        const qsizetype next = path.indexOf(QLatin1Char('/'), cut + 1);
        if (next < 0)
            break;
        cut = next;
    }
    return metrics.elidedText(path, Qt::ElideLeft, width);
}

QString FilePaths::elide(const QString &path, const QFont &font, qreal width) const
{
    return elideStart(path, QFontMetricsF(font), width);
}

QString FilePaths::displayPath(const QUrl &url)
{
    if (isPhotoAssetURL(url) || !url.isLocalFile())
        return {};
    return QString::fromUtf8(localPathBytes(url));
}

QString FilePaths::folderText(const QUrl &url)
{
    const QString path = displayPath(url);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A library photo or non-file URL gives an empty path, hence no slash and an empty folder.
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}
