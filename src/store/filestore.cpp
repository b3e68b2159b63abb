#include "filestore.h"

#include "itemsummary.h"

#include "image/imagedecoder.h"
#include "image/imageformat.h"
#include "image/photometadata.h"
#include "model/localpath.h"

#include <QFile>
#include <QImageReader>

#include <cmath>

namespace {

// A file URL's path as the raw bytes of the name on disk; a URL without a scheme names a path
// as well.
QByteArray pathOf(const QUrl &url)
{
    return url.isLocalFile() ? localPathBytes(url) : QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

} // namespace

KeeperFacts FileStore::facts(const QUrl &url, KeeperRead read) const
{
    return readKeeperFacts(url, nullptr, read);
}

ItemStore::Details FileStore::details(const QUrl &url) const
{
    Details details;
    details.facts = readKeeperFacts(url, nullptr, KeeperRead::Headers);
    QFile file; // by the name's raw bytes, which need not be UTF-8
    if (!ImageDecoder::openLocalFile(file, pathOf(url)))
        return details;
    details.format = ImageFormat::displayName(ImageFormat::sniff(&file));
    const PhotoMetadata metadata = PhotoMetadata::fromFile(file);
    if (metadata.taken.isValid())
        details.facts.taken = metadata.taken;
    details.camera = metadata.camera;
    return details;
}

QString FileStore::name(const QUrl &url) const
{
    return url.fileName();
}

QString FileStore::summary(const QUrl &url, const QLocale &locale) const
{
    return fileSummary(url, locale);
}

void FileStore::picture(const QUrl &url, QSize box, PictureQuality quality, PictureHandler handler) const
{
    if (quality == PictureQuality::Quick) {
        handler({}, QStringLiteral("A file has no quick picture"));
        return;
    }
    QString error;
    const QImage image = decodeCovering(pathOf(url), box, &error);
    handler(image, error);
}

ItemStore::PreviewFile FileStore::previewFile(const QUrl &url, const QString &directory) const
{
    Q_UNUSED(directory);
    return {url, false, QString()};
}

FileDeleter::DeletionResult FileStore::trash(const QList<QUrl> &urls) const
{
    return FileDeleter::trashFiles(urls);
}

void FileStore::restore(const QUrl &trashed, const QUrl &original) const
{
    FileDeleter::restoreFile(trashed, original);
}

QImage FileStore::decodeCovering(const QByteArray &path, QSize box, QString *error)
{
    QFile file; // by the name's raw bytes, which need not be UTF-8
    if (!ImageDecoder::openLocalFile(file, path)) {
        if (error)
            *error = QStringLiteral("Unable to load");
        return {};
    }
    // The shared decoder fits an image inside a size; a picture that covers a box needs the
    // size to fit into worked out from the picture's own proportions, read from the header.
    QSize fit = box;
    QImageReader header(&file, ImageFormat::readerName(ImageFormat::sniff(&file)));
    header.setAutoDetectImageFormat(false);
    QSize shown = header.size();
    if (shown.isValid() && box.isValid() && !box.isEmpty()) {
        if (header.transformation() & QImageIOHandler::TransformationRotate90)
            shown.transpose();
        const double scale = std::min(1.0, std::max(double(box.width()) / shown.width(), double(box.height()) / shown.height()));
        fit = QSize(std::max(1, int(std::ceil(shown.width() * scale))), std::max(1, int(std::ceil(shown.height() * scale))));
    }
    file.seek(0);
    const QImage image = ImageDecoder::decode(&file, fit);
    if (image.isNull() && error)
        *error = QStringLiteral("Unable to load");
    return image;
}
