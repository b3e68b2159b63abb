#include "photoasseturl.h"

#include <QUrlQuery>

QUrl buildPhotoURL(const QString &localIdentifier)
{
    QUrl url;
    url.setScheme(QStringLiteral("photos"));
    url.setHost(QStringLiteral("asset"));
    // Encode everything a query value may not hold as it is ('&', '=', '#', '%', '+', spaces,
    // non-ASCII), but keep the identifiers' slashes readable.
    const QByteArray value = QUrl::toPercentEncoding(localIdentifier, "/");
    url.setQuery(QStringLiteral("id=") + QString::fromLatin1(value), QUrl::StrictMode);
    return url;
}

bool isPhotoAssetURL(const QUrl &url)
{
    // The library placeholder shares this scheme, so it also counts as an asset URL; it has no
    // query and yields no identifier.
    return url.scheme() == QLatin1String("photos");
}

std::optional<QString> photoAssetIdentifier(const QUrl &url)
{
    if (!url.hasQuery())
        return std::nullopt;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &item : query.split(QLatin1Char('&'))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? item : item.left(eq);
        // Keys are decoded before they are compared, so an encoded "id" still matches.
        if (QUrl::fromPercentEncoding(key.toLatin1()) != QLatin1String("id"))
            continue;
        if (eq < 0)
            return std::nullopt;
        const QString value = QUrl::fromPercentEncoding(item.mid(eq + 1).toLatin1());
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

QUrl photoLibraryPlaceholderURL()
{
    return QUrl(QStringLiteral("photos://library"));
}
