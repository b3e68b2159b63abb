/*
 * Reads the facts that tell a changed file from an unchanged one, checks whether a group's hash is
 * a content digest, and finds the path of the decision store.
 */
#include "groupdecisions.h"

#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "photos/photolibrary.h"

#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<ContentKey> readContentKey(const QUrl &url, PhotoLibrary *library)
{
    if (isPhotoAssetURL(url)) {
        const std::optional<QString> identifier = photoAssetIdentifier(url);
        // Without an identifier or a library to ask, a library photo has no key.
        if (!identifier || !library)
            return std::nullopt;
        const QList<PhotoAsset> assets = library->fetchAssets({*identifier});
        if (assets.isEmpty())
            return std::nullopt;
        const std::optional<PhotoFileInfo> info = library->fileInfo(assets.first());
        if (!info)
            return std::nullopt;
        return ContentKey{info->size, info->modifiedNs, info->changedNs};
    }
    const QByteArray path = localPathBytes(url);
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails the regular-file test and gets no key.
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    constexpr qint64 ns = 1'000'000'000;
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
    return ContentKey{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * ns + st.st_mtim.tv_nsec,
                      qint64(st.st_ctim.tv_sec) * ns + st.st_ctim.tv_nsec};
}

bool isContentDigest(const QString &hash)
{
    if (hash.size() != 64)
        return false;
    for (const QChar c : hash) {
        // Only lowercase digits pass, so an uppercase digest is not taken as one.
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QString decisionStorePath()
{
    // A relative $XDG_DATA_HOME is invalid and ignored, as the XDG base directory rules say.
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    QByteArray home = xdg;
    // An unset or relative XDG_DATA_HOME falls back to HOME, and a relative HOME falls back to the
    // password entry's folder.
    if (!xdg.startsWith('/')) {
        home = qgetenv("HOME");
        if (!home.startsWith('/')) {
            if (const passwd *entry = ::getpwuid(::getuid()))
                home = entry->pw_dir;
        }
        home += "/.local/share";
    }
    return QFile::decodeName(home + "/lumasift/decisions.sqlite");
}
