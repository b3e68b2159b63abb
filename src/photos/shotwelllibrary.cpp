/*
 * Serves a Shotwell photo library through the PhotoLibrary interface, reading its database through
 * ShotwellSql connections and statements. Each photo becomes an asset named "thumb" plus the
 * sixteen hex digits of its PhotoTable id, and every later request turns that identifier back into
 * a row through row(), which first looks in m_fetched, the rows kept by the last complete listing.
 * Originals are reached through Original, which resolves the stored path, insists on a regular
 * file and opens it as a WalkedFile. The shared connection and m_fetched are used only under
 * m_mutex. Deletion runs on the global thread pool through a separate library object.
 */
#include "shotwelllibrary.h"

#include "shotwellsql.h"

#include "image/imagedecoder.h"
#include "model/diagnostics.h"
#include "model/localpath.h"
#include "scan/walkedfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using ShotwellSql::Connection;
using ShotwellSql::Statement;

namespace {

// One read buffer of 1 << 20 = 1,048,576 bytes is reused by requestData, so an original is
// streamed in blocks of that size and never held whole.
constexpr qint64 readBlockSize = 1 << 20;

// Shotwell hides trashed (0x4), offline (0x8) and obsolete (0x1) photos, and rejected ones.
constexpr const char *rowColumns =
        "SELECT id, filename, width, height, orientation, filesize, timestamp, exposure_time, time_created "
        "FROM PhotoTable ";

// Translates under the "ShotwellLibrary" context, so these free functions and the class share one
// translation context without being a QObject.
QString tr(const char *text)
{
    return QCoreApplication::translate("ShotwellLibrary", text);
}

// Shared by access() and fetchAllImagesForScan, so a lock found when access is checked and one
// that outlasts the scan's wait are reported in the same words.
QString busyText(const QString &databasePath)
{
    return tr("Shotwell is busy: its photo library at %1 is locked while Shotwell writes to it (an import, for "
              "example). Try again when Shotwell has finished.")
            .arg(databasePath);
}

// Errors carry the "ShotwellLibrary" domain; requestData uses code 1 for a photo missing from the
// library and code 2 for an original that cannot be opened or read.
ServiceError libraryError(int code, const QString &description)
{
    return ServiceError(QStringLiteral("ShotwellLibrary"), code, description);
}

// Looks up the lowercased Qt format name, so "JPG" becomes "jpg" and then "public.jpeg"; an empty
// or unknown format gets the generic "public.image".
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

// A photo's original, found and opened the way a folder scan opens a walked file: its real path
// (a library may name its photos through a linked folder, so links on the way are resolved)
// must be a regular file, which is then opened without following a link or waiting on a FIFO
// and checked to be that same file (WalkedFile). A FIFO, a device, or a link to one is refused
// before it is opened; one put in place of the file afterwards is refused by the check.
class Original
{
public:
    explicit Original(const QByteArray &storedPath)
    {
        // An empty stored path skips realpath and is reported as ENOENT; realpath resolves every
        // link and relative part, so the path examined below has no links left in it.
        char *real = storedPath.isEmpty() ? nullptr : ::realpath(storedPath.constData(), nullptr);
        if (!real) {
            m_reason = systemErrorText(storedPath.isEmpty() ? ENOENT : errno);
            return;
        }
        // realpath allocates its result with malloc, so it is copied into the entry first and then
        // released with std::free.
        FileScanner::Entry entry;
        entry.path = QByteArray(real);
        std::free(real);
        struct stat st {};
        // lstat does not follow a link, so a link put in place after realpath ran shows up as a
        // non-regular file and is refused.
        if (::lstat(entry.path.constData(), &st) != 0) {
            m_reason = systemErrorText(errno);
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            m_reason = QStringLiteral("not a regular file");
            return;
        }
        entry.size = qint64(st.st_size);
        entry.device = quint64(st.st_dev);
        entry.inode = quint64(st.st_ino);
        // Times become nanoseconds as seconds × 1,000,000,000 plus the nanosecond part, e.g. 2 s
        // and 500 ns give 2,000,000,500. The info keeps the stored path rather than the resolved
        // one.
        m_info = PhotoFileInfo{entry.device, entry.inode, entry.size,
                               qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, storedPath,
                               qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
        // m_entry is set only after every check passed, so whenever m_info is present open() has
        // an entry to open.
        m_entry = std::move(entry);
    }

    // The file's identity and times as looked at (nothing opened); nothing when it cannot be read.
    const std::optional<PhotoFileInfo> &info() const { return m_info; }
    const QString &reason() const { return m_reason; }

    // Opens the file; false with reason() set when it is not the file looked at.
    bool open()
    {
        // A failed construction already left its reason in m_reason, so open() returns false
        // without touching it.
        if (!m_info)
            return false;
        // Constructing the WalkedFile from the looked-at entry opens the file and compares it with
        // that entry; when it fails, its own reason replaces m_reason.
        m_file.emplace(*m_entry);
        if (!m_file->isOpen()) {
            m_reason = m_file->reason();
            m_file.reset();
            return false;
        }
        // DontCloseHandle keeps the descriptor owned by the WalkedFile; the QFile only reads
        // through it and never closes it.
        if (!m_device.open(m_file->fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            m_reason = m_device.errorString();
            // Dropping the WalkedFile on failure leaves the object in the same not-open state as
            // before the call.
            m_file.reset();
            return false;
        }
        return true;
    }
    // Meant only after open() returned true; before that m_file holds no value.
    WalkedFile &file() { return *m_file; }
    // The open file as a device, for the image readers.
    QFile &device() { return m_device; }

private:
    std::optional<FileScanner::Entry> m_entry;
    std::optional<PhotoFileInfo> m_info;
    QString m_reason;
    std::optional<WalkedFile> m_file;
    // Declared after m_file, so it is destroyed first and never outlives the WalkedFile that owns
    // its descriptor.
    QFile m_device;
};

// Takes everything after the last slash and decodes it as a local file name; with no slash,
// lastIndexOf gives -1 and the whole path is kept. "/a/b/IMG_1.JPG" gives "IMG_1.JPG".
QString nameOf(const QByteArray &path)
{
    return QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
}

// The lowercased text after the last dot of the name: "IMG_1.JPG" gives "jpg", "photo.tar.gz"
// gives "gz", and "README" gives an empty string.
QString suffixOf(const QByteArray &path)
{
    const QString name = nameOf(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Only ever shrinks. A 1000×500 image in a 360×360 target becomes 360×180 for AspectFit and
// 720×360 for AspectFill; a 200×100 image would scale to 720×360 or 360×180, larger on both sides,
// so it is returned unchanged.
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
QImage decodeOriginal(QIODevice *device, QSize target, PhotoContentMode mode)
{
    // With no target the original is decoded at full size.
    if (target.isEmpty())
        return ImageDecoder::decode(device);
    QSize box = target;
    if (mode == PhotoContentMode::AspectFill) {
        // Filling the target needs the picture's upright proportions to size the box.
        QSize source;
        {
            // The reader lives in its own scope so it is gone before the device is rewound. A
            // quarter-turn orientation swaps the stored size: a 4000×3000 file becomes 3000×4000
            // upright, and filling 360×360 then needs a 360×480 box.
            QImageReader reader(device);
            reader.setAutoTransform(true);
            source = reader.size();
            if (reader.transformation() & QImageIOHandler::TransformationRotate90)
                source.transpose();
        }
        // Reading the header moved the device's position; rewinding lets the decoder start from
        // the first byte.
        device->seek(0);
        if (source.isValid())
            box = source.scaled(target, Qt::KeepAspectRatioByExpanding).boundedTo(source);
    }
    // For AspectFit the target itself is the box.
    return ImageDecoder::decode(device, box);
}

} // namespace

// Shotwell's database file under the user's generic data location.
QString ShotwellLibrary::defaultDatabasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/shotwell/data/photo.db");
}

// Shotwell's thumbnail folder under the user's generic cache location; cachedThumbnail looks in
// its thumbs128 and thumbs360 subfolders.
QString ShotwellLibrary::defaultThumbnailDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
            + QStringLiteral("/shotwell/thumbs");
}

// Walks the numeric entries of /proc (process ids), keeps only those whose directory belongs to
// the current user, and matches the trimmed contents of their comm file against "shotwell". An
// entry that cannot be stat'ed or read is skipped.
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

// The running check starts as the /proc search; setRunningCheck may replace it, and an empty check
// is never called by access().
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

// Only composes the path next to the database; nothing here creates the file.
QString ShotwellLibrary::backupPath() const
{
    return m_databasePath + QStringLiteral(".lumasift-backup");
}

// Writes the id as sixteen zero-padded lowercase hex digits: id 255 gives "thumb00000000000000ff",
// 21 characters. A negative id, cast to quint64, yields digits that photoIdForIdentifier rejects
// as too large.
QString ShotwellLibrary::identifierForPhotoId(qint64 id)
{
    return QStringLiteral("thumb%1").arg(quint64(id), 16, 16, QLatin1Char('0'));
}

// Accepts exactly the form identifierForPhotoId writes: 21 characters, the prefix, and lowercase
// hex only (toULongLong alone would also take uppercase).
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
    // Values above the largest qint64 have no id that could have produced them, so they are
    // refused.
    if (!ok || id > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return qint64(id);
}

// Checks run from cheapest to costliest: a missing file gives Restricted; an unreadable file, a
// held lock, a foreign file or a newer schema give Denied; a running Shotwell or a read-only file
// or folder gives Limited, which still lets PhotoLibraryScanner scan.
ShotwellLibrary::Access ShotwellLibrary::access() const
{
    const QFileInfo info(m_databasePath);
    if (!info.exists())
        return {PhotoAuthorizationStatus::Restricted,
                tr("There is no Shotwell photo library at %1.").arg(m_databasePath)};
    if (!info.isFile() || !info.isReadable())
        return {PhotoAuthorizationStatus::Denied,
                tr("The Shotwell photo library at %1 cannot be read: Permission denied.").arg(m_databasePath)};

    // A lock held past a moment is an import, not a commit: said at once, not after the wait a
    // write would make.
    Connection connection;
    // open returns an error text on failure; its busy wait is capped at 1000 ms, so a long lock is
    // reported promptly.
    if (const auto error = connection.open(m_databasePath, Connection::Mode::ReadOnly, std::min(m_busyTimeoutMs, 1000)))
        return {PhotoAuthorizationStatus::Denied,
                tr("The Shotwell photo library at %1 cannot be read: %2.").arg(m_databasePath, *error)};
    Statement version(connection, "SELECT MAX(schema_version) FROM VersionTable");
    // LIMIT 0 reads no row; the statement being valid shows that every column named in it exists.
    Statement photos(connection, "SELECT id, filename, width, height, orientation, filesize, timestamp, "
                                 "exposure_time, time_created, flags, rating, event_id, backlinks "
                                 "FROM PhotoTable LIMIT 0");
    // next() runs only when both statements prepared, so a foreign file never gets stepped.
    const bool versionRead = version.isValid() && photos.isValid() && version.next();
    // Shotwell holds its database locked while it writes (an import): that says nothing about
    // what the file is, and is said at once.
    if (!versionRead && (connection.isBusy() || version.busy()))
        return {PhotoAuthorizationStatus::Denied, busyText(m_databasePath)};
    // The connection's error text says why the file is not a library.
    if (!versionRead)
        return {PhotoAuthorizationStatus::Denied,
                tr("%1 is not a Shotwell photo library (%2).").arg(m_databasePath, connection.errorText())};
    // The largest schema version stored in VersionTable.
    const qint64 schema = version.integer(0);
    if (schema > newestSchemaVersion)
        return {PhotoAuthorizationStatus::Denied,
                tr("The Shotwell photo library at %1 was written by a newer Shotwell (database version %2; "
                   "versions up to %3 can be read).")
                        .arg(m_databasePath)
                        .arg(schema)
                        .arg(newestSchemaVersion)};

    // Asked only after the file proved to be a readable library, so a wrong file is reported as
    // such rather than as Shotwell running.
    if (m_runningCheck && m_runningCheck())
        return {PhotoAuthorizationStatus::Limited,
                tr("Shotwell is running. Close Shotwell first, then delete photos again.")};
    const QFileInfo folder(info.absolutePath());
    // Both the database file and its folder must be writable; otherwise deletion is ruled out and
    // access is Limited.
    if (!info.isWritable() || !folder.isWritable())
        return {PhotoAuthorizationStatus::Limited,
                tr("The Shotwell photo library at %1 is read-only, so photos cannot be deleted.").arg(m_databasePath)};
    return {PhotoAuthorizationStatus::Authorized, QString()};
}

PhotoAuthorizationStatus ShotwellLibrary::authorizationStatus() const
{
    return access().status;
}

// The handler runs before this call returns, on the caller's thread.
void ShotwellLibrary::requestAuthorization(std::function<void(PhotoAuthorizationStatus)> handler)
{
    // There is no prompt: access follows from the database file itself.
    handler(authorizationStatus());
}

// Reuses an open connection, else opens a read-only one with the full busy timeout. Callers hold
// m_mutex. On failure m_connection is left as it was and false is returned.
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

// Columns are read by position in the order rowColumns selects them; a NULL orientation counts as
// 1, the upright value.
template<typename Row>
Row readRow(const Statement &s)
{
    Row row;
    row.id = s.integer(0);
    row.path = s.bytes(1);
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

// The creation date is the first positive time among exposure time, timestamp and creation time;
// with none, it is left unset. Orientation 6 on a 4000×3000 row reports 3000×4000.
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

// Mask 13 is the sum of the trashed, offline and obsolete flags; a rating of -1 marks a rejected
// photo. Ordering by id keeps the fetch order repeatable, and the scanner's repeated-file check
// keeps the first asset in that order.
std::optional<QList<ShotwellLibrary::Row>> ShotwellLibrary::visibleRows(bool *busy) const
{
    QMutexLocker lock(&m_mutex);
    *busy = false;
    if (!ensureOpen())
        return std::nullopt;
    Statement s(*m_connection, (QByteArray(rowColumns)
                                + "WHERE (COALESCE(flags, 0) & 13) = 0 AND COALESCE(rating, 0) <> -1 ORDER BY id")
                                       .constData());
    QList<Row> rows;
    while (s.next())
        rows.append(readRow<Row>(s));
    // A read cut off by a lock is no list of the library.
    if (!s.isValid() || !s.done()) {
        *busy = s.isValid() ? s.busy() : m_connection->isBusy();
        return std::nullopt;
    }
    // m_fetched is replaced only after a complete read, so a read cut off by a lock leaves the
    // previous rows in place.
    m_fetched.clear();
    for (const Row &row : std::as_const(rows))
        m_fetched.insert(row.id, row);
    return rows;
}

// A single try that ignores busy: a lock or an unopenable database yields the same empty list as
// an empty library.
QList<PhotoAsset> ShotwellLibrary::fetchAllImages() const
{
    bool busy = false;
    QList<PhotoAsset> assets;
    if (const std::optional<QList<Row>> rows = visibleRows(&busy)) {
        for (const Row &row : *rows)
            assets.append(assetFor(row));
    }
    return assets;
}

// The wait limit applies to lock waits only; a failure that is not a lock returns an empty list
// with failure left empty.
QList<PhotoAsset> ShotwellLibrary::fetchAllImagesForScan(const std::function<void()> &waiting, QString *failure) const
{
    // Each try waits a moment for the lock, so that the wait is reported soon after it begins;
    // the tries go on until the limit.
    {
        QMutexLocker lock(&m_mutex);
        // Each try waits at most 250 ms on the lock (less when the full timeout is shorter), so
        // the wait is noticed and reported soon.
        if (ensureOpen())
            m_connection->setBusyTimeout(std::min(250, m_busyTimeoutMs));
    }
    // Puts the full busy timeout back on every return path, including success.
    const auto restore = qScopeGuard([this] {
        QMutexLocker lock(&m_mutex);
        if (m_connection)
            m_connection->setBusyTimeout(m_busyTimeoutMs);
    });
    QElapsedTimer waited;
    bool told = false;
    for (;;) {
        bool busy = false;
        if (const std::optional<QList<Row>> rows = visibleRows(&busy)) {
            QList<PhotoAsset> assets;
            for (const Row &row : *rows)
                assets.append(assetFor(row));
            return assets;
        }
        if (!busy)
            return {};
        if (!told) {
            told = true;
            // The timer starts only after the first busy try, so that try's own wait is not
            // counted against the limit, and waiting is called only once.
            waited.start();
            if (waiting)
                waiting();
        }
        if (waited.elapsed() >= m_lockWaitMs) {
            if (failure)
                *failure = busyText(m_databasePath);
            return {};
        }
        // A 50 ms pause between tries, on top of each try's own lock wait.
        QThread::msleep(50);
    }
}

// Rows kept by the last listing answer first. Otherwise the id is queried without the visibility
// filter, so a hidden photo is still found, and that row is not added to m_fetched.
std::optional<ShotwellLibrary::Row> ShotwellLibrary::row(qint64 id) const
{
    QMutexLocker lock(&m_mutex);
    if (const auto fetched = m_fetched.constFind(id); fetched != m_fetched.constEnd())
        return *fetched;
    if (!ensureOpen())
        return std::nullopt;
    Statement s(*m_connection, (QByteArray(rowColumns) + "WHERE id = ?1").constData());
    s.bind(1, id);
    if (!s.next())
        return std::nullopt;
    return readRow<Row>(s);
}

// Malformed and repeated identifiers are skipped and the order of the input is kept. Only trashed
// photos are filtered out; offline, obsolete or rejected ones are still returned. One prepared
// statement is reset and rebound for each id.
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

// Gives exactly one Photo resource. Its size is the file's current size when the original can be
// examined, else the database's filesize when positive; otherwise the size is left unset.
QList<PhotoAssetResource> ShotwellLibrary::resources(const PhotoAsset &asset) const
{
    const auto id = photoIdForIdentifier(asset.localIdentifier);
    const auto found = id ? row(*id) : std::nullopt;
    if (!found)
        return {};
    PhotoAssetResource resource;
    resource.type = PhotoAssetResource::Type::Photo;
    resource.originalFilename = nameOf(found->path);
    if (const std::optional<PhotoFileInfo> info = Original(found->path).info())
        resource.fileSize = info->size;
    else if (found->filesize > 0)
        resource.fileSize = found->filesize;
    return {resource};
}

// Works synchronously on the calling thread: onData gets each block in order, then completion is
// called exactly once, on every path. The resource argument is not consulted.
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
    Original original(found->path);
    if (!original.open()) {
        completion(libraryError(2, tr("Cannot read %1: %2").arg(escapedPath(found->path), original.reason())));
        return;
    }
    QByteArray chunk(readBlockSize, Qt::Uninitialized);
    for (;;) {
        // errno is read straight after a failed read, before any other call can change it.
        const qint64 n = original.file().read(chunk.data(), chunk.size());
        if (n < 0) {
            completion(libraryError(2, tr("Cannot read %1: %2").arg(escapedPath(found->path), systemErrorText(errno))));
            return;
        }
        if (n == 0)
            break;
        // left(n) passes exactly the bytes read, so the last block is usually shorter than the
        // buffer.
        onData(chunk.left(n));
    }
    completion(std::nullopt);
}

// Tries 128 then 360, skipping a size smaller than the target's longest side: a 256×256 target
// goes straight to 360, and one larger than 360 finds nothing. Within a size it tries jpg, then
// the original's suffix, then png; a thumbnail older than the original's modification time is
// skipped.
QImage ShotwellLibrary::cachedThumbnail(const Row &row, QSize targetSize) const
{
    // Shotwell keeps two sizes, already turned upright; use the smallest that is big enough,
    // unless the original changed after it was made.
    const int longest = std::max(targetSize.width(), targetSize.height());
    const std::optional<PhotoFileInfo> original = Original(row.path).info();
    const QDateTime originalChanged = original ? QDateTime::fromMSecsSinceEpoch(original->modifiedNs / 1'000'000)
                                               : QDateTime();
    const QString base = QStringLiteral("thumb%1").arg(quint64(row.id), 16, 16, QLatin1Char('0'));
    const QString originalSuffix = suffixOf(row.path);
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
            const QImage image = ImageDecoder::decode(thumb.filePath());
            if (!image.isNull())
                return image;
        }
    }
    return QImage();
}

// A missing row answers with a null image. An original that cannot be examined is flagged as in
// the cloud, which PhotoLibraryScanner::thumbnail turns into a null image. Otherwise a cached
// thumbnail is fitted to the target, and only without one is the original decoded. The options are
// not consulted, and the handler runs before the call returns.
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
    Original original(found->path);
    if (!original.info()) {
        // The original is not on this machine (an unplugged disk, a moved folder).
        PhotoImageResultInfo info;
        info.isInCloud = true;
        handler(QImage(), info);
        return;
    }
    QImage image = fitted(cachedThumbnail(*found, targetSize), targetSize, contentMode);
    if (image.isNull() && original.open())
        image = decodeOriginal(&original.device(), targetSize, contentMode);
    handler(image, PhotoImageResultInfo{});
}

// Nothing when the identifier names no row or the original cannot be examined.
std::optional<PhotoFileInfo> ShotwellLibrary::fileInfo(const PhotoAsset &asset) const
{
    const auto id = photoIdForIdentifier(asset.localIdentifier);
    const auto found = id ? row(*id) : std::nullopt;
    if (!found)
        return std::nullopt;
    return Original(found->path).info();
}

// A problem is given only when the row exists but its original cannot be examined; an unknown
// identifier gives none, so PhotoLibraryScanner keeps such an asset.
std::optional<PhotoFileProblem> ShotwellLibrary::fileProblem(const PhotoAsset &asset) const
{
    const auto id = photoIdForIdentifier(asset.localIdentifier);
    const auto found = id ? row(*id) : std::nullopt;
    if (!found)
        return std::nullopt;
    const Original original(found->path);
    if (original.info())
        return std::nullopt;
    return PhotoFileProblem{found->path, original.reason()};
}

// Refuses an original larger than ImageDecoder::maxFileBytes. The buffer is sized from the file,
// read from offset 0, and cut down to the bytes actually read. The format is sniffed from the
// content, with the file's suffix as a fallback.
std::optional<PhotoImageData> ShotwellLibrary::requestImageData(const PhotoAsset &asset)
{
    const auto id = photoIdForIdentifier(asset.localIdentifier);
    const auto found = id ? row(*id) : std::nullopt;
    if (!found)
        return std::nullopt;
    Original original(found->path);
    if (!original.open() || original.file().size() > ImageDecoder::maxFileBytes)
        return std::nullopt;
    PhotoImageData result;
    result.data = QByteArray(original.file().size(), Qt::Uninitialized);
    const qint64 n = original.file().readAt(0, result.data.data(), result.data.size());
    if (n < 0)
        return std::nullopt;
    result.data.truncate(n);
    QByteArray format = QImageReader::imageFormat(&original.device());
    if (format.isEmpty())
        format = suffixOf(found->path).toLatin1();
    result.typeIdentifier = typeIdentifierFor(format);
    return result;
}

// Malformed identifiers are dropped without a report. The worker copies the database and thumbnail
// paths, the running check and the busy timeout. trashPhotos runs on a global pool thread, and
// completion is called there with success meaning no error.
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

// A Shotwell library built with its constructor's default arguments.
std::shared_ptr<PhotoLibrary> defaultPhotoLibrary()
{
    return std::make_shared<ShotwellLibrary>();
}
