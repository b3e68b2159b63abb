#include "model/apperror.h"
#include "model/appstate.h"
#include "model/duplicategroup.h"
#include "model/isotime.h"
#include "model/localpath.h"
#include "model/photoasseturl.h"

#include <QTest>
#include <QTimeZone>

class ModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorTexts_data()
    {
        QTest::addColumn<AppError>("error");
        QTest::addColumn<QString>("text");
        const QUrl file = QUrl::fromLocalFile(QStringLiteral("/photos/trip/IMG 1.jpg"));
        // Only the file name from the URL appears in the message, not the directory path.
        QTest::addRow("deletion failed") << AppError::deletionFailed(file, QStringLiteral("Permission denied"))
                                         << "Failed to move IMG 1.jpg to Trash: Permission denied";
        // The count is the number of items in the list, and the items follow, joined by a comma
        // and a space.
        QTest::addRow("multiple deletions failed")
                << AppError::multipleDeletionsFailed({QStringLiteral("a.jpg"), QStringLiteral("b.png")})
                << "Failed to delete 2 file(s): a.jpg, b.png";
        QTest::addRow("one deletion failed in a batch")
                << AppError::multipleDeletionsFailed({QStringLiteral("The library refused")})
                << "Failed to delete 1 file(s): The library refused";
        QTest::addRow("restoration failed") << AppError::restorationFailed(file, QStringLiteral("File exists"))
                                            << "Failed to restore IMG 1.jpg from Trash: File exists";
        const QUrl photo = buildPhotoURL(QStringLiteral("A1/L0/001"));
        // Photo-library URLs carry no file name, so the display name passed as the third argument
        // is used in the text.
        QTest::addRow("library photo, deletion") << AppError::deletionFailed(photo, QStringLiteral("Deletion rejected"), QStringLiteral("IMG_0042.HEIC"))
                                                 << "Failed to move IMG_0042.HEIC to Trash: Deletion rejected";
        QTest::addRow("library photo, restoration")
                << AppError::restorationFailed(photo, QStringLiteral("Cannot undo"), QStringLiteral("IMG_0042.HEIC"))
                << "Failed to restore IMG_0042.HEIC from Trash: Cannot undo";
        QTest::addRow("batch stopped at a file")
                << AppError::multipleDeletionsFailed({QStringLiteral("IMG_0001.jpg: No such file or directory")})
                << "Failed to delete 1 file(s): IMG_0001.jpg: No such file or directory";
        QTest::addRow("unknown") << AppError::unknown(QStringLiteral("Photo Library access denied"))
                                 << "An unrecoverable error occurred: Photo Library access denied";
        QTest::addRow("cancelled") << AppError::scanCancelled() << "The scan operation was cancelled.";
        // A name or reason containing %1 or %2 must appear unchanged in the text, not be replaced
        // by other arguments.
        QTest::addRow("placeholders in names stay literal")
                << AppError::deletionFailed(QUrl::fromLocalFile(QStringLiteral("/x/%1.jpg")), QStringLiteral("%2"))
                << "Failed to move %1.jpg to Trash: %2";
    }

    void errorTexts()
    {
        QFETCH(AppError, error);
        QFETCH(QString, text);
        QCOMPARE(error.description(), text);
    }

    void errorEquality()
    {
        const QUrl a = QUrl::fromLocalFile(QStringLiteral("/a.jpg"));
        // Equal kind, URL and reason give equal errors; a different reason or a different kind
        // gives unequal ones.
        QCOMPARE(AppError::deletionFailed(a, QStringLiteral("x")), AppError::deletionFailed(a, QStringLiteral("x")));
        QVERIFY(AppError::deletionFailed(a, QStringLiteral("x")) != AppError::deletionFailed(a, QStringLiteral("y")));
        QVERIFY(AppError::deletionFailed(a, QStringLiteral("x")) != AppError::restorationFailed(a, QStringLiteral("x")));
    }

    void groupsAreValuesWithFreshIds()
    {
        const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/a.jpg")), QUrl::fromLocalFile(QStringLiteral("/b.jpg"))};
        const DuplicateGroup a = DuplicateGroup::make(QStringLiteral("h"), 3, urls);
        const DuplicateGroup b = DuplicateGroup::make(QStringLiteral("h"), 3, urls);
        // make gives each group a new id, so two groups built from the same hash, size and URLs
        // still differ.
        QVERIFY(a.id != b.id);
        QVERIFY(a != b);
        DuplicateGroup copy = a;
        QCOMPARE(copy, a);
        // A copy keeps the id, so it compares and hashes equal until one of its fields is changed.
        QCOMPARE(qHash(copy), qHash(a));
        copy.fileURLs.removeLast();
        QVERIFY(copy != a);
    }

    void resultsStatesEqualWhateverTheirGroups()
    {
        // A results state compares equal to another results state whatever groups either one
        // holds.
        QCOMPARE(AppState::results({}), AppState::results({DuplicateGroup()}));
        QVERIFY(AppState::idle() != AppState::scanning());
        QVERIFY(AppState::results({}) != AppState::idle());
    }

    void photoURLs_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addRow("plain with slashes") << "6F1D2E3A-7B8C/L0/001";
        QTest::addRow("query delimiters") << "a&b=c#d?e";
        QTest::addRow("percent and plus") << "50%+off";
        QTest::addRow("spaces and non-ASCII") << "Été 2024/ü ß";
        QTest::addRow("shotwell style") << "thumb000000000000002a";
    }

    void photoURLs()
    {
        QFETCH(QString, identifier);
        const QUrl url = buildPhotoURL(identifier);
        QCOMPARE(url.scheme(), QStringLiteral("photos"));
        QCOMPARE(url.host(), QStringLiteral("asset"));
        // The identifier goes in the query, not the path, so the path stays empty even when the
        // identifier holds slashes.
        QVERIFY(url.path().isEmpty());
        QVERIFY(isPhotoAssetURL(url));
        QCOMPARE(photoAssetIdentifier(url), std::optional<QString>(identifier));
        // It survives a trip through its text.
        QCOMPARE(photoAssetIdentifier(QUrl(url.toString(QUrl::FullyEncoded))), std::optional<QString>(identifier));
        // Slashes in the identifier are left unencoded in the fully encoded text.
        if (identifier.contains(QLatin1Char('/')))
            QVERIFY(url.toString(QUrl::FullyEncoded).contains(QLatin1Char('/')));
    }

    void photoURLReaders_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("isAsset");
        QTest::addColumn<QString>("identifier"); // empty: none
        QTest::addRow("no query") << QUrl(QStringLiteral("photos://asset")) << true << QString();
        QTest::addRow("no id item") << QUrl(QStringLiteral("photos://asset?x=1")) << true << QString();
        // An id item with an empty value counts as no identifier.
        QTest::addRow("empty id") << QUrl(QStringLiteral("photos://asset?id=")) << true << QString();
        // When the query holds several id items, the first one is returned, and other items are
        // skipped.
        QTest::addRow("first id wins") << QUrl(QStringLiteral("photos://asset?x=1&id=A/B&id=C")) << true << "A/B";
        QTest::addRow("host is ignored") << QUrl(QStringLiteral("photos://other?id=Q")) << true << "Q";
        // isPhotoAssetURL rejects the scheme, yet photoAssetIdentifier still reads the id, so the
        // reader does not check the scheme.
        QTest::addRow("scheme must be exact") << QUrl(QStringLiteral("Photos-x://asset?id=Q")) << false << "Q";
        QTest::addRow("file URL") << QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg")) << false << QString();
    }

    void photoURLReaders()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, isAsset);
        QFETCH(QString, identifier);
        QCOMPARE(isPhotoAssetURL(url), isAsset);
        QCOMPARE(photoAssetIdentifier(url).value_or(QString()), identifier);
    }

    void localPaths_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("escaped");
        QTest::addRow("plain") << QByteArray("/p/a b.jpg") << QStringLiteral("/p/a b.jpg");
        QTest::addRow("utf-8") << QByteArray("/p/\xc3\xa9t\xc3\xa9.jpg") << QStringLiteral("/p/\u00e9t\u00e9.jpg");
        // A byte that is not valid UTF-8 is written as a backslash, x, then its two hex digits.
        QTest::addRow("latin-1 byte") << QByteArray("/p/caf\xe9.jpg") << QStringLiteral("/p/caf\\xe9.jpg");
        QTest::addRow("lone continuation") << QByteArray("/p/\x80\xff.jpg") << QStringLiteral("/p/\\x80\\xff.jpg");
        // Newlines are escaped, so the escaped text cannot break into extra lines that look like
        // separate entries.
        QTest::addRow("newline forges no line") << QByteArray("/p/x.jpg\n\n4242 bytes  g\n  y.jpg")
                                                << QStringLiteral("/p/x.jpg\\n\\n4242 bytes  g\\n  y.jpg");
        QTest::addRow("percent and hash") << QByteArray("/p/100%#1?.jpg") << QStringLiteral("/p/100%#1?.jpg");
        // A literal backslash is doubled so it cannot be confused with an escape, and the ESC
        // control byte becomes \x1b.
        QTest::addRow("backslash and escape") << QByteArray("/p/a\\b\x1b[31m.jpg") << QStringLiteral("/p/a\\\\b\\x1b[31m.jpg");
    }

    // Any path survives a round trip through its URL byte for byte, and valid UTF-8 paths
    // give exactly the URL Qt would make.
    void localPaths()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, escaped);
        const QUrl url = fileUrlFromPath(path);
        QVERIFY(url.isLocalFile());
        QCOMPARE(localPathBytes(url), path);
        // The URL is also rebuilt from its fully encoded text, and the path must still come back
        // byte for byte.
        QCOMPARE(localPathBytes(QUrl(url.toString(QUrl::FullyEncoded))), path);
        // The expected file name is every byte after the last slash.
        QCOMPARE(fileNameBytes(url), path.mid(path.lastIndexOf('/') + 1));
        // Only paths that are valid UTF-8 survive this decode and re-encode unchanged, so only
        // they are compared with Qt's own fromLocalFile.
        if (QString::fromUtf8(path).toUtf8() == path)
            QCOMPARE(url, QUrl::fromLocalFile(QString::fromUtf8(path)));
        QCOMPARE(escapedPath(path), escaped);
    }

    void isoTimes_data()
    {
        QTest::addColumn<QDateTime>("moment");
        const auto utc = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); };
        QTest::addRow("the epoch") << utc(0);
        // A negative count of milliseconds gives 1969-12-31T23:59:59.999Z, which checks the path
        // taken for moments before the epoch.
        QTest::addRow("a millisecond before it") << utc(-1);
        QTest::addRow("a leap day") << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC);
        QTest::addRow("the day after a century's non-leap February") << QDateTime(QDate(2100, 3, 1), QTime(0, 0), Qt::UTC);
        QTest::addRow("a leap century") << QDateTime(QDate(2000, 2, 29), QTime(12, 0, 0, 7), Qt::UTC);
        QTest::addRow("long before the epoch") << QDateTime(QDate(1601, 1, 1), QTime(0, 0, 0, 1), Qt::UTC);
        QTest::addRow("first four-digit year") << QDateTime(QDate(1000, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::addRow("last four-digit year") << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
        // Years outside four digits are expected exactly as Qt prints them, not padded or clipped
        // to four.
        QTest::addRow("three-digit year, as Qt writes it") << QDateTime(QDate(999, 12, 31), QTime(1, 2, 3, 4), Qt::UTC);
        QTest::addRow("five-digit year, as Qt writes it") << QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC);
        // This zone is fourteen hours ahead of UTC, so the expected text is
        // 2026-05-31T11:30:00.000Z.
        QTest::addRow("a local time, written in UTC")
                << QDateTime(QDate(2026, 6, 1), QTime(1, 30), QTimeZone(QByteArrayLiteral("Pacific/Kiritimati")));
        // The offset is -3600 seconds, one hour behind UTC, so 00:15:00.250 is written as
        // 01:15:00.250Z.
        QTest::addRow("an offset") << QDateTime(QDate(2026, 1, 1), QTime(0, 15, 0, 250), Qt::OffsetFromUTC, -3600);
        QTest::addRow("invalid") << QDateTime();
        // Spread over every month, hour and millisecond of four centuries.
        for (qint64 i = 0, ms = -11'644'473'600'000; i < 64; ++i, ms += 197'385'123'457)
            QTest::addRow("spread %lld", i) << utc(ms);
    }

    // Written exactly as Qt writes the moment in UTC.
    void isoTimes()
    {
        QFETCH(QDateTime, moment);
        // An invalid moment must give an empty string; any valid one must give Qt's UTC ISO text
        // with milliseconds.
        QCOMPARE(isoUtcWithMs(moment), moment.isValid() ? moment.toUTC().toString(Qt::ISODateWithMs) : QString());
    }
};

QTEST_GUILESS_MAIN(ModelTest)
#include "tst_model.moc"
