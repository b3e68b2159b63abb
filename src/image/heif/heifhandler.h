#pragma once

#include <QImageIOHandler>
#include <QSize>

#include <memory>

struct heif_context;
struct heif_image_handle;

// One HEIF file read through libheif. The file is parsed once, on the first question about
// it; read() decodes the primary image, or its embedded thumbnail when a scaled size was asked
// for and the thumbnail is at least that large. libheif applies the file's rotation and
// mirroring itself, so no transformation is reported to the reader.
class HeifHandler : public QImageIOHandler
{
public:
    HeifHandler();
    ~HeifHandler() override;

    // Whether the bytes at the device's current position begin a HEIC/HEIF file (not AVIF).
    static bool canRead(QIODevice *device);

    bool canRead() const override;
    bool read(QImage *image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;

private:
    bool parse();

    enum class State { Unparsed, Parsed, Failed };
    State m_state = State::Unparsed;
    QByteArray m_data; // libheif reads from it without a copy, so it lives as long as the context
    std::unique_ptr<heif_context, void (*)(heif_context *)> m_context;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> m_primary;
    QSize m_size;
    QSize m_scaledSize;
};
