/*
 * Checks that FileManager::folderOf gives a file's parent folder byte for byte. It also checks
 * that showItem, when no file manager answers on the bus, hands the file's folder to the injected
 * opener and reports through itemShown. A library photo URL opens nothing.
 */
#include "filemanager.h"
#include "model/localpath.h"

#include <QSignalSpy>
#include <QTest>

class FileManagerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void folderOf_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("folder");
        QTest::addRow("plain") << QByteArray("/home/u/Pictures/a.jpg") << QByteArray("/home/u/Pictures");
        QTest::addRow("top level") << QByteArray("/a.jpg") << QByteArray("/");
        QTest::addRow("not UTF-8 kept as bytes") << QByteArray("/p/caf\xe9/a.jpg") << QByteArray("/p/caf\xe9");
    }
    void folderOf()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, folder);
        // The compare is on raw bytes, so the non-UTF-8 row must come back exactly, not with
        // replacement characters.
        QCOMPARE(localPathBytes(FileManager::folderOf(fileUrlFromPath(file))), folder);
    }

    // Without a file manager on the bus the folder is opened instead; a library photo, which
    // has no place on disk, is not shown at all.
    void fallsBackToTheFolder()
    {
        FileManager manager;
        // A connection that is named but never opened, so nothing can answer and showItem has to
        // take the folder fallback.
        manager.setBus(QDBusConnection(QStringLiteral("not connected")));
        QList<QUrl> opened;
        manager.setFolderOpener([&](const QUrl &folder) {
            opened.append(folder);
            return true;
        });
        QSignalSpy shown(&manager, &FileManager::itemShown);
        const QUrl file = fileUrlFromPath("/p/caf\xe9/a b.jpg");
        manager.showItem(file);
        QCOMPARE(opened, QList<QUrl>{fileUrlFromPath("/p/caf\xe9")});
        QCOMPARE(shown.size(), 1);
        // The last flag is true here, where the opener ran, and false for the library photo below,
        // where nothing was opened.
        QCOMPARE(shown.first(), (QList<QVariant>{file, false, true}));

        manager.showItem(QUrl(QStringLiteral("photos://asset?id=A")));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(shown.last(), (QList<QVariant>{QUrl(QStringLiteral("photos://asset?id=A")), false, false}));
    }
};

QTEST_GUILESS_MAIN(FileManagerTest)
#include "tst_filemanager.moc"
