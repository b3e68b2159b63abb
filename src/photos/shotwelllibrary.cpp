#include "shotwelllibrary.h"

#include "shotwellsql.h"

#include "image/imagedecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QThreadPool>

#include <sys/stat.h>
#include <unistd.h>

using ShotwellSql::Connection;
using ShotwellSql::Statement;

namespace {

constexpr qint64 readBlockSize = 1 << 20;

// Shotwell hides trashed (0x4), offline (0x8) and obsolete (0x1) photos, and rejected ones.
constexpr const char *rowColumns =
        "SELECT id, filename, width, height, orientation, filesize, timestamp, exposure_time, time_created "
        "FROM PhotoTable ";

QString tr(const char *text)
{
    return QCoreApplication::translate("ShotwellLibrary", text);
}

ServiceError libraryError(int code, const QString &description)
{
    return ServiceError(QStringLiteral("ShotwellLibrary"), code, description);
}

QString typeIdentifierFor(const QByteArray &format)
{
    static const QHash<QByteArray, QString> types{
            {"jpeg", QStringLiteral("public.jpeg")}, {"jpg", QStringLiteral("public.jpeg")},
            {"png", QStringLiteral("public.png")},   {"heic", QStringLiteral("public.heic")},
            {"heif", QStringLiteral("public.heif")}, {"tiff", QStringLiteral("public.tiff")},
            {"tif", QStringLiteral("public.tiff")},  {"gif", QStringLiteral("com.compuserve.gif")},
            {"webp", QStringLiteral("org.webmproject.webp")}, {"bmp", QStringLiteral("com.microsoft.bmp")},
    };
    return types.value(format.toLower(), QStringLiteral("public.image"));
}

QImage fitted(const QImage &image, QSize target, PhotoContentMode mode)
{
    if (image.isNull() || target.isEmpty())
        return image;
    const QSize size = image.size().scaled(
            target, mode == PhotoContentMode::AspectFill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    if (size.width() >= image.width() && size.height() >= image.height())
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Decodes the original at about the target size (formats that can decode reduced do so).
QImage decodeOriginal(const QString &path, QSize target, PhotoContentMode mode)
{
    if (target.isEmpty())
        return ImageDecoder::decode(path);
    QSize box = target;
    if (mode == PhotoContentMode::AspectFill) {
        // Filling the target needs the picture's upright proportions to size the box.
        QImageReader reader(path);
        reader.setAutoTransform(true);
        QSize source = reader.size();
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            source.transpose();
        if (source.isValid())
            box = source.scaled(target, Qt::KeepAspectRatioByExpanding).boundedTo(source);
    }
    return ImageDecoder::decode(path, box);
}

} // namespace

QString ShotwellLibrary::defaultDatabasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/shotwell/data/photo.db");
}

QString ShotwellLibrary::defaultThumbnailDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
            + QStringLiteral("/shotwell/thumbs");
}

bool ShotwellLibrary::shotwellProcessRunning()
{
    const uid_t me = getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray dir = "/proc/" + entry.toLatin1();
        struct stat st;
        if (::stat(dir.constData(), &st) != 0 || st.st_uid != me)
            continue;
        QFile comm(QString::fromLatin1(dir + "/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "shotwell")
            return true;
    }
    return false;
}

ShotwellLibrary::ShotwellLibrary(QString databasePath, QString thumbnailDirectory)
    : m_databasePath(std::move(databasePath)),
      m_thumbnailDirectory(std::move(thumbnailDirectory)),
      m_runningCheck(&ShotwellLibrary::shotwellProcessRunning)
{
}

ShotwellLibrary::~ShotwellLibrary() = default;

void ShotwellLibrary::setRunningCheck(std::function<bool()> check)
{
    m_runningCheck = std::move(check);
}

QString ShotwellLibrary::backupPath() const
{
    return m_databasePath + QStringLiteral(".lumasift-backup");
}

QString ShotwellLibrary::identifierForPhotoId(qint64 id)
{
    return QStringLiteral("thumb%1").arg(quint64(id), 16, 16, QLatin1Char('0'));
}

std::optional<qint64> ShotwellLibrary::photoIdForIdentifier(const QString &identifier)
{
    if (identifier.size() != 21 || !identifier.startsWith(QLatin1String("thumb")))
        return std::nullopt;
    const QStringView digits = QStringView(identifier).mid(5);
    for (QChar c : digits) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return std::nullopt;
    }
    bool ok = false;
    const quint64 id = digits.toULongLong(&ok, 16);
    if (!ok || id > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return qint64(id);
}

ShotwellLibrary::Access ShotwellLibrary::access() const
{
    const QFileInfo info(m_databasePath);
    if (!info.exists())
        return {PhotoAuthorizationStatus::Restricted,
                tr("There is no Shotwell photo library at %1.").arg(m_databasePath)};
    if (!info.isFile() || !info.isReadable())
        return {PhotoAuthorizationStatus::Denied,
                tr("The Shotwell photo library at %1 cannot be read: Permission denied.").arg(m_databasePath)};

    Connection connection;
    if (const auto error = connection.open(m_databasePath, Connection::Mode::ReadOnly, m_busyTimeoutMs))
        return {PhotoAuthorizationStatus::Denied,
                tr("The Shotwell photo library at %1 cannot be read: %2.").arg(m_databasePath, *error)};
    Statement version(connection, "SELECT MAX(schema_version) FROM VersionTable");
    Statement photos(connection, "SELECT id, filename, width, height, orientation, filesize, timestamp, "
                                 "exposure_time, time_created, flags, rating, event_id, backlinks "
                                 "FROM PhotoTable LIMIT 0");
    if (!version.isValid() || !photos.isValid() || !version.next())
        return {PhotoAuthorizationStatus::Denied,
                tr("%1 is not a Shotwell photo library (%2).").arg(m_databasePath, connection.errorText())};
    const qint64 schema = version.integer(0);
    if (schema > newestSchemaVersion)
        return {PhotoAuthorizationStatus::Denied,
                tr("The Shotwell photo library at %1 was written by a newer Shotwell (database version %2; "
                   "versions up to %3 can be read).")
                        .arg(m_databasePath)
                        .arg(schema)
                        .arg(newestSchemaVersion)};

    if (m_runningCheck && m_runningCheck())
        return {PhotoAuthorizationStatus::Limited,
                tr("Shotwell is running. Close Shotwell first, then delete photos again.")};
    const QFileInfo folder(info.absolutePath());
    if (!info.isWritable() || !folder.isWritable())
        return {PhotoAuthorizationStatus::Limited,
                tr("The Shotwell photo library at %1 is read-only, so photos cannot be deleted.").arg(m_databasePath)};
    return {PhotoAuthorizationStatus::Authorized, QString()};
}

PhotoAuthorizationStatus ShotwellLibrary::authorizationStatus() const
{
    return access().status;
}

void ShotwellLibrary::requestAuthorization(std::function<void(PhotoAuthorizationStatus)> handler)
{
    // There is no prompt: access follows from the database file itself.
    handler(authorizationStatus());
}

bool ShotwellLibrary::ensureOpen() const
{
    if (m_connection && m_connection->isOpen())
        return true;
    auto connection = std::make_unique<Connection>();
    if (connection->open(m_databasePath, Connection::Mode::ReadOnly, m_busyTimeoutMs))
        return false;
    m_connection = std::move(connection);
    return true;
}

namespace {

template<typename Row>
Row readRow(const Statement &s)
{
    Row row;
    row.id = s.integer(0);
    row.filename = s.text(1);
    row.width = int(s.integer(2));
    row.height = int(s.integer(3));
    row.orientation = s.isNull(4) ? 1 : int(s.integer(4));
    row.filesize = s.integer(5);
    row.timestamp = s.integer(6);
    row.exposureTime = s.integer(7);
    row.timeCreated = s.integer(8);
    return row;
}

} // namespace

PhotoAsset ShotwellLibrary::assetFor(const Row &row)
{
    PhotoAsset asset;
    asset.localIdentifier = identifierForPhotoId(row.id);
    for (qint64 seconds : {row.exposureTime, row.timestamp, row.timeCreated}) {
        if (seconds > 0) {
            asset.creationDate = QDateTime::fromSecsSinceEpoch(seconds);
            break;
        }
    }
    // Orientations 5 to 8 turn the picture by a quarter.
    const bool quarterTurn = row.orientation >= 5 && row.orientation <= 8;
    asset.pixelWidth = quarterTurn ? row.height : row.width;
    asset.pixelHeight = quarterTurn ? row.width : row.height;
    return asset;
}

QList<PhotoAsset> ShotwellLibrary::fetchAllImages() const
{
    QMutexLocker lock(&m_mutex);
    QList<PhotoAsset> assets;
    if (!ensureOpen())
        return assets;
    Statement s(*m_connection, (QByteArray(rowColumns)
                                + "WHERE (COALESCE(flags, 0) & 13) = 0 AND COALESCE(rating, 0) <> -1 ORDER BY id")
                                       .constData());
    while (s.next())
        assets.append(assetFor(readRow<Row>(s)));
    return assets;
}

std::optional<ShotwellLibrary::Row> ShotwellLibrary::row(qint64 id) const
{
    QMutexLocker lock(&m_mutex);
    if (!ensureOpen())
        return std::nullopt;
    Statement s(*m_connection, (QByteArray(rowColumns) + "WHERE id = ?1").constData());
    s.bind(1, id);
    if (!s.next())
        return std::nullopt;
    return readRow<Row>(s);
}

QList<PhotoAsset> ShotwellLibrary::fetchAssets(const QStringList &localIdentifiers) const
{
    QMutexLocker lock(&m_mutex);
    QList<PhotoAsset> assets;
    if (!ensureOpen())
        return assets;
    // A trashed photo is in Shotwell's Trash, no longer in the library.
    Statement s(*m_connection, (QByteArray(rowColumns) + "WHERE id = ?1 AND (COALESCE(flags, 0) & 4) = 0").constData());
    QSet<qint64> seen;
    for (const QString &identifier : localIdentifiers) {
        const auto id = photoIdForIdentifier(identifier);
        if (!id || seen.contains(*id))
            continue;
        seen.insert(*id);
        s.reset();
        s.bind(1, *id);
        if (s.next())
            assets.append(assetFor(readRow<Row>(s)));
    }
    return assets;
}

QList<PhotoAssetResource> ShotwellLibrary::resources(const PhotoAsset &asset) const
{
    const auto id = photoIdForIdentifier(asset.localIdentifier);
    const auto found = id ? row(*id) : std::nullopt;
    if (!found)
        return {};
    PhotoAssetResource resource;
    resource.type = PhotoAssetResource::Type::Photo;
    const QFileInfo file(found->filename);
    resource.originalFilename = file.fileName();
    if (file.isFile())
        resource.fileSize = file.size();
    else if (found->filesize > 0)
        resource.fileSize = found->filesize;
    return {resource};
}

void ShotwellLibrary::requestData(const PhotoAsset &asset, const PhotoAssetResource &,
                                  std::function<void(const QByteArray &chunk)> onData,
                                  std::function<void(std::optional<ServiceError> error)> completion)
{
    const auto id = photoIdForIdentifier(asset.localIdentifier);
    const auto found = id ? row(*id) : std::nullopt;
    if (!found) {
        completion(libraryError(1, tr("The photo %1 is not in the library.").arg(asset.localIdentifier)));
        return;
    }
    QFile file(found->filename);
    if (!file.open(QIODevice::ReadOnly)) {
        completion(libraryError(2, tr("Cannot read %1: %2").arg(found->filename, file.errorString())));
        return;
    }
    while (true) {
        const QByteArray chunk = file.read(readBlockSize);
        if (chunk.isEmpty())
            break;
        onData(chunk);
    }
    if (file.error() != QFileDevice::NoError) {
        completion(libraryError(2, tr("Cannot read %1: %2").arg(found->filename, file.errorString())));
        return;
    }
    completion(std::nullopt);
}

QImage ShotwellLibrary::cachedThumbnail(const Row &row, QSize targetSize) const
{
    // Shotwell keeps two sizes, already turned upright; use the smallest that is big enough,
    // unless the original changed after it was made.
    const int longest = std::max(targetSize.width(), targetSize.height());
    const QDateTime originalChanged = QFileInfo(row.filename).lastModified();
    const QString base = QStringLiteral("thumb%1").arg(quint64(row.id), 16, 16, QLatin1Char('0'));
    const QString originalSuffix = QFileInfo(row.filename).suffix().toLower();
    for (int size : {128, 360}) {
        if (longest > size)
            continue;
        const QString folder = m_thumbnailDirectory + QStringLiteral("/thumbs%1/").arg(size);
        for (const QString &suffix : {QStringLiteral("jpg"), originalSuffix, QStringLiteral("png")}) {
            if (suffix.isEmpty())
                continue;
            const QFileInfo thumb(folder + base + QLatin1Char('.') + suffix);
            if (!thumb.isFile() || thumb.lastModified() < originalChanged)
                continue;
            QImage image(thumb.filePath());
            if (!image.isNull())
                return image;
        }
    }
    return QImage();
}

void ShotwellLibrary::requestImage(const PhotoAsset &asset, QSize targetSize, PhotoContentMode contentMode,
                                   const PhotoImageRequestOptions &,
                                   std::function<void(const QImage &image, const PhotoImageResultInfo &info)> handler)
{
    const auto id = photoIdForIdentifier(asset.localIdentifier);
    const auto found = id ? row(*id) : std::nullopt;
    if (!found) {
        handler(QImage(), PhotoImageResultInfo{});
        return;
    }
    if (!QFileInfo(found->filename).isFile()) {
        // The original is not on this machine (an unplugged disk, a moved folder).
        PhotoImageResultInfo info;
        info.isInCloud = true;
        handler(QImage(), info);
        return;
    }
    QImage image = fitted(cachedThumbnail(*found, targetSize), targetSize, contentMode);
    if (image.isNull())
        image = decodeOriginal(found->filename, targetSize, contentMode);
    handler(image, PhotoImageResultInfo{});
}

std::optional<PhotoFileInfo> ShotwellLibrary::fileInfo(const PhotoAsset &asset) const
{
    const auto id = photoIdForIdentifier(asset.localIdentifier);
    const auto found = id ? row(*id) : std::nullopt;
    struct stat st {};
    if (!found)
        return std::nullopt;
    const QByteArray path = QFile::encodeName(found->filename);
    if (stat(path.constData(), &st) != 0)
        return std::nullopt;
    return PhotoFileInfo{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                         qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, path,
                         qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

std::optional<PhotoImageData> ShotwellLibrary::requestImageData(const PhotoAsset &asset)
{
    const auto id = photoIdForIdentifier(asset.localIdentifier);
    const auto found = id ? row(*id) : std::nullopt;
    if (!found)
        return std::nullopt;
    QFile file(found->filename);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    PhotoImageData result;
    result.data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QByteArray format = QImageReader::imageFormat(found->filename);
    if (format.isEmpty())
        format = QFileInfo(found->filename).suffix().toLatin1();
    result.typeIdentifier = typeIdentifierFor(format);
    return result;
}

void ShotwellLibrary::deleteAssets(const QList<PhotoAsset> &assets,
                                   std::function<void(bool success, std::optional<ServiceError> error)> completion)
{
    QList<qint64> ids;
    for (const PhotoAsset &asset : assets) {
        if (const auto id = photoIdForIdentifier(asset.localIdentifier))
            ids.append(*id);
    }
    // The worker gets a library of its own, so it does not depend on this one staying alive.
    auto worker = std::make_shared<ShotwellLibrary>(m_databasePath, m_thumbnailDirectory);
    worker->setRunningCheck(m_runningCheck);
    worker->setBusyTimeout(m_busyTimeoutMs);
    QThreadPool::globalInstance()->start([worker, ids, completion = std::move(completion)] {
        const std::optional<ServiceError> error = worker->trashPhotos(ids);
        completion(!error, error);
    });
}

std::shared_ptr<PhotoLibrary> defaultPhotoLibrary()
{
    return std::make_shared<ShotwellLibrary>();
}
