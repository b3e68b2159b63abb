#include "exifdate.h"

#include <QIODevice>

#include <QtEndian>

namespace ExifDate {

namespace {

class TiffReader
{
public:
    explicit TiffReader(const QByteArray &data) : m_data(data), m_little(data.startsWith("II")) {}

    bool valid() const
    {
        return m_data.size() >= 8 && (m_data.startsWith(QByteArray("II*\0", 4)) || m_data.startsWith(QByteArray("MM\0*", 4)));
    }
    quint32 u32(qint64 at, bool *ok) const
    {
        if (at < 0 || at + 4 > m_data.size()) {
            *ok = false;
            return 0;
        }
        const auto *p = reinterpret_cast<const uchar *>(m_data.constData() + at);
        return m_little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    }
    quint16 u16(qint64 at, bool *ok) const
    {
        if (at < 0 || at + 2 > m_data.size()) {
            *ok = false;
            return 0;
        }
        const auto *p = reinterpret_cast<const uchar *>(m_data.constData() + at);
        return m_little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    }

    // The value of `tag` in the directory at `offset`: for an ASCII tag the text, for a LONG
    // the number as text. Empty when absent or out of bounds.
    QByteArray entry(qint64 offset, quint16 tag) const
    {
        bool ok = true;
        const quint16 count = u16(offset, &ok);
        if (!ok || count > 1000)
            return {};
        for (quint16 i = 0; i < count; ++i) {
            const qint64 at = offset + 2 + qint64(i) * 12;
            if (u16(at, &ok) != tag || !ok)
                continue;
            const quint16 type = u16(at + 2, &ok);
            const quint32 n = u32(at + 4, &ok);
            if (!ok)
                return {};
            if (type == 4 && n == 1) // LONG: an offset to another directory
                return QByteArray::number(u32(at + 8, &ok));
            if (type != 2 || n == 0 || n > 64) // ASCII only, of a sensible length
                return {};
            const qint64 start = n <= 4 ? at + 8 : qint64(u32(at + 8, &ok));
            if (!ok || start < 0 || start + n > m_data.size())
                return {};
            QByteArray text = m_data.mid(start, n);
            const qsizetype nul = text.indexOf('\0');
            if (nul >= 0)
                text.truncate(nul);
            return text;
        }
        return {};
    }

private:
    const QByteArray &m_data;
    bool m_little;
};

std::optional<QDateTime> parseDate(const QByteArray &text)
{
    // "YYYY:MM:DD HH:MM:SS"; cameras without a clock write zeros or blanks.
    const QDateTime date = QDateTime::fromString(QString::fromLatin1(text.left(19)), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!date.isValid() || date.date().year() < 1800)
        return std::nullopt;
    return date;
}

QByteArray readUpTo(QIODevice *device, qint64 bytes)
{
    return device->read(std::min(bytes, maxBytes));
}

std::optional<QDateTime> fromJpeg(QIODevice *device)
{
    // Segments follow the start of image; APP1 "Exif\0\0" holds the TIFF block.
    qint64 seen = 2;
    while (seen < maxBytes) {
        char marker[4];
        if (device->read(marker, 4) != 4 || uchar(marker[0]) != 0xFF)
            return std::nullopt;
        const uchar type = uchar(marker[1]);
        if (type == 0xDA || type == 0xD9) // image data or the end: no EXIF before it
            return std::nullopt;
        const qint64 length = (qint64(uchar(marker[2])) << 8 | uchar(marker[3])) - 2;
        if (length < 0)
            return std::nullopt;
        seen += 4 + length;
        if (type == 0xE1) {
            const QByteArray segment = readUpTo(device, length);
            if (segment.startsWith(QByteArray("Exif\0\0", 6)))
                return fromTiff(segment.mid(6));
        } else if (!device->skip(length)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// PNG and WebP files are chunks, each an 8-byte head naming it and giving its length. The two
// differ only in that head's layout, in what follows a chunk's data, and in the chunk that
// holds the EXIF block.
struct ChunkLayout
{
    qint64 lengthAt;     // where the length sits in the head
    bool bigEndian;
    qint64 tagAt;        // where the 4-byte tag sits in the head
    const char *exifTag;
    qint64 trailer;      // bytes after the data (PNG's CRC)
    bool padded;         // the data is padded to an even length (RIFF)
    bool exifHeader;     // the block may start with "Exif\0\0"
};

std::optional<QDateTime> fromChunks(QIODevice *device, const ChunkLayout &layout, qint64 seen)
{
    while (seen < maxBytes) {
        char head[8];
        if (device->read(head, 8) != 8)
            return std::nullopt;
        const auto *at = reinterpret_cast<const uchar *>(head + layout.lengthAt);
        const qint64 length = layout.bigEndian ? qFromBigEndian<quint32>(at) : qFromLittleEndian<quint32>(at);
        const QByteArray tag(head + layout.tagAt, 4);
        if (tag == "IDAT" || tag == "IEND")
            return std::nullopt; // a PNG's EXIF comes before its pixels
        if (tag == layout.exifTag) {
            QByteArray block = readUpTo(device, length);
            if (layout.exifHeader && block.startsWith(QByteArray("Exif\0\0", 6)))
                block.remove(0, 6);
            return fromTiff(block);
        }
        const qint64 skipped = length + (layout.padded ? (length & 1) : 0) + layout.trailer;
        if (!device->skip(skipped))
            return std::nullopt;
        seen += 8 + skipped;
    }
    return std::nullopt;
}

std::optional<QDateTime> fromPng(QIODevice *device)
{
    return fromChunks(device, ChunkLayout{0, true, 4, "eXIf", 4, false, false}, 8);
}

std::optional<QDateTime> fromWebp(QIODevice *device)
{
    return fromChunks(device, ChunkLayout{4, false, 0, "EXIF", 0, true, true}, 12);
}

} // namespace

std::optional<QDateTime> fromTiff(const QByteArray &tiff)
{
    const TiffReader reader(tiff);
    if (!reader.valid())
        return std::nullopt;
    bool ok = true;
    const qint64 ifd0 = reader.u32(4, &ok);
    if (!ok)
        return std::nullopt;
    bool isNumber = false;
    const qint64 exif = reader.entry(ifd0, 0x8769).toLongLong(&isNumber);
    if (isNumber) {
        for (const quint16 tag : {quint16(0x9003), quint16(0x9004)}) {
            if (const std::optional<QDateTime> date = parseDate(reader.entry(exif, tag)))
                return date;
        }
    }
    return std::nullopt;
}

std::optional<QDateTime> read(QIODevice *device)
{
    if (!device)
        return std::nullopt;
    const QByteArray magic = device->peek(12);
    if (magic.startsWith("\xFF\xD8")) {
        device->skip(2);
        return fromJpeg(device);
    }
    if (magic.startsWith("\x89PNG\r\n\x1a\n")) {
        device->skip(8);
        return fromPng(device);
    }
    if (magic.startsWith("RIFF") && magic.mid(8, 4) == "WEBP") {
        device->skip(12);
        return fromWebp(device);
    }
    if (magic.startsWith(QByteArray("II*\0", 4)) || magic.startsWith(QByteArray("MM\0*", 4)))
        return fromTiff(readUpTo(device, maxBytes));
    return std::nullopt;
}

} // namespace ExifDate
