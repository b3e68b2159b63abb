#include "imageinspector.h"

#include "imagedecoder.h"
#include "imageformat.h"

#include <QIODevice>
#include <QImageReader>
#include <QScopeGuard>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// Stray bytes before a marker up to this many are padding some writers leave behind; a range
// of the file lost or overwritten leaves thousands.
constexpr long paddingBytes = 16;

// libjpeg reads the device through this source, a block at a time. At the end of the file it
// is given an end-of-image marker, as libjpeg's own sources do, and warns.
struct DeviceSource
{
    jpeg_source_mgr manager{};
    QIODevice *device = nullptr;
    std::vector<JOCTET> buffer = std::vector<JOCTET>(64 * 1024);
};

void initSource(j_decompress_ptr) { }

boolean fillInputBuffer(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<DeviceSource *>(info->src);
    const qint64 n = source->device->read(reinterpret_cast<char *>(source->buffer.data()), qint64(source->buffer.size()));
    if (n <= 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xff;
        source->buffer[1] = JPEG_EOI;
        source->manager.bytes_in_buffer = 2;
    } else {
        source->manager.bytes_in_buffer = size_t(n);
    }
    source->manager.next_input_byte = source->buffer.data();
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count)
{
    auto *source = reinterpret_cast<DeviceSource *>(info->src);
    while (count > long(source->manager.bytes_in_buffer)) {
        count -= long(source->manager.bytes_in_buffer);
        fillInputBuffer(info);
    }
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= size_t(count);
}

void termSource(j_decompress_ptr) { }

// The error manager: warnings that say the data is corrupt are kept (the first one's text);
// an error ends the decode through the jump.
struct Errors
{
    jpeg_error_mgr manager{};
    std::jmp_buf jump;
    QString damage;
};

QString messageText(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    return QString::fromLatin1(text);
}

void emitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // trace messages
    auto *errors = reinterpret_cast<Errors *>(info->err);
    const int code = info->err->msg_code;
    switch (code) {
    case JWRN_EXTRANEOUS_DATA:
        if (info->err->msg_parm.i[0] < paddingBytes)
            return;
        break;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
        break;
    default:
        return; // unknown JFIF revisions, odd colour transforms and the like: the data is whole
    }
    if (errors->damage.isEmpty())
        errors->damage = messageText(info);
}

[[noreturn]] void errorExit(j_common_ptr info)
{
    auto *errors = reinterpret_cast<Errors *>(info->err);
    if (errors->damage.isEmpty())
        errors->damage = messageText(info);
    std::longjmp(errors->jump, 1);
}

ImageInspector::Inspection inspectJpeg(QIODevice *device)
{
    ImageInspector::Inspection result;
    // Everything libjpeg needs lives outside the jump's reach, so nothing is skipped by it but
    // the decode itself; the scope guard frees libjpeg's memory on both ways out.
    Errors errors;
    DeviceSource source;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.emit_message = emitMessage;
    errors.manager.error_exit = errorExit;
    jpeg_create_decompress(&info);
    const auto destroy = qScopeGuard([&info] { jpeg_destroy_decompress(&info); });
    source.device = device;
    source.manager.init_source = initSource;
    source.manager.fill_input_buffer = fillInputBuffer;
    source.manager.skip_input_data = skipInputData;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = termSource;
    info.src = &source.manager;

    // Only objects whose address libjpeg holds change between the jump's start and its end, so
    // their values are the ones last written when a jump lands here.
    std::vector<JSAMPLE> row;
    if (setjmp(errors.jump) == 0) {
        jpeg_read_header(&info, TRUE);
        if (qint64(info.image_width) * qint64(info.image_height) > ImageDecoder::maxPixels)
            return {QSize(int(info.image_width), int(info.image_height)), QString()};
        info.scale_num = 1;
        info.scale_denom = 8;
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&info);
        row.resize(size_t(info.output_width) * size_t(info.output_components));
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[] = {row.data()};
            jpeg_read_scanlines(&info, rows, 1);
        }
        // Reads on to the end-of-image marker: bytes lost near the end show only here.
        jpeg_finish_decompress(&info);
    }
    if (info.image_width > 0 && info.image_height > 0)
        result.size = QSize(int(info.image_width), int(info.image_height));
    result.damage = errors.damage;
    return result;
}

} // namespace

namespace ImageInspector {

Inspection inspect(QIODevice *device)
{
    ImageDecoder::registerFormats(); // the HEIC reader
    if (!device || !device->isOpen() || !device->isReadable() || device->isSequential())
        return {};
    const qint64 start = device->pos();
    const auto restore = qScopeGuard([device, start] { device->seek(start); });
    const qint64 length = device->size() - start;
    if (length <= 0 || length > ImageDecoder::maxFileBytes)
        return {};
    const ImageFormat::Kind kind = ImageFormat::sniff(device);
    if (kind == ImageFormat::Kind::Unknown)
        return {};

    Inspection result;
    if (!ImageFormat::isComplete(kind, device)) {
        QImageReader reader(device, ImageFormat::readerName(kind));
        reader.setAutoDetectImageFormat(false);
        result.size = reader.size();
        result.damage = QStringLiteral("the file is cut short");
        return result;
    }
    if (kind == ImageFormat::Kind::Jpeg)
        return inspectJpeg(device);

    QImageReader reader(device, ImageFormat::readerName(kind));
    reader.setAutoDetectImageFormat(false);
    result.size = reader.size();
    if (kind != ImageFormat::Kind::Heif)
        return result;
    if (result.size.isValid() && qint64(result.size.width()) * result.size.height() > ImageDecoder::maxPixels)
        return {};
    const QImage image = reader.read();
    if (image.isNull()) {
        result.damage = QStringLiteral("the picture cannot be decoded: ") + reader.errorString();
        return result;
    }
    result.size = image.size();
    return result;
}

} // namespace ImageInspector
