#include "heifplugin.h"

#include "heifhandler.h"

#include <libheif/heif.h>

QImageIOPlugin::Capabilities HeifImagePlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    if (format == "heic" || format == "heif")
        return CanRead;
    // An empty format means "look at the content": that is how files without a known
    // extension, and readers that decide by content, reach us.
    if (!format.isEmpty() || !device || !device->isOpen() || !device->isReadable())
        return {};
    return HeifHandler::canRead(device) ? CanRead : Capabilities();
}

QImageIOHandler *HeifImagePlugin::create(QIODevice *device, const QByteArray &format) const
{
    static const bool initialised = [] {
        heif_init(nullptr); // reference counted; kept for the life of the program
        return true;
    }();
    Q_UNUSED(initialised);
    auto *handler = new HeifHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("heic") : format);
    return handler;
}
