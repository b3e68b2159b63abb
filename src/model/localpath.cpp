/*
 * Converts between a path's raw bytes and file URLs, and makes paths printable. A path that is
 * valid UTF-8 goes through QUrl's own local-file handling; any other path is percent-encoded byte
 * by byte. localPathBytes decodes the fully encoded URL path back to bytes, so either kind comes
 * back unchanged. utf8SequenceLength is the shared check: isValidUtf8 walks a whole path with it,
 * and escapedPath uses it to decide, sequence by sequence, whether to copy, escape or hex-escape.
 * argumentBytes and cleanPathBytes work on bytes alone.
 */
#include "localpath.h"

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when the byte there does not start one.
int utf8SequenceLength(const QByteArray &bytes, qsizetype i)
{
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes.at(k)); };
    const unsigned char lead = byte(i);
    int length = 0;
    char32_t minimum = 0;
    char32_t code = 0;
    // ASCII is always a sequence of one byte.
    if (lead < 0x80)
        return 1;
    // The lead's high bits give the length: 110xxxxx two, 1110xxxx three, 11110xxx four. A
    // continuation byte (10xxxxxx) or 0xF8 to 0xFF in lead position gives 0.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the array gives 0 instead of reading past it.
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values above U+10FFFF
    // and UTF-16 surrogates. For example, E2 80 A8 builds 0x2, then 0x80, then 0x2028, which is at
    // least 0x800, so the length is 3.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// An empty array counts as valid, since the loop never runs.
bool isValidUtf8(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = utf8SequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

} // namespace

QUrl fileUrlFromPath(const QByteArray &path)
{
    if (isValidUtf8(path))
        return QUrl::fromLocalFile(QString::fromUtf8(path));
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    // Percent-encoding everything but the separators keeps the raw bytes through QUrl, which
    // would otherwise read them as (broken) UTF-8.
    url.setPath(QString::fromLatin1(path.toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

QByteArray localPathBytes(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // The fully encoded form escapes every non-ASCII byte. Decoding it therefore gives the raw
    // bytes whether the URL came from fromLocalFile or from the percent-encoded branch.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QByteArray fileNameBytes(const QUrl &url)
{
    const QByteArray path = localPathBytes(url);
    // With no slash, lastIndexOf gives -1 and the whole path is returned. A trailing slash gives
    // an empty name.
    return path.mid(path.lastIndexOf('/') + 1);
}

QString escapedPath(const QByteArray &path)
{
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size();) {
        const unsigned char c = static_cast<unsigned char>(path.at(i));
        const int length = utf8SequenceLength(path, i);
        if (length == 1) {
            switch (c) {
            case '\n': out += QLatin1String("\\n"); break;
            case '\r': out += QLatin1String("\\r"); break;
            case '\t': out += QLatin1String("\\t"); break;
            case '\\': out += QLatin1String("\\\\"); break;
            default:
                // The remaining C0 controls and DEL become two hex digits, for example 0x1B
                // becomes "\x1b".
                if (c < 0x20 || c == 0x7F)
                    out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
                else
                    out += QLatin1Char(char(c));
            }
            ++i;
        } else if (length > 1) {
            const QString decoded = QString::fromUtf8(path.constData() + i, length);
            // C1 controls and the line and paragraph separators break lines in some terminals.
            const char32_t code = decoded.toUcs4().value(0);
            if ((code >= 0x80 && code < 0xA0) || code == 0x2028 || code == 0x2029)
                out += QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
            else
                out += decoded;
            i += length;
        } else {
            // A byte that starts no valid sequence is escaped alone. The loop then tries again at
            // the next byte, so a truncated E2 80 becomes "\xe2\x80".
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
            ++i;
        }
    }
    return out;
}

QByteArray argumentBytes(const QString &decoded, const QList<QByteArray> &arguments)
{
    // Walks from the end, so the last matching argument wins. Each argument is decoded with the
    // local 8-bit codec before it is compared.
    for (qsizetype i = arguments.size() - 1; i >= 0; --i) {
        if (QString::fromLocal8Bit(arguments.at(i)) == decoded)
            return arguments.at(i);
    }
    return decoded.toUtf8();
}

QByteArray cleanPathBytes(const QByteArray &path)
{
    QList<QByteArray> kept;
    for (const QByteArray &component : path.split('/')) {
        // Leading, doubled and trailing slashes yield empty components, which are dropped here.
        if (component.isEmpty() || component == ".")
            continue;
        if (component == "..") {
            // ".." at the root has nothing to remove and is dropped, so "/../a" gives "/a".
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(component);
    }
    // For example, "/a/./b//../c/" keeps a and c and gives "/a/c". An empty list gives "/".
    return '/' + kept.join('/');
}
