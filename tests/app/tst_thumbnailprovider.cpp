/*
 * Tests ThumbnailProvider, an asynchronous image provider answering ids built by idFor from a URL,
 * a quality and optionally a corner radius, or by ThumbnailSources. Local files are decoded
 * through decodeFile. Library assets, addressed by URLs from buildPhotoURL, go through ItemStores
 * to a FakePhotoLibrary, which some tests subclass to record the thread or size of each
 * requestImage call. The ask helper stands in for the image loader: it requests a response, waits
 * for finished, and returns the image or the error string. Tests cover decoded sizes, failures,
 * non-UTF-8 file names, quick and final pictures, sizes asked of the library, rounded cutting,
 * malformed ids, and URLs with special characters.
 */
#include "preview/thumbnailprovider.h"
#include "model/localpath.h"
#include "model/photoasseturl.h"
#include "../support/fixtures.h"
#include "fakephotolibrary.h"
#include "store/itemstores.h"

#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <cstdio>
#include <unistd.h>

namespace {

// The image is null when no texture came back; error is the response's errorString, empty on
// success, or "no answer" on a timeout.
struct Answer
{
    QImage image;
    QString error;
};

// Asks the provider and waits for its answer, as the image loader would.
Answer ask(ThumbnailProvider &provider, const QString &id, QSize size)
{
    // The response is owned here and deleted when ask returns.
    std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, size));
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    // An emission recorded before wait starts leaves the spy non-empty even though wait then times
    // out, so only an empty spy counts as no answer.
    if (!finished.wait(5000) && finished.isEmpty())
        return {{}, QStringLiteral("no answer")};
    Answer answer{{}, response->errorString()};
    // The texture factory is owned here too; a failed request gives none, and the image stays
    // null.
    std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
    if (texture)
        answer.image = texture->image();
    return answer;
}

// Writes a solid-colour image of the given size in the given format and reports whether saving
// worked.
bool writeImage(const QString &path, QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image.save(path, format);
}

} // namespace

class ThumbnailProviderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filesDecodeAtTheSizeShown_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("expected");
        // The image covers the box, so its shorter side fills it: 1600×1200 scaled by 200/1200
        // gives 266.7×200, expected as 267×200.
        QTest::addRow("landscape jpeg covers the box") << QSize(1600, 1200) << QByteArray("jpg") << QSize(200, 200) << QSize(267, 200);
        // 300×900 scaled by 100/300 gives 100×300.
        QTest::addRow("portrait png covers the box") << QSize(300, 900) << QByteArray("png") << QSize(100, 100) << QSize(100, 300);
        // An image already smaller than the box keeps its own size rather than being enlarged.
        QTest::addRow("small image is not enlarged") << QSize(50, 40) << QByteArray("png") << QSize(200, 200) << QSize(50, 40);
    }
    void filesDecodeAtTheSizeShown()
    {
        QFETCH(QSize, stored);
        QFETCH(QByteArray, format);
        QFETCH(QSize, box);
        QFETCH(QSize, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("photo.") + QString::fromLatin1(format));
        QVERIFY(writeImage(path, stored, format.constData()));

        // Within a pixel: rounding the shorter side is the decoder's business.
        const auto near = [](QSize a, QSize b) { return qAbs(a.width() - b.width()) <= 1 && qAbs(a.height() - b.height()) <= 1; };
        const QSize decoded = ThumbnailProvider::decodeFile(QFile::encodeName(path), box).size();
        QVERIFY2(near(decoded, expected), qPrintable(QStringLiteral("%1x%2").arg(decoded.width()).arg(decoded.height())));
        // Neither side may fall below the box, or below the stored size when the image is smaller
        // than the box.
        QVERIFY(decoded.width() >= std::min(box.width(), stored.width()) && decoded.height() >= std::min(box.height(), stored.height()));
        ThumbnailProvider provider;
        // The same file must come out at the same size through the provider's Final path.
        const Answer answer = ask(provider, ThumbnailProvider::idFor(QUrl::fromLocalFile(path), ThumbnailProvider::Quality::Final), box);
        QCOMPARE(answer.error, QString());
        QVERIFY(near(answer.image.size(), expected));
    }

    void unreadableFilesFail_data()
    {
        QTest::addColumn<QByteArray>("contents"); // empty: no file at all
        QTest::addRow("text file") << QByteArray("just some words");
        QTest::addRow("missing file") << QByteArray();
    }
    void unreadableFilesFail()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The "missing file" row writes nothing, so the URL below points at no file.
        if (!contents.isEmpty())
            QVERIFY(fixtures::writeFile(dir.path(), QStringLiteral("notes.jpg"), contents));
        const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.jpg")));
        ThumbnailProvider provider;
        const Answer answer = ask(provider, ThumbnailProvider::idFor(url, ThumbnailProvider::Quality::Final), QSize(200, 200));
        // A text file with a .jpg name and a file that does not exist both fail with a message and
        // no image.
        QVERIFY(answer.image.isNull());
        QVERIFY(!answer.error.isEmpty());
    }

    void fileNamedInRawBytes()
    {
        // A name that is not UTF-8 reaches the provider percent-encoded in its file URL.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString plain = dir.filePath(QStringLiteral("plain.png"));
        QVERIFY(writeImage(plain, QSize(120, 80), "png"));
        // The name is built as raw bytes and renamed with POSIX rename, so the name on disk holds
        // exactly these bytes.
        const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9.png";
        QCOMPARE(::rename(QFile::encodeName(plain).constData(), raw.constData()), 0);
        ThumbnailProvider provider;
        // 60×40 has the same aspect as 120×80, so the decoded size is exact, and matching it
        // proves the renamed file was found.
        const Answer answer = ask(provider, ThumbnailProvider::idFor(fileUrlFromPath(raw), ThumbnailProvider::Quality::Final), QSize(60, 40));
        ::unlink(raw.constData()); // QTemporaryDir cannot remove it
        QCOMPARE(answer.error, QString());
        QCOMPARE(answer.image.size(), QSize(60, 40));
    }

    void libraryAssets()
    {
        // Records where the library is used: never on the UI thread.
        struct RecordingLibrary : FakePhotoLibrary
        {
            // One entry per requestImage call, recording the thread it ran on.
            QList<QThread *> threads;
            void requestImage(const PhotoAsset &asset, QSize size, PhotoContentMode mode, const PhotoImageRequestOptions &options,
                              std::function<void(const QImage &, const PhotoImageResultInfo &)> handler) override
            {
                threads.append(QThread::currentThread());
                FakePhotoLibrary::requestImage(asset, size, mode, options, std::move(handler));
            }
        };
        auto library = std::make_shared<RecordingLibrary>();
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::red);
        library->assets.insert(QStringLiteral("A/1"), FakeAsset{{}, {}, picture});
        // The default-constructed "blank" asset is one of the failing cases below.
        library->assets.insert(QStringLiteral("blank"), FakeAsset{});
        ThumbnailProvider provider(std::make_shared<ItemStores>(library));
        const QSize box(200, 200);
        using Q = ThumbnailProvider::Quality;

        // The quick picture first (degraded), then the final one.
        const Answer quick = ask(provider, ThumbnailProvider::idFor(buildPhotoURL("A/1"), Q::Quick), box);
        // The quick picture is the 400×300 asset halved to fit inside the 200×200 box.
        QCOMPARE(quick.image.size(), QSize(200, 150));
        const Answer final = ask(provider, ThumbnailProvider::idFor(buildPhotoURL("A/1"), Q::Final), box);
        // The final picture comes at the asset's full 400×300, not reduced to the box.
        QCOMPARE(final.image.size(), QSize(400, 300));
        // The delivery modes are recorded in request order: fast format for quick, high quality
        // for final.
        QCOMPARE(library->imageRequests,
                 (QList<PhotoImageRequestOptions::DeliveryMode>{PhotoImageRequestOptions::DeliveryMode::FastFormat,
                                                                PhotoImageRequestOptions::DeliveryMode::HighQualityFormat}));
        QCOMPARE(library->threads.size(), 2);
        // Both library calls happened off the thread running the test.
        QVERIFY(!library->threads.contains(QThread::currentThread()));

        // A URL the library cannot address, an id with no asset and the blank asset each fail with
        // an error and no image.
        for (const QUrl &url : {QUrl("photos://asset"), buildPhotoURL("gone"), buildPhotoURL("blank")}) {
            const Answer answer = ask(provider, ThumbnailProvider::idFor(url, Q::Final), box);
            QVERIFY2(answer.image.isNull() && !answer.error.isEmpty(), qPrintable(url.toString()));
        }
        // A file has no quick picture; only its final one counts.
        QVERIFY(!ask(provider, ThumbnailProvider::idFor(QUrl::fromLocalFile("/x.jpg"), Q::Quick), box).error.isEmpty());
    }

    // Cards get the library's one picture size; a final picture asked for larger (a comparison
    // zoomed in) is asked of the library at its own size, and a quick one never is.
    void libraryPicturesLargerThanACardAreAskedAtTheirSize_data()
    {
        QTest::addColumn<bool>("quick");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("asked");
        // Boxes no larger than a card are asked at the library's 400×400; a box exceeding that on
        // either side, such as 900×300, is asked at its own size for a final picture, while a
        // quick one stays at 400×400.
        QTest::addRow("card") << false << QSize(200, 200) << QSize(400, 400);
        QTest::addRow("full size") << false << QSize(4000, 3000) << QSize(4000, 3000);
        QTest::addRow("wider only") << false << QSize(900, 300) << QSize(900, 300);
        QTest::addRow("quick stays small") << true << QSize(4000, 3000) << QSize(400, 400);
    }
    void libraryPicturesLargerThanACardAreAskedAtTheirSize()
    {
        QFETCH(bool, quick);
        QFETCH(QSize, box);
        QFETCH(QSize, asked);
        struct SizeRecordingLibrary : FakePhotoLibrary
        {
            QList<QSize> sizes;
            void requestImage(const PhotoAsset &asset, QSize size, PhotoContentMode mode, const PhotoImageRequestOptions &options,
                              std::function<void(const QImage &, const PhotoImageResultInfo &)> handler) override
            {
                sizes.append(size);
                FakePhotoLibrary::requestImage(asset, size, mode, options, std::move(handler));
            }
        };
        auto library = std::make_shared<SizeRecordingLibrary>();
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::red);
        library->assets.insert(QStringLiteral("A/1"), FakeAsset{{}, {}, picture});
        ThumbnailProvider provider(std::make_shared<ItemStores>(library));
        const auto quality = quick ? ThumbnailProvider::Quality::Quick : ThumbnailProvider::Quality::Final;
        ask(provider, ThumbnailProvider::idFor(buildPhotoURL("A/1"), quality), box);
        QVERIFY(!library->sizes.isEmpty());
        // Only the last recorded size is compared, which is the one that belongs to this request.
        QCOMPARE(library->sizes.constLast(), asked);
    }

    // A card's picture arrives cut to the card with its top corners rounded, so the card needs
    // no mask. Files and library assets alike; small pictures are enlarged to fill the card.
    void roundedPicturesArriveCutToTheBox_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<bool>("asset");
        QTest::addColumn<QSize>("box");
        QTest::addRow("landscape file") << QSize(1600, 1200) << false << QSize(200, 200);
        QTest::addRow("portrait file, wide box") << QSize(300, 900) << false << QSize(240, 100);
        QTest::addRow("file smaller than the box") << QSize(50, 40) << false << QSize(200, 200);
        QTest::addRow("library asset") << QSize(400, 300) << true << QSize(200, 200);
    }
    void roundedPicturesArriveCutToTheBox()
    {
        QFETCH(QSize, stored);
        QFETCH(bool, asset);
        QFETCH(QSize, box);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto library = std::make_shared<FakePhotoLibrary>();
        QImage picture(stored, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        library->assets.insert(QStringLiteral("A/1"), FakeAsset{{}, {}, picture});
        const QString path = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(picture.save(path));
        const QUrl url = asset ? buildPhotoURL("A/1") : QUrl::fromLocalFile(path);

        ThumbnailProvider provider(std::make_shared<ItemStores>(library));
        // The third argument to idFor is the corner radius, 16 pixels here.
        const Answer answer = ask(provider, ThumbnailProvider::idFor(url, ThumbnailProvider::Quality::Final, 16), box);
        QCOMPARE(answer.error, QString());
        // The image is exactly the box whatever the stored aspect, including the 50×40 file
        // enlarged to 200×200.
        QCOMPARE(answer.image.size(), box);
        const int w = box.width(), h = box.height();
        // Outside the top curves: transparent. Bottom corners and the middle: the picture.
        QCOMPARE(qAlpha(answer.image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(answer.image.pixel(w - 1, 0)), 0);
        for (QPoint p : {QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(w / 2, h / 2), QPoint(w / 2, 0), QPoint(0, h / 2)})
            QCOMPARE(QColor(answer.image.pixel(p)), QColor(Qt::darkCyan));
    }

    void malformedIdsFail_data()
    {
        QTest::addColumn<QString>("id");
        // A file URL in base64url form, as the second part of an id takes it; each row damages a
        // different part around it.
        const QString file = QString::fromLatin1(QByteArray("file:///x.png").toBase64(QByteArray::Base64UrlEncoding));
        QTest::addRow("no url") << QStringLiteral("final");
        QTest::addRow("radius not a number") << QStringLiteral("final/%1/big").arg(file);
        QTest::addRow("negative radius") << QStringLiteral("final/%1/-4").arg(file);
        QTest::addRow("extra part") << QStringLiteral("final/%1/4/4").arg(file);
    }
    void malformedIdsFail()
    {
        QFETCH(QString, id);
        ThumbnailProvider provider;
        const Answer answer = ask(provider, id, QSize(20, 20));
        QVERIFY(answer.image.isNull());
        // Every malformed id fails with this one fixed message.
        QCOMPARE(answer.error, QStringLiteral("Not a thumbnail source"));
    }

    void idsSurviveAnyUrl()
    {
        // Characters a URL path would decode or split on must reach the provider unchanged.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The space, '#', '%20' and '?' would be read in a URL as a separator, a fragment, a
        // percent escape and a query.
        const QString path = dir.filePath(QStringLiteral("a #1 %20 ?.png"));
        QVERIFY(writeImage(path, QSize(10, 10), "png"));
        ThumbnailSources sources;
        const QUrl source = sources.source(QUrl::fromLocalFile(path));
        QCOMPARE(source.scheme(), QStringLiteral("image"));
        ThumbnailProvider provider;
        // Stripping the "image" scheme and authority and dropping the leading slash leaves the id
        // part of the source.
        const QString id = source.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
        QCOMPARE(ask(provider, id, QSize(10, 10)).image.size(), QSize(10, 10));
        // A local file gets no quick source, only an empty URL.
        QCOMPARE(sources.quickSource(QUrl::fromLocalFile(path)), QUrl());
    }
};

QTEST_MAIN(ThumbnailProviderTest)
#include "tst_thumbnailprovider.moc"
