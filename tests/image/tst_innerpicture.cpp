#include "image/innerpicture.h"
#include "imagefixtures.h"

#include <QTest>

// The largest inner picture: a photograph on a pad or in a window is found where it lies; a
// photograph alone, or a page, has none.
class InnerPictureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsThePictureInsideItsFrame_data()
    {
        using namespace imagefixtures;
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QRect>("placed"); // a null rectangle: no inner picture
        QRect at;
        QImage picture = onPad(detailedScene(1), 0.7, false, &at);
        QTest::addRow("on a plain pad") << picture << at;
        picture = onPad(detailedScene(2), 0.65, true, &at);
        QTest::addRow("on a pad of its own blurred enlargement") << picture << at;
        picture = inWindow(detailedScene(3), 0.7, &at);
        QTest::addRow("in a window") << picture << at;
        // A smooth picture has less detail than the menus' words around it; its sharp edges
        // all round still make it a picture.
        picture = inWindow(scene(4, QSize(640, 480)), 0.6, &at);
        QTest::addRow("a smooth picture in a window") << picture << at;
        picture = onPad(detailedScene(5, QSize(480, 640)), 0.75, false, &at);
        QTest::addRow("upright, on a plain pad") << picture << at;
        QTest::addRow("a photograph alone") << detailedScene(6) << QRect();
        QTest::addRow("a smooth photograph alone") << scene(7, QSize(640, 480)) << QRect();
        QTest::addRow("a page") << prosePage(8) << QRect();
        QImage blank(400, 300, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QTest::addRow("a blank picture") << blank << QRect();
        QTest::addRow("too small to tell") << onPad(detailedScene(9, QSize(40, 30)), 0.7, false) << QRect();
        QTest::addRow("no picture") << QImage() << QRect();
    }

    void findsThePictureInsideItsFrame()
    {
        QFETCH(QImage, picture);
        QFETCH(QRect, placed);
        // As the scan gives it: stored as JPEG, decoded at most at the print's size.
        QImage stored = picture;
        if (!stored.isNull()) {
            if (std::max(stored.width(), stored.height()) > 256)
                stored = stored.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            stored = QImage::fromData(imagefixtures::encode(stored, "jpeg", 85));
        }
        const QRectF found = InnerPicture::findShare(stored);
        if (placed.isNull()) {
            QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("found %1 %2 %3 %4").arg(found.x()).arg(found.y()).arg(found.width()).arg(found.height())));
            return;
        }
        const QRectF expected(double(placed.x()) / picture.width(), double(placed.y()) / picture.height(),
                              double(placed.width()) / picture.width(), double(placed.height()) / picture.height());
        const auto near = [](double a, double b) { return std::abs(a - b) <= 0.015; };
        QVERIFY2(near(found.left(), expected.left()) && near(found.top(), expected.top()) && near(found.right(), expected.right())
                         && near(found.bottom(), expected.bottom()),
                 qPrintable(QStringLiteral("found %1 %2 %3 %4, placed %5 %6 %7 %8")
                                    .arg(found.left()).arg(found.top()).arg(found.right()).arg(found.bottom())
                                    .arg(expected.left()).arg(expected.top()).arg(expected.right()).arg(expected.bottom())));
        // The same region in pixels, whatever the size the picture is given at.
        const QImage larger = picture.scaled(512, 512, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QRectF again = InnerPicture::findShare(larger);
        QVERIFY(near(again.left(), expected.left()) && near(again.right(), expected.right()));
    }
};

QTEST_MAIN(InnerPictureTest)
#include "tst_innerpicture.moc"
