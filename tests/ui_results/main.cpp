#include "appviewmodel.h"
#include "model/duplicategroup.h"
#include "qmltypes.h"
#include "symbols.h"
#include "resultsmodel.h"
#include "scanfolderlist.h"
#include "store/itemstores.h"
#include "../support/blockingstore.h"
#include "../support/fixedscanner.h"

#include <QCryptographicHash>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(LumasiftPlugin)

namespace {

} // namespace

// What the tests need of the application: the view model, and results made of real files in a
// folder of the test's own (its Trash included).
class Fixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AppViewModel *viewModel READ viewModel CONSTANT)

public:
    explicit Fixture(QObject *parent = nullptr) : QObject(parent)
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("share"))));
        QDir().mkpath(m_home.filePath(QStringLiteral("photos")));
    }

    AppViewModel *viewModel() { return &m_viewModel; }

    // Publishes one group per entry of `memberCounts`, each member a small PNG file.
    Q_INVOKABLE void publish(const QVariantList &memberCounts)
    {
        QList<DuplicateGroup> groups;
        for (qsizetype g = 0; g < memberCounts.size(); ++g) {
            QList<QUrl> urls;
            for (int m = 0; m < memberCounts.at(g).toInt(); ++m)
                urls.append(writeImage(QStringLiteral("group%1-%2.png").arg(m_serial).arg(m), 64 + m, 48));
            groups.append(DuplicateGroup::make(QStringLiteral("hash%1").arg(m_serial++), 1000 * (g + 1), urls));
        }
        releaseDeletions();
        m_store.reset();
        m_viewModel.itemStores()->setFileStore(nullptr);
        m_viewModel.scanFolders()->clear();
        auto scanner = std::make_shared<FixedScanner>(groups);
        m_viewModel.setScannerFactory([scanner](ScanMode) { return scanner; });
        m_viewModel.startScanning(QUrl::fromLocalFile(m_home.path()));
    }

    // Publishes one group of `members` files from a scan of two listed folders: the first
    // member, the smallest picture, in the reference folder "archive", the others in "new".
    Q_INVOKABLE void publishWithReference(int members)
    {
        const int serial = m_serial++;
        QList<QUrl> urls;
        for (int m = 0; m < members; ++m) {
            const QString folder = m == 0 ? QStringLiteral("archive") : QStringLiteral("new");
            urls.append(writeImage(QStringLiteral("%1/ref%2-%3.png").arg(folder).arg(serial).arg(m), 40 + 10 * m, 30));
        }
        releaseDeletions();
        m_store.reset();
        m_viewModel.itemStores()->setFileStore(nullptr);
        ScanFolderList *folders = m_viewModel.scanFolders();
        folders->clear();
        folders->add(QUrl::fromLocalFile(m_home.filePath(QStringLiteral("photos/new"))));
        folders->add(QUrl::fromLocalFile(m_home.filePath(QStringLiteral("photos/archive"))));
        folders->setReference(1, true);
        auto scanner = std::make_shared<FixedScanner>(
                QList<DuplicateGroup>{DuplicateGroup::make(QStringLiteral("hash%1").arg(serial), 1000, urls)});
        m_viewModel.setScannerFactory([scanner](ScanMode) { return scanner; });
        m_viewModel.startFolderScan();
    }

    // Publishes one group of the given files, in that order, as a scan of their folder.
    Q_INVOKABLE void publishGroup(const QList<QUrl> &urls)
    {
        releaseDeletions();
        m_store.reset();
        m_viewModel.itemStores()->setFileStore(nullptr);
        m_viewModel.scanFolders()->clear();
        auto scanner = std::make_shared<FixedScanner>(
                QList<DuplicateGroup>{DuplicateGroup::make(QStringLiteral("hash%1").arg(m_serial++), 1000, urls)});
        m_viewModel.setScannerFactory([scanner](ScanMode) { return scanner; });
        m_viewModel.startScanning(QUrl::fromLocalFile(m_home.path()));
    }

    Q_INVOKABLE QUrl writeImage(const QString &name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((m_serial * 47 + width) % 360, 160, 220));
        const QString path = m_home.filePath(QStringLiteral("photos/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        image.save(path, "PNG");
        return QUrl::fromLocalFile(path);
    }

    Q_INVOKABLE QUrl writeText(const QString &name)
    {
        const QString path = m_home.filePath(QStringLiteral("photos/") + name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("not a picture");
        return QUrl::fromLocalFile(path);
    }

    Q_INVOKABLE bool exists(const QUrl &url) const { return QFileInfo::exists(url.toLocalFile()); }

    // The file's bytes as a SHA-256 in hex; empty when it cannot be read.
    Q_INVOKABLE QString checksum(const QUrl &url) const
    {
        QFile file(url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    }
    Q_INVOKABLE QString nameOf(const QUrl &url) const { return url.fileName(); }
    // The hash of the shown group that holds `url`, and its size.
    Q_INVOKABLE QString groupOf(const QUrl &url) const
    {
        for (const DuplicateGroup &group : m_viewModel.state().groups()) {
            if (group.fileURLs.contains(url))
                return group.hash;
        }
        return {};
    }
    Q_INVOKABLE int groupSize(const QUrl &url) const
    {
        for (const DuplicateGroup &group : m_viewModel.state().groups()) {
            if (group.fileURLs.contains(url))
                return int(group.fileURLs.size());
        }
        return 0;
    }
    // The row of the results list that shows `url`.
    Q_INVOKABLE int rowOf(QObject *results, const QUrl &url) const
    {
        const auto *model = qobject_cast<ResultsModel *>(results);
        for (qsizetype row = 0; model && row < model->groups().size(); ++row) {
            if (model->groups().at(row).fileURLs.contains(url))
                return int(row);
        }
        return -1;
    }

    // Deletions of files wait from now on until releaseDeletions(); a new publish() ends that.
    Q_INVOKABLE void holdDeletions()
    {
        m_store = std::make_shared<BlockingFileStore>();
        m_viewModel.itemStores()->setFileStore(m_store);
    }
    Q_INVOKABLE bool deletionHeld() const { return m_store && m_store->isWaiting(); }
    Q_INVOKABLE void releaseDeletions()
    {
        if (m_store)
            m_store->release();
    }

private:
    QTemporaryDir m_home;
    AppViewModel m_viewModel;
    std::shared_ptr<BlockingFileStore> m_store;
    int m_serial = 0;
};

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        // The folders listed and the keep rules stay out of the user's own settings.
        static QTemporaryDir settings;
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        registerEngineEnumsForQml();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
        qmlRegisterSingletonInstance("LumasiftTest", 1, 0, "Fixture", new Fixture(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(resultsview, Setup)

#include "main.moc"
