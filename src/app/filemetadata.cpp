/*
 * Builds the multi-line summary text for an item. A file on disk gets its name, path, creation
 * time when the file system records one, and size. A photo-library asset gets its photo resource's
 * original file name, creation date, pixel dimensions and file size. Dates are shown in local time
 * in a medium style derived from the locale's long date format, and sizes in SI units with one
 * decimal.
 */
#include "filemetadata.h"

#include "model/photoasseturl.h"
#include "photos/photolibrary.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FileMetadata", text);
}

// Qt has a long and a short date style; the medium one is the long one without the weekday
// and with the month abbreviated ("dddd, MMMM d, yyyy" becomes "MMM d, yyyy").
QString mediumDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Compiled once. The whitespace after the weekday is removed with it, so the rest does not
    // start with a space; trimmed() catches a weekday that came last.
    static const QRegularExpression weekday(QStringLiteral("dddd[,.]?\\s*"));
    format.remove(weekday);
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return format.trimmed();
}

QString fileSummary(const QUrl &url, const QLocale &locale)
{
    const QString path = url.path(QUrl::FullyDecoded);
    const QFileInfo info(path);
    // An empty path, or one naming nothing, shows the path line alone; a symbolic link counts as
    // present even when its target is gone.
    if (path.isEmpty() || (!info.exists() && !info.isSymLink()))
        return tr("Path: ") + path;

    QString text = tr("Name: ") + url.fileName(QUrl::FullyDecoded) + QLatin1Char('\n') + tr("Path: ") + path;
    // An invalid birth time, where the file system keeps none, leaves the Created line out.
    const QDateTime created = info.birthTime();
    if (created.isValid())
        text += QLatin1Char('\n') + tr("Created: ") + formatMetadataDate(created, locale);
    text += QLatin1Char('\n') + tr("Size: ") + formatMetadataSize(info.size(), locale);
    return text;
}

QString assetSummary(const QUrl &url, const PhotoLibrary *library, const QLocale &locale)
{
    const std::optional<QString> identifier = photoAssetIdentifier(url);
    if (!identifier)
        return tr("Photo Asset");
    // Without a library, or when the identifier matches no asset, the text is "Unknown Asset".
    const QList<PhotoAsset> assets = library ? library->fetchAssets({*identifier}) : QList<PhotoAsset>();
    if (assets.isEmpty())
        return tr("Unknown Asset");
    const PhotoAsset &asset = assets.first();

    std::optional<PhotoAssetResource> photo;
    // The first resource of type Photo supplies the name and size; with none, the name reads
    // "Photo Asset" and no size line is shown.
    for (const PhotoAssetResource &resource : library->resources(asset)) {
        if (resource.type == PhotoAssetResource::Type::Photo) {
            photo = resource;
            break;
        }
    }
    QString text = tr("Name: ") + (photo ? photo->originalFilename : tr("Photo Asset"));
    if (asset.creationDate.isValid())
        text += QLatin1Char('\n') + tr("Created: ") + formatMetadataDate(asset.creationDate, locale);
    text += QLatin1Char('\n') + tr("Dimensions: ") + QString::number(asset.pixelWidth) + QStringLiteral(" x ")
            + QString::number(asset.pixelHeight);
    // A size that is unknown or zero is left out.
    if (photo && photo->fileSize && *photo->fileSize >= 1)
        text += QLatin1Char('\n') + tr("Size: ") + formatMetadataSize(*photo->fileSize, locale);
    return text;
}

} // namespace

QString formatMetadataDate(const QDateTime &date, const QLocale &locale)
{
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), mediumDateFormat(locale)) + QLatin1Char(' ')
            + locale.toString(local.time(), QLocale::ShortFormat);
}

QString formatMetadataSize(qint64 bytes, const QLocale &locale)
{
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString fileMetadataSummary(const QUrl &url, const PhotoLibrary *library, const QLocale &locale)
{
    return isPhotoAssetURL(url) ? assetSummary(url, library, locale) : fileSummary(url, locale);
}
