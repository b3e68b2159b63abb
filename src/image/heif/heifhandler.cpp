#include "heifhandler.h"

#include "../imagedecoder.h"

#include <QImage>
#include <QVariant>

#include <libheif/heif.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// HEIF files from phones are a few megabytes; the decoder's file cap holds here too, for
// readers that reach us without going through it (thumbnails, QML).
constexpr qint64 maxFileBytes = ImageDecoder::maxFileBytes;
// Passed to libheif so a forged header cannot make it allocate a huge image; the decoder
// above applies its own pixel limit to the size reported here.
constexpr int maxSide = 65535;

bool isHevcBrand(const QByteArray &brand)
{
    static const std::array<const char *, 8> brands = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"};
    for (const char *b : brands) {
        if (brand == b)
            return true;
    }
    return false;
}

quint32 bigEndian32(const char *p)
{
    return (quint32(uchar(p[0])) << 24) | (quint32(uchar(p[1])) << 16) | (quint32(uchar(p[2])) << 8) | quint32(uchar(p[3]));
}

} // namespace

HeifHandler::HeifHandler() : m_context(nullptr, heif_context_free), m_primary(nullptr, heif_image_handle_release) { }

HeifHandler::~HeifHandler()
{
    m_primary.reset(); // the handle refers to the context
    m_context.reset();
}

bool HeifHandler::canRead(QIODevice *device)
{
    if (!device)
        return false;
    // The ftyp box: size, "ftyp", major brand, minor version, then compatible brands.
    // A general HEIF brand (mif1, msf1) only counts with an HEVC brand among the compatible
    // ones; that keeps AVIF, which shares the container, out.
    const QByteArray head = device->peek(256);
    if (head.size() < 16 || head.mid(4, 4) != "ftyp")
        return false;
    const QByteArray major = head.mid(8, 4);
    if (isHevcBrand(major))
        return true;
    if (major != "mif1" && major != "msf1")
        return false;
    const qsizetype boxSize = qMin<qsizetype>(bigEndian32(head.constData()), head.size());
    for (qsizetype at = 16; at + 4 <= boxSize; at += 4) {
        if (isHevcBrand(head.mid(at, 4)))
            return true;
    }
    return false;
}

bool HeifHandler::canRead() const
{
    if (m_state == State::Failed || !canRead(device()))
        return false;
    setFormat("heic");
    return true;
}

bool HeifHandler::parse()
{
    if (m_state != State::Unparsed)
        return m_state == State::Parsed;
    m_state = State::Failed;

    QIODevice *dev = device();
    if (!dev || !canRead(dev))
        return false;
    if (!dev->isSequential() && dev->size() - dev->pos() > maxFileBytes)
        return false;
    m_data = dev->read(maxFileBytes + 1);
    if (m_data.size() > maxFileBytes)
        return false;

    m_context.reset(heif_context_alloc());
    if (!m_context)
        return false;
    heif_context_set_maximum_image_size_limit(m_context.get(), maxSide);
    if (heif_context_read_from_memory_without_copy(m_context.get(), m_data.constData(), size_t(m_data.size()), nullptr).code
        != heif_error_Ok)
        return false;
    heif_image_handle *primary = nullptr;
    if (heif_context_get_primary_image_handle(m_context.get(), &primary).code != heif_error_Ok || !primary)
        return false;
    m_primary.reset(primary);
    m_size = QSize(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
    if (m_size.isEmpty())
        return false;
    m_state = State::Parsed;
    return true;
}

namespace {

// The mean of each block of factor × factor pixels of an interleaved RGB plane (the last
// columns and rows that make no whole block are left out).
QImage averagedBlocks(const uint8_t *plane, int stride, int width, int height, int factor)
{
    const int outWidth = width / factor;
    const int outHeight = height / factor;
    QImage out(outWidth, outHeight, QImage::Format_RGB888);
    if (out.isNull())
        return out;
    std::vector<quint32> sums(size_t(outWidth) * 3);
    const quint32 area = quint32(factor) * quint32(factor);
    for (int oy = 0; oy < outHeight; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < factor; ++dy) {
            const uint8_t *row = plane + qsizetype(oy * factor + dy) * stride;
            for (int ox = 0; ox < outWidth; ++ox) {
                const uint8_t *pixel = row + qsizetype(ox) * factor * 3;
                quint32 r = 0, g = 0, b = 0;
                for (int dx = 0; dx < factor; ++dx) {
                    r += pixel[dx * 3];
                    g += pixel[dx * 3 + 1];
                    b += pixel[dx * 3 + 2];
                }
                sums[size_t(ox) * 3] += r;
                sums[size_t(ox) * 3 + 1] += g;
                sums[size_t(ox) * 3 + 2] += b;
            }
        }
        uchar *line = out.scanLine(oy);
        for (size_t i = 0; i < sums.size(); ++i)
            line[i] = uchar((sums[i] + area / 2) / area);
    }
    return out;
}

} // namespace

bool HeifHandler::read(QImage *image)
{
    if (!parse())
        return false;

    // A phone's HEIC carries a thumbnail of a few hundred pixels; decoding it instead of the
    // full image is a hundred times faster when that is all the caller needs.
    heif_image_handle *source = m_primary.get();
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> thumbnail(nullptr, heif_image_handle_release);
    if (m_scaledSize.isValid() && !m_scaledSize.isEmpty()) {
        const int count = heif_image_handle_get_number_of_thumbnails(source);
        if (count > 0) {
            heif_item_id id = 0;
            heif_image_handle_get_list_of_thumbnail_IDs(source, &id, 1);
            heif_image_handle *handle = nullptr;
            if (heif_image_handle_get_thumbnail(source, id, &handle).code == heif_error_Ok && handle) {
                thumbnail.reset(handle);
                const QSize thumbSize(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
                // The thumbnail must be large enough and have the primary image's orientation.
                const bool sameShape = (thumbSize.width() >= thumbSize.height()) == (m_size.width() >= m_size.height());
                if (sameShape && thumbSize.width() >= m_scaledSize.width() && thumbSize.height() >= m_scaledSize.height())
                    source = handle;
            }
        }
    }

    const bool alpha = heif_image_handle_has_alpha_channel(source);
    heif_image *decoded = nullptr;
    if (heif_decode_image(source, &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
                .code
        != heif_error_Ok
        || !decoded)
        return false;
    std::unique_ptr<heif_image, void (*)(const heif_image *)> owner(decoded, heif_image_release);

    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0)
        return false;

    // Asked for a picture several times smaller (a print, a thumbnail), blocks of k × k pixels
    // are averaged straight from libheif's plane, the way a JPEG is decoded at a fraction of its
    // size: copying a 12-megapixel picture whole and converting it for scaling cost most of
    // the time of a HEIC, far more than decoding it. Smooth scaling takes the rest of the way.
    const int factor = m_scaledSize.isValid() && !m_scaledSize.isEmpty() && !alpha
            ? std::min(width / (2 * m_scaledSize.width()), height / (2 * m_scaledSize.height()))
            : 1;
    QImage result;
    if (factor >= 2) {
        result = averagedBlocks(plane, stride, width, height, factor);
    } else {
        result = QImage(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        if (result.isNull())
            return false;
        const qsizetype rowBytes = qsizetype(width) * (alpha ? 4 : 3);
        for (int y = 0; y < height; ++y)
            std::memcpy(result.scanLine(y), plane + qsizetype(y) * stride, size_t(rowBytes));
    }
    owner.reset();
    if (result.isNull())
        return false;

    // QImageReader expects a handler that supports ScaledSize to deliver exactly that size.
    if (m_scaledSize.isValid() && !m_scaledSize.isEmpty() && result.size() != m_scaledSize)
        result = result.scaled(m_scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    *image = result;
    return !image->isNull();
}

bool HeifHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ScaledSize;
}

QVariant HeifHandler::option(ImageOption option) const
{
    if (option == Size)
        return const_cast<HeifHandler *>(this)->parse() ? QVariant(m_size) : QVariant();
    if (option == ScaledSize)
        return m_scaledSize;
    return {};
}

void HeifHandler::setOption(ImageOption option, const QVariant &value)
{
    if (option == ScaledSize)
        m_scaledSize = value.toSize();
}
