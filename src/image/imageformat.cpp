/*
 * Sniffs an image's format from its first bytes and checks, without decoding it, that the file's
 * structure reaches its end. sniff() peeks magic numbers and hands HEIF detection to
 * HeifHandler::canRead. isComplete() wraps the device in a Bytes window that starts at the current
 * position, passes it to the walker for the sniffed kind, and seeks back afterwards. Each walker
 * reads offsets through Bytes::at, which refuses any range outside the file, so lengths and
 * offsets taken from the file cannot reach past its end.
 */
#include "imageformat.h"

#include "heif/heifhandler.h"

#include <QIODevice>
#include <QScopeGuard>

#include <optional>
#include <vector>

namespace {

// Random access to a file through a small window, so that walking thousands of small blocks
// (a GIF's sub-blocks, a PNG's chunks) costs one read per window, not one per block.
class Bytes
{
public:
    // Offsets are relative to m_start, the position at construction; m_size is the count of bytes
    // from there to the end, clamped at zero.
    explicit Bytes(QIODevice *device) : m_device(device), m_start(device->pos()), m_size(qMax<qint64>(0, device->size() - m_start)) { }

    qint64 size() const { return m_size; }

    // The `length` bytes at `offset`, or nothing when they are not all inside the file.
    std::optional<QByteArray> at(qint64 offset, qint64 length)
    {
        // Comparing offset against m_size - length, after length <= m_size holds, avoids the
        // overflow that offset + length could cause.
        if (offset < 0 || length < 0 || length > m_size || offset > m_size - length)
            return std::nullopt;
        // A range already inside the window needs no seek. Otherwise the window is refilled from
        // offset with windowSize bytes, or with length bytes when that is larger.
        if (offset < m_windowStart || offset + length > m_windowStart + m_window.size()) {
            if (!m_device->seek(m_start + offset))
                return std::nullopt;
            m_windowStart = offset;
            m_window = m_device->read(qMax<qint64>(length, windowSize));
            // A device that delivers fewer bytes than its size claimed makes the range
            // unavailable.
            if (m_window.size() < length)
                return std::nullopt;
        }
        return m_window.mid(offset - m_windowStart, length);
    }

    std::optional<uint> byte(qint64 offset)
    {
        const auto b = at(offset, 1);
        return b ? std::optional<uint>(uchar(b->at(0))) : std::nullopt;
    }

private:
    static constexpr qint64 windowSize = 64 * 1024;
    QIODevice *m_device;
    qint64 m_start;
    qint64 m_size;
    qint64 m_windowStart = 0;
    QByteArray m_window;
};

// Example: bytes 00 00 01 00 read with width 4 give 256. Callers pass width of at most 8 and make
// sure the bytes exist.
quint64 bigEndian(const QByteArray &b, qsizetype at, int width)
{
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | uchar(b.at(at + i));
    return v;
}

quint64 littleEndian(const QByteArray &b, qsizetype at, int width)
{
    quint64 v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | uchar(b.at(at + i));
    return v;
}

// Whether [offset, offset + length) lies inside a file of `size` bytes, without overflow.
bool inside(quint64 offset, quint64 length, qint64 size)
{
    // Offset is checked first so that size - offset cannot wrap. For example, size 100, offset 90
    // and length 20 fails because 20 > 10.
    return offset <= quint64(size) && length <= quint64(size) - offset;
}

// A JPEG normally ends with its end-of-image marker, which one look at the tail confirms
// without reading the picture. Otherwise something follows the picture (a motion photo's
// video) or the file was cut: walk the header segments to the first scan and look for the
// marker there. Inside entropy-coded data a 0xFF byte is always followed by 0x00 or a restart
// marker, so the first FF D9 after the start of scan is the real end. That walk stops at the
// end of the picture, so it reads no more than decoding does.
bool jpegComplete(Bytes &bytes)
{
    // For a file under two bytes the offset is negative, and at() refuses it.
    const auto tail = bytes.at(bytes.size() - 2, 2);
    if (!tail)
        return false;
    if (uchar(tail->at(0)) == 0xff && uchar(tail->at(1)) == 0xd9)
        return true;

    // The walk starts after the FF D8 start-of-image marker.
    qint64 at = 2;
    for (;;) {
        auto marker = bytes.byte(at++);
        if (!marker || *marker != 0xff)
            return false;
        // Any run of FF fill bytes may come before a marker code.
        do {
            marker = bytes.byte(at++);
            if (!marker)
                return false;
        } while (*marker == 0xff);
        if (*marker == 0xda)
            break;
        if (*marker == 0xd9 || *marker == 0x00)
            return false;
        // TEM (01) and RST0–RST7 have no length field.
        if (*marker == 0x01 || (*marker >= 0xd0 && *marker <= 0xd7))
            continue;
        // The length field counts its own two bytes but not the marker. For example, 0x0010 read
        // at offset 4 moves the walk to 20.
        const auto length = bytes.at(at, 2);
        if (!length || bigEndian(*length, 0, 2) < 2)
            return false;
        at += qint64(bigEndian(*length, 0, 2));
    }
    // afterFF carries over between chunks, so an FF at the end of one chunk and a D9 at the start
    // of the next are still found.
    bool afterFF = false;
    for (;;) {
        const auto chunk = bytes.at(at, qMin<qint64>(256 * 1024, bytes.size() - at));
        // Reaching the end of the file gives an empty chunk, which means the marker was never
        // found.
        if (!chunk || chunk->isEmpty())
            return false;
        for (char c : *chunk) {
            if (afterFF && uchar(c) == 0xd9)
                return true;
            afterFF = uchar(c) == 0xff;
        }
        at += chunk->size();
    }
}

bool pngComplete(Bytes &bytes)
{
    // Chunks follow the 8-byte signature. Each holds a 4-byte length, a 4-byte type, the data and
    // a 4-byte CRC, which is why it takes 12 + length bytes.
    for (qint64 at = 8;;) {
        const auto header = bytes.at(at, 8);
        if (!header)
            return false;
        const quint64 length = bigEndian(*header, 0, 4);
        if (length > 0x7fffffff || !inside(quint64(at), 12 + length, bytes.size()))
            return false;
        if (at == 8 && header->mid(4, 4) != "IHDR")
            return false;
        // The walk stops at IEND; anything after it is not examined.
        if (header->mid(4, 4) == "IEND")
            return true;
        at += qint64(12 + length);
    }
}

// Skips a chain of GIF sub-blocks starting at `at`; the offset after its terminator.
std::optional<qint64> skipSubBlocks(Bytes &bytes, qint64 at)
{
    // Each sub-block is a length byte followed by that many bytes; a zero length byte ends the
    // chain.
    for (;;) {
        const auto length = bytes.byte(at);
        if (!length)
            return std::nullopt;
        at += 1 + qint64(*length);
        if (*length == 0)
            return at;
    }
}

// A GIF without its trailer cannot be told from one cut at a block boundary, so the trailer
// must be reached, after at least one picture.
bool gifComplete(Bytes &bytes)
{
    const auto screen = bytes.at(6, 7);
    if (!screen)
        return false;
    const uint flags = uchar(screen->at(4));
    // When bit 0x80 is set, a global colour table of 3 × 2^(n+1) bytes follows the 13-byte header.
    // For example, flags 0xF7 give 768 bytes, so the first block starts at 781.
    qint64 at = 13 + ((flags & 0x80) ? 3 * (qint64(2) << (flags & 7)) : 0);
    bool picture = false;
    for (;;) {
        const auto introducer = bytes.byte(at);
        if (!introducer)
            return false;
        if (*introducer == 0x3b)
            return picture;
        std::optional<qint64> next;
        if (*introducer == 0x21) {
            // An extension is an introducer byte and a label byte, so its sub-blocks start two
            // bytes on.
            next = skipSubBlocks(bytes, at + 2);
        } else if (*introducer == 0x2c) {
            const auto descriptor = bytes.at(at, 10);
            if (!descriptor)
                return false;
            const uint local = uchar(descriptor->at(9));
            // The image descriptor is 10 bytes, then an optional local colour table, then one byte
            // before the data sub-blocks.
            const qint64 data = at + 10 + ((local & 0x80) ? 3 * (qint64(2) << (local & 7)) : 0) + 1; // + LZW code size
            next = skipSubBlocks(bytes, data);
            picture = true;
        }
        // An unrecognised introducer leaves next empty, so the file is refused.
        if (!next)
            return false;
        at = *next;
    }
}

bool bmpComplete(Bytes &bytes)
{
    // Under 54 bytes only the 14-byte file header and a 12-byte core header can fit, so just 26
    // bytes are asked for.
    const auto header = bytes.at(0, 54 > bytes.size() ? 26 : 54);
    if (!header)
        return false;
    const quint64 pixelsAt = littleEndian(*header, 10, 4);
    const quint64 infoSize = littleEndian(*header, 14, 4);
    qint64 width = 0, height = 0;
    quint64 depth = 0, compression = 0, imageSize = 0;
    // A 12-byte header has 16-bit dimensions. A header of 40 bytes or more has signed 32-bit ones,
    // where a negative height means the rows are stored top-down.
    if (infoSize == 12) {
        width = qint64(littleEndian(*header, 18, 2));
        height = qint64(littleEndian(*header, 20, 2));
        depth = littleEndian(*header, 24, 2);
    } else if (infoSize >= 40 && header->size() >= 54) {
        width = qint32(littleEndian(*header, 18, 4));
        height = qint32(littleEndian(*header, 22, 4));
        depth = littleEndian(*header, 28, 2);
        compression = littleEndian(*header, 30, 4);
        imageSize = littleEndian(*header, 34, 4);
    } else {
        return false;
    }
    // Pixel data must start after the file header and the info header.
    if (width <= 0 || height == 0 || depth == 0 || depth > 32 || pixelsAt < 14 + infoSize)
        return false;
    quint64 pixelBytes = 0;
    switch (compression) {
    case 0: // uncompressed
    case 3: // bit fields
    case 6: // bit fields with alpha
        // Rows are padded to 32 bits. For example, width 3 at depth 24 gives (72 + 31) / 32 × 4 =
        // 12 bytes a row, times |height|.
        pixelBytes = (quint64(width) * depth + 31) / 32 * 4 * quint64(qAbs(height));
        break;
    case 1: // run-length encoded, 8 or 4 bits
    case 2:
        // The size of run-length data is known only from imageSize.
        if (imageSize == 0)
            return false;
        pixelBytes = imageSize;
        break;
    default:
        return false;
    }
    return inside(pixelsAt, pixelBytes, bytes.size());
}

// The values of one TIFF directory entry (SHORT, LONG or LONG8), wherever they are stored.
std::optional<std::vector<quint64>> tiffValues(Bytes &bytes, const QByteArray &entry, bool little, bool big)
{
    // An entry holds a 2-byte tag, a 2-byte type, a count and a value field. The count and value
    // field are 4 bytes each in classic TIFF and 8 bytes each in BigTIFF.
    auto number = [little](const QByteArray &b, qsizetype at, int width) {
        return little ? littleEndian(b, at, width) : bigEndian(b, at, width);
    };
    const int countWidth = big ? 8 : 4;
    const int inlineWidth = big ? 8 : 4;
    const quint64 type = number(entry, 2, 2);
    const quint64 count = number(entry, 4, countWidth);
    // Type 3 is SHORT, 4 is LONG and 16 is LONG8; any other type is refused.
    const int width = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
    // Bounding count by size / width keeps count × width from overflowing and refuses arrays
    // longer than the file.
    if (width == 0 || count == 0 || count > quint64(bytes.size()) / quint64(width))
        return std::nullopt;
    const qint64 total = qint64(count) * width;
    QByteArray values;
    // Values that fit in the value field are stored in the entry itself; otherwise that field
    // holds their offset.
    if (total <= inlineWidth) {
        values = entry.mid(4 + countWidth, total);
    } else {
        const auto stored = bytes.at(qint64(number(entry, 4 + countWidth, inlineWidth)), total);
        if (!stored)
            return std::nullopt;
        values = *stored;
    }
    std::vector<quint64> result;
    result.reserve(count);
    for (qint64 at = 0; at < total; at += width)
        result.push_back(number(values, at, width));
    return result;
}

bool tiffComplete(Bytes &bytes)
{
    // A BigTIFF header is 16 bytes. A file shorter than that is read for the 8-byte classic header
    // only.
    const auto header = bytes.at(0, 16 > bytes.size() ? 8 : 16);
    if (!header)
        return false;
    const bool little = header->startsWith("II");
    auto number = [little](const QByteArray &b, qsizetype at, int width) {
        return little ? littleEndian(b, at, width) : bigEndian(b, at, width);
    };
    // Version 43 marks BigTIFF, which uses 8-byte offsets and counts and 20-byte entries.
    const bool big = number(*header, 2, 2) == 43;
    if (big && header->size() < 16)
        return false;
    // Only the first directory is checked.
    const qint64 directory = qint64(big ? number(*header, 8, 8) : number(*header, 4, 4));
    const int countWidth = big ? 8 : 2;
    const int entryWidth = big ? 20 : 12;
    const auto countBytes = bytes.at(directory, countWidth);
    if (!countBytes)
        return false;
    const quint64 entries = number(*countBytes, 0, countWidth);
    // Bounding the entry count by the file size keeps entries × entryWidth from overflowing.
    if (entries == 0 || entries > quint64(bytes.size()) / quint64(entryWidth))
        return false;
    const auto table = bytes.at(directory + countWidth, qint64(entries) * entryWidth);
    if (!table)
        return false;

    std::vector<quint64> offsets, counts;
    for (quint64 i = 0; i < entries; ++i) {
        const QByteArray entry = table->mid(qsizetype(i) * entryWidth, entryWidth);
        const quint64 tag = number(entry, 0, 2);
        // Tags 273/324 are strip/tile offsets and 279/325 their byte counts; a later matching
        // entry replaces the values of an earlier one.
        const bool isOffsets = tag == 273 || tag == 324; // strips or tiles
        const bool isCounts = tag == 279 || tag == 325;
        if (!isOffsets && !isCounts)
            continue;
        const auto values = tiffValues(bytes, entry, little, big);
        if (!values)
            return false;
        (isOffsets ? offsets : counts) = *values;
    }
    // Every strip or tile needs a byte count, and each one must lie inside the file.
    if (offsets.empty() || counts.size() != offsets.size())
        return false;
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (!inside(offsets[i], counts[i], bytes.size()))
            return false;
    }
    return true;
}

bool webpComplete(Bytes &bytes)
{
    const auto header = bytes.at(0, 12);
    if (!header)
        return false;
    // The RIFF size counts the bytes after the 8-byte RIFF header; bytes past that end are not
    // examined.
    const quint64 end = 8 + littleEndian(*header, 4, 4);
    if (end > quint64(bytes.size()))
        return false;
    bool picture = false;
    for (quint64 at = 12; at < end;) {
        const auto chunk = bytes.at(qint64(at), 8);
        if (!chunk)
            return false;
        const quint64 length = littleEndian(*chunk, 4, 4);
        if (at + 8 + length > end)
            return false;
        const QByteArray type = chunk->left(4);
        // A VP8 or VP8L still image or an ANMF animation frame counts as a picture.
        picture = picture || type == "VP8 " || type == "VP8L" || type == "ANMF";
        // Chunks with an odd length carry one padding byte.
        at += 8 + length + (length & 1);
    }
    return picture;
}

bool heifComplete(Bytes &bytes)
{
    for (qint64 at = 0; at < bytes.size();) {
        const auto box = bytes.at(at, 8);
        if (!box)
            return false;
        quint64 length = bigEndian(*box, 0, 4);
        // A size of 1 means a 64-bit size follows the box header; a size of 0 means the box runs
        // to the end of the file.
        if (length == 1) {
            const auto large = bytes.at(at + 8, 8);
            if (!large)
                return false;
            length = bigEndian(*large, 0, 8);
        } else if (length == 0) {
            length = quint64(bytes.size() - at); // to the end of the file
        }
        // A length under 8 is smaller than the box header itself and is refused.
        if (length < 8 || !inside(quint64(at), length, bytes.size()))
            return false;
        at += qint64(length);
    }
    // Only the top-level box boundaries are checked, not their content.
    return true;
}

} // namespace

namespace ImageFormat {

Kind sniff(QIODevice *device)
{
    if (!device)
        return Kind::Unknown;
    const QByteArray head = device->peek(16);
    if (head.startsWith("\xff\xd8\xff"))
        return Kind::Jpeg;
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return Kind::Png;
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return Kind::Gif;
    // "BM" counts only when at least 16 bytes are available.
    if (head.startsWith("BM") && head.size() >= 16)
        return Kind::Bmp;
    // "II" or "MM" give the byte order, followed by 42 for classic TIFF or 43 for BigTIFF.
    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4))
        || head.startsWith(QByteArray("II+\0", 4)) || head.startsWith(QByteArray("MM\0+", 4)))
        return Kind::Tiff;
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return Kind::Webp;
    // Tested last. It accepts HEVC brands and turns away AVIF, which uses the same container.
    if (HeifHandler::canRead(device))
        return Kind::Heif;
    return Kind::Unknown;
}

QByteArray readerName(Kind kind)
{
    switch (kind) {
    case Kind::Jpeg: return "jpeg";
    case Kind::Png: return "png";
    case Kind::Gif: return "gif";
    case Kind::Bmp: return "bmp";
    case Kind::Tiff: return "tiff";
    case Kind::Webp: return "webp";
    case Kind::Heif: return "heic";
    case Kind::Unknown: break;
    }
    return {};
}

QString displayName(Kind kind)
{
    switch (kind) {
    case Kind::Jpeg: return QStringLiteral("JPEG");
    case Kind::Png: return QStringLiteral("PNG");
    case Kind::Gif: return QStringLiteral("GIF");
    case Kind::Bmp: return QStringLiteral("BMP");
    case Kind::Tiff: return QStringLiteral("TIFF");
    case Kind::Webp: return QStringLiteral("WebP");
    case Kind::Heif: return QStringLiteral("HEIF");
    case Kind::Unknown: break;
    }
    return {};
}

bool isComplete(Kind kind, QIODevice *device)
{
    // The walkers seek, which a sequential device cannot do.
    if (!device || device->isSequential())
        return false;
    const qint64 start = device->pos();
    // The position is restored on every return, so the reader that comes next starts at the first
    // byte of the image.
    const auto restore = qScopeGuard([device, start] { device->seek(start); });
    Bytes bytes(device);
    switch (kind) {
    case Kind::Jpeg: return jpegComplete(bytes);
    case Kind::Png: return pngComplete(bytes);
    case Kind::Gif: return gifComplete(bytes);
    case Kind::Bmp: return bmpComplete(bytes);
    case Kind::Tiff: return tiffComplete(bytes);
    case Kind::Webp: return webpComplete(bytes);
    case Kind::Heif: return heifComplete(bytes);
    case Kind::Unknown: break;
    }
    return false;
}

} // namespace ImageFormat
