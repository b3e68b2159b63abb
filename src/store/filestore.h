#pragma once

#include "itemstore.h"

#include <QByteArray>

// Files in folders: read by the raw bytes of their names, trashed to the freedesktop Trash.
class FileStore : public ItemStore
{
public:
    bool itemsAreFiles() const override { return true; }
    bool hasQuickPicture() const override { return false; }

    KeeperFacts facts(const QUrl &url, KeeperRead read = KeeperRead::Headers) const override;
    Details details(const QUrl &url) const override;
    QString name(const QUrl &url) const override;
    QString summary(const QUrl &url, const QLocale &locale) const override;
    void picture(const QUrl &url, QSize box, PictureQuality quality, PictureHandler handler) const override;
    PreviewFile previewFile(const QUrl &url, const QString &directory) const override;
    FileDeleter::DeletionResult trash(const QList<QUrl> &urls) const override;
    void restore(const QUrl &trashed, const QUrl &original) const override;

    // Decodes the image file at `path` (raw bytes) so that it covers `box`, never larger than
    // the file itself, with its EXIF orientation applied. A null image and the reason when the
    // file cannot be read as an image.
    static QImage decodeCovering(const QByteArray &path, QSize box, QString *error = nullptr);
};
