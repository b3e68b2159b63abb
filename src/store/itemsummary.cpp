/*
 * Builds card texts for a file, from statx on its path's raw bytes, and for a library asset, from
 * the asset and its first photo resource. It also holds the date and size formatting that both
 * use. Every label is translated under the FileMetadata context.
 */
#include "itemsummary.h"

#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "photos/photolibrary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>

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
    static const QRegularExpression weekday(QStringLiteral("dddd[,.]?\\s*"));
    format.remove(weekday);
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    // trimmed() drops the space left by a weekday at the end: "d MMMM yyyy dddd" ends as "d MMM
    // yyyy".
    return format.trimmed();
}

} // namespace

QString fileSummary(const QUrl &url, const QLocale &locale)
{
    // The name's raw bytes: a name that is not valid UTF-8 cannot reach the file as a QString.
    const QByteArray raw = url.isLocalFile() ? localPathBytes(url) : url.path(QUrl::FullyDecoded).toUtf8();
    const QString path = QString::fromUtf8(raw);
    struct statx st = {};
    // This call follows symlinks and asks for birth time and size. An empty path skips it and
    // gives only the Path line.
    const bool target = !raw.isEmpty() && ::statx(AT_FDCWD, raw.constData(), 0, STATX_BTIME | STATX_SIZE, &st) == 0;
    // A dangling symlink is still there, with nothing to tell of its target.
    const bool link = !target && !raw.isEmpty() && ::statx(AT_FDCWD, raw.constData(), AT_SYMLINK_NOFOLLOW, 0, &st) == 0;
    if (!target && !link)
        return tr("Path: ") + path;

    // For "/a/b.jpg" the last slash is at 2, so the name is "b.jpg". A path without a slash gives
    // -1 + 1 = 0, the whole path.
    QString text = tr("Name: ") + QString::fromUtf8(raw.mid(raw.lastIndexOf('/') + 1)) + QLatin1Char('\n') + tr("Path: ") + path;
    // The Created line appears only for a followed target whose filesystem reported a birth time.
    if (target && (st.stx_mask & STATX_BTIME)) {
        // tv_sec 10 and tv_nsec 500000000 give 10500 ms; the sub-millisecond rest is dropped.
        const QDateTime created = QDateTime::fromMSecsSinceEpoch(qint64(st.stx_btime.tv_sec) * 1000 + st.stx_btime.tv_nsec / 1'000'000);
        text += QLatin1Char('\n') + tr("Created: ") + formatMetadataDate(created, locale);
    }
    // A dangling link shows size 0, since nothing about it was asked for.
    text += QLatin1Char('\n') + tr("Size: ") + formatMetadataSize(target ? qint64(st.stx_size) : 0, locale);
    return text;
}

QString assetSummary(const QUrl &url, const PhotoLibrary *library, const QLocale &locale)
{
    const std::optional<QString> identifier = photoAssetIdentifier(url);
    if (!identifier)
        return tr("Photo Asset");
    const QList<PhotoAsset> assets = library ? library->fetchAssets({*identifier}) : QList<PhotoAsset>();
    if (assets.isEmpty())
        return tr("Unknown Asset");
    const PhotoAsset &asset = assets.first();

    std::optional<PhotoAssetResource> photo;
    // The library is non-null here, since assets can only be non-empty with one. The first Photo
    // resource supplies the name.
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
    if (photo && photo->fileSize && *photo->fileSize >= 1)
        text += QLatin1Char('\n') + tr("Size: ") + formatMetadataSize(*photo->fileSize, locale);
    return text;
}

QString formatMetadataDate(const QDateTime &date, const QLocale &locale)
{
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), mediumDateFormat(locale)) + QLatin1Char(' ')
            + locale.toString(local.time(), QLocale::ShortFormat);
}

QString formatMetadataSize(qint64 bytes, const QLocale &locale)
{
    // This formats with one decimal in powers of 1000, so 1234567 bytes gives "1.2 MB".
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}
