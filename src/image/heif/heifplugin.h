#pragma once

#include <QImageIOPlugin>

// Reads HEIC/HEIF images through libheif. Linked statically into the engine, so every image
// path of the program (scanner, thumbnails, preview) reads HEIC like any other format.
class HeifImagePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "heif.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};
