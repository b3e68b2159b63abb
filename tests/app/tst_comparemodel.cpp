/*
 * Tests CompareModel, which shows two members of a duplicate group side by side. The tests cover
 * how it picks and steps the pair, flips the sides, marks through an AppViewModel's selection,
 * builds fact rows from ItemStore::Details, and lays out zoom and pan for both pictures. The
 * helpers u and members turn single letters into /photos/ URLs, and details fills only the fields
 * the rows compare. factRows is tested as a static function with a fixed locale, while
 * readsFactsAndSharesZoomAndPan writes real pictures and waits for the model to finish loading.
 */
#include "appviewmodel.h"
#include "comparemodel.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Lets Details travel in QTest data columns.
Q_DECLARE_METATYPE(ItemStore::Details)

namespace {

QUrl u(const char *name)
{
    return QUrl::fromLocalFile(QStringLiteral("/photos/") + QLatin1String(name));
}

// Each character becomes one URL; for example, "abc" gives /photos/a, /photos/b and /photos/c in
// that order.
QList<QUrl> members(const char *names)
{
    QList<QUrl> list;
    for (const char *c = names; *c; ++c)
        list.append(u(QByteArray(1, *c).constData()));
    return list;
}

ItemStore::Details details(QSize dimensions, qint64 size, const QString &format, const QDateTime &taken,
                           const QString &camera, const QDateTime &modified, const QByteArray &path)
{
    ItemStore::Details d;
    d.facts.dimensions = dimensions;
    d.facts.fileSize = size;
    d.format = format;
    d.facts.taken = taken;
    d.camera = camera;
    d.facts.modified = modified;
    d.facts.path = path;
    return d;
}

// Labels of the rows marked as differing, in row order.
QStringList differing(const QList<CompareModel::FactRow> &rows)
{
    QStringList labels;
    for (const CompareModel::FactRow &row : rows) {
        if (row.differs)
            labels.append(row.label);
    }
    return labels;
}

} // namespace

class CompareModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void factRows_data()
    {
        QTest::addColumn<ItemStore::Details>("left");
        QTest::addColumn<ItemStore::Details>("right");
        QTest::addColumn<QStringList>("differs");

        const QDateTime taken(QDate(2023, 7, 14), QTime(18, 35, 12));
        const QDateTime modified(QDate(2024, 1, 2), QTime(10, 0, 0));
        const ItemStore::Details original = details(QSize(4000, 3000), 2400000, QStringLiteral("JPEG"), taken,
                                                    QStringLiteral("FUJIFILM X-T3"), modified, "/p/a/IMG_1.jpg");
        ItemStore::Details copy = original;
        copy.facts.path = "/p/b/IMG_1.jpg";
        // Only the path differs, so only that row is flagged.
        QTest::addRow("a byte copy elsewhere") << original << copy << QStringList{QStringLiteral("Path")};

        ItemStore::Details small = copy;
        small.facts.dimensions = QSize(2000, 1500);
        small.facts.fileSize = 600000;
        small.format = QStringLiteral("WebP");
        QTest::addRow("a smaller export")
                << original << small
                << QStringList{QStringLiteral("Dimensions"), QStringLiteral("File size"), QStringLiteral("Format"), QStringLiteral("Path")};

        ItemStore::Details stripped = copy;
        stripped.camera.clear();
        stripped.facts.taken = QDateTime();
        // A value known on one side and empty on the other counts as differing.
        QTest::addRow("EXIF known on one side only")
                << original << stripped << QStringList{QStringLiteral("Date taken"), QStringLiteral("Camera"), QStringLiteral("Path")};

        const ItemStore::Details unknown;
        // Two default Details give equal texts everywhere, so no row differs.
        QTest::addRow("nothing known on either side") << unknown << unknown << QStringList{};

        ItemStore::Details sameMinute = copy;
        // Twenty seconds later but in the same minute gives the same modified text, so that row is
        // not flagged.
        sameMinute.facts.modified = modified.addSecs(20);
        QTest::addRow("modified in the same minute reads alike") << original << sameMinute << QStringList{QStringLiteral("Path")};

        ItemStore::Details fewBytesMore = copy;
        fewBytesMore.facts.fileSize = 2400010;
        // Both sizes read 2.4 MB, but the exact byte count in the text differs, as factTexts
        // shows.
        QTest::addRow("sizes that round alike still differ")
                << original << fewBytesMore << QStringList{QStringLiteral("File size"), QStringLiteral("Path")};
    }

    void factRows()
    {
        QFETCH(ItemStore::Details, left);
        QFETCH(ItemStore::Details, right);
        QFETCH(QStringList, differs);

        // A fixed locale keeps number and date texts the same on every machine.
        const QLocale locale(QLocale::English, QLocale::UnitedStates);
        const QList<CompareModel::FactRow> rows = CompareModel::factRows(left, right, locale);
        QStringList labels;
        for (const CompareModel::FactRow &row : rows)
            labels.append(row.label);
        // All seven rows come back in this order, even when nothing is known.
        QCOMPARE(labels, (QStringList{QStringLiteral("Dimensions"), QStringLiteral("File size"), QStringLiteral("Format"),
                                      QStringLiteral("Date taken"), QStringLiteral("Camera"), QStringLiteral("Modified"),
                                      QStringLiteral("Path")}));
        // Also covers the rule that a row differs exactly when its two texts differ.
        QCOMPARE(differing(rows), differs);
        // A value that differs is shown differently: the table never highlights two equal texts.
        for (const CompareModel::FactRow &row : rows)
            QCOMPARE(row.differs, row.left != row.right);
    }

    void factTexts()
    {
        const QLocale locale(QLocale::English, QLocale::UnitedStates);
        const auto rows = CompareModel::factRows(
                details(QSize(4000, 3000), 2400000, QStringLiteral("JPEG"), QDateTime(), QStringLiteral("Canon EOS R5"),
                        QDateTime(), "/p/\xc3\xa9t\xc3\xa9/a.jpg"),
                details(QSize(4000, 3000), 2400010, QStringLiteral("JPEG"), QDateTime(), QString(), QDateTime(), "/p/b.jpg"),
                locale);
        QCOMPARE(rows.at(0).left, QStringLiteral("4000 × 3000"));
        QCOMPARE(rows.at(1).left, QStringLiteral("2.4 MB (2,400,000 bytes)"));
        QCOMPARE(rows.at(1).right, QStringLiteral("2.4 MB (2,400,010 bytes)"));
        QCOMPARE(rows.at(4).left, QStringLiteral("Canon EOS R5"));
        // An unknown camera shows as empty text, not as a placeholder.
        QCOMPARE(rows.at(4).right, QString());
        QCOMPARE(rows.at(6).left, QStringLiteral("/p/été/a.jpg"));
    }

    void opensOnTheMarkedPairElseTheFirstTwo_data()
    {
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QString>("shown");
        // The pair is taken from the marks only when exactly two members are marked; any other
        // count falls back to the first two.
        QTest::addRow("nothing marked") << QString() << QStringLiteral("ab");
        QTest::addRow("two marked") << QStringLiteral("bd") << QStringLiteral("bd");
        QTest::addRow("one marked") << QStringLiteral("c") << QStringLiteral("ab");
        QTest::addRow("three marked") << QStringLiteral("bcd") << QStringLiteral("ab");
    }

    void opensOnTheMarkedPairElseTheFirstTwo()
    {
        QFETCH(QString, marked);
        QFETCH(QString, shown);
        AppViewModel vm;
        for (const QChar c : marked)
            vm.toggleSelection(u(QByteArray(1, c.toLatin1()).constData()));
        CompareModel model;
        model.setViewModel(&vm);
        model.open(members("abcd"));
        QVERIFY(model.isActive());
        QCOMPARE(model.leftUrl(), u(QByteArray(1, shown.at(0).toLatin1()).constData()));
        QCOMPARE(model.rightUrl(), u(QByteArray(1, shown.at(1).toLatin1()).constData()));
    }

    void aGroupOfOneDoesNotOpen()
    {
        CompareModel model;
        model.open(members("a"));
        // Comparing needs two members, so a group of one leaves the model inactive.
        QVERIFY(!model.isActive());
    }

    void stepsTheRightSideRoundTheOthers()
    {
        CompareModel model;
        model.openPair(members("abcd"), u("b"), u("a"));
        QVERIFY(model.canStep());
        // The right side steps through the members other than the left one (a, c and d), and a is
        // the first of them.
        QCOMPARE(model.stepText(), QStringLiteral("Copy 1 of 3"));
        QList<QUrl> seen;
        for (int i = 0; i < 4; ++i) {
            model.step(1);
            seen.append(model.rightUrl());
            QCOMPARE(model.leftUrl(), u("b"));
        }
        // Stepping forward from a goes c, d, then wraps to a and c, while the left side stays on
        // b.
        QCOMPARE(seen, (QList<QUrl>{u("c"), u("d"), u("a"), u("c")}));
        QCOMPARE(model.stepText(), QStringLiteral("Copy 2 of 3"));
        model.step(-1);
        model.step(-1);
        // Two steps back from c go to a and then wrap to d.
        QCOMPARE(model.rightUrl(), u("d"));

        CompareModel pair;
        pair.openPair(members("ab"), u("a"), u("b"));
        // A pair has no other member to step to, so step leaves the right side where it is.
        QVERIFY(!pair.canStep());
        pair.step(1);
        QCOMPARE(pair.rightUrl(), u("b"));
    }

    void flipSwapsTheSidesInPlace()
    {
        CompareModel model;
        model.openPair(members("abc"), u("a"), u("b"));
        QSignalSpy pair(&model, &CompareModel::pairChanged);
        model.toggleFlip();
        QVERIFY(model.isFlipped());
        QCOMPARE(model.leftUrl(), u("b"));
        QCOMPARE(model.rightUrl(), u("a"));
        // Each flip emits pairChanged once.
        QCOMPARE(pair.size(), 1);
        model.toggleFlip();
        QCOMPARE(model.leftUrl(), u("a"));
        QCOMPARE(model.rightUrl(), u("b"));
    }

    // "Keep This" unmarks the kept side and marks the other side only; the group's other
    // members and other groups keep their marks.
    void keepMarksTheOtherSide_data()
    {
        QTest::addColumn<bool>("flipped");
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("marked");
        // Marks a, b and x, with c unmarked; keeping a unmarks it and marks b, while x and c stay
        // as they were.
        QTest::addRow("keep left") << false << int(CompareModel::Left) << QStringLiteral("bx");
        QTest::addRow("keep right") << false << int(CompareModel::Right) << QStringLiteral("ax");
        // When flipped, the left side shows b, so keeping the left keeps b and marks a.
        QTest::addRow("keep left while flipped") << true << int(CompareModel::Left) << QStringLiteral("ax");
    }

    void keepMarksTheOtherSide()
    {
        QFETCH(bool, flipped);
        QFETCH(int, side);
        QFETCH(QString, marked);
        AppViewModel vm;
        vm.toggleSelection(u("a"));
        vm.toggleSelection(u("b"));
        vm.toggleSelection(u("x"));
        CompareModel model;
        model.setViewModel(&vm);
        model.openPair(members("abc"), u("a"), u("b"));
        if (flipped)
            model.toggleFlip();
        QSignalSpy markedChanged(&model, &CompareModel::markedChanged);
        model.keep(side);
        QSet<QUrl> expected;
        for (const QChar c : marked)
            expected.insert(u(QByteArray(1, c.toLatin1()).constData()));
        QCOMPARE(vm.selectedFiles(), expected);
        QVERIFY(!markedChanged.isEmpty());
        // After keep, the kept side reads unmarked and the other side reads marked.
        QCOMPARE(side == CompareModel::Left ? model.leftMarked() : model.rightMarked(), false);
        QCOMPARE(side == CompareModel::Left ? model.rightMarked() : model.leftMarked(), true);
    }

    // Facts come from the files on a worker; the zoom and pan follow the pictures' sizes.
    void readsFactsAndSharesZoomAndPan()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage large(400, 300, QImage::Format_RGB32);
        large.fill(Qt::darkCyan);
        QImage small = large.scaled(200, 150);
        const QString a = dir.filePath(QStringLiteral("large.jpg"));
        const QString b = dir.filePath(QStringLiteral("small.png"));
        QVERIFY(large.save(a, "JPEG"));
        QVERIFY(small.save(b, "PNG"));

        AppViewModel vm;
        CompareModel model;
        model.setViewModel(&vm);
        // A 200×150 viewport has the pictures' 4:3 shape, so fitting fills it exactly.
        model.setViewportSize(QSizeF(200, 150));
        model.openPair({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}, QUrl::fromLocalFile(a), QUrl::fromLocalFile(b));
        // Facts load on a worker, so the test waits until loading ends before reading them.
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(model.leftDimensions(), QSize(400, 300));
        QCOMPARE(model.rightDimensions(), QSize(200, 150));
        const QVariantList rows = model.rows();
        QCOMPARE(rows.size(), 7);
        QCOMPARE(rows.at(2).toMap().value(QStringLiteral("left")).toString(), QStringLiteral("JPEG"));
        QCOMPARE(rows.at(2).toMap().value(QStringLiteral("right")).toString(), QStringLiteral("PNG"));
        // The dimensions differ (400×300 against 200×150), so the first row is flagged.
        QVERIFY(rows.at(0).toMap().value(QStringLiteral("differs")).toBool());

        // Fit: both fill the viewport, nothing to pan; the larger picture is at half its size.
        QCOMPARE(model.zoom(), 1.0);
        // Zoom 1.0 means fit, and the text gives the larger picture's scale: 200 / 400 = 50 %.
        QCOMPARE(model.zoomText(), QStringLiteral("50 %"));
        QCOMPARE(model.leftRect(), QRectF(0, 0, 200, 150));
        QCOMPARE(model.rightRect(), QRectF(0, 0, 200, 150));
        QVERIFY(!model.canPan());

        // 100 %: the larger picture pixel for pixel, the smaller at the same scale of the scene.
        model.actualSize();
        // The scene is 400×300 and centred: (200 - 400) / 2 = -100 and (150 - 300) / 2 = -75.
        QCOMPARE(model.zoomText(), QStringLiteral("100 %"));
        QCOMPARE(model.leftRect(), QRectF(-100, -75, 400, 300));
        QCOMPARE(model.rightRect(), QRectF(-100, -75, 400, 300));
        QVERIFY(model.canPan());

        // A step to the right is a tenth of the viewport; panning stops at the picture's edge.
        model.panStep(1, 0);
        // A tenth of the 200-wide viewport is 20, and a step right moves the pictures left, from
        // -100 to -120.
        QCOMPARE(model.leftRect().x(), -120.0);
        // Twenty diagonal steps run into the limit at viewport minus picture: 200 - 400 = -200 and
        // 150 - 300 = -150.
        for (int i = 0; i < 20; ++i)
            model.panStep(1, 1);
        QCOMPARE(model.leftRect(), QRectF(-200, -150, 400, 300));
        QCOMPARE(model.rightRect(), model.leftRect());
        model.panBy(1000, 1000);
        // A large positive pan stops with the picture's corner at the viewport's corner.
        QCOMPARE(model.leftRect(), QRectF(0, 0, 400, 300));

        // Zooming in stops at 800 %; out, it stops at fit on the way.
        for (int i = 0; i < 30; ++i)
            model.zoomIn();
        // Thirty zoom-in steps reach 800 % and stop there.
        QCOMPARE(model.zoomText(), QStringLiteral("800 %"));
        // Thirty zoom-out steps come back down to fit and stop there.
        for (int i = 0; i < 30; ++i)
            model.zoomOut();
        QCOMPARE(model.zoom(), 1.0);
        QCOMPARE(model.leftRect(), QRectF(0, 0, 200, 150));

        // The wheel zooms about the pointer: the corner under it stays, and so does a point
        // inside once the pictures outgrow the viewport.
        model.zoomAt(2.0, 0, 0);
        // Zooming by 2 about the corner doubles the fitted 200×150 and keeps the origin.
        QCOMPARE(model.leftRect(), QRectF(0, 0, 400, 300));
        // The picture point under (150, 100) scales by 1.5 to (225, 150), so the origin moves to
        // 150 - 225 = -75 and 100 - 150 = -50.
        model.zoomAt(1.5, 150, 100);
        QCOMPARE(model.leftRect(), QRectF(-75, -50, 600, 450));
        model.fitToView();
        QCOMPARE(model.leftRect(), QRectF(0, 0, 200, 150));

        // Flipping keeps the view: each side shows the other picture in the same place.
        model.actualSize();
        // Gives a view away from the centre, so the check below shows that flipping keeps the pan.
        model.panStep(-1, 0);
        const QRectF before = model.leftRect();
        model.toggleFlip();
        QCOMPARE(model.leftRect(), before);
        // After the flip, the left side reports the smaller picture's size and its PNG format.
        QCOMPARE(model.leftDimensions(), QSize(200, 150));
        QCOMPARE(model.rows().at(2).toMap().value(QStringLiteral("left")).toString(), QStringLiteral("PNG"));
    }

    void closingForgetsThePair()
    {
        CompareModel model;
        model.openPair(members("ab"), u("a"), u("b"));
        QSignalSpy active(&model, &CompareModel::activeChanged);
        model.close();
        QVERIFY(!model.isActive());
        // close emits activeChanged once and clears the URLs and rows.
        QCOMPARE(active.size(), 1);
        QVERIFY(model.leftUrl().isEmpty());
        QVERIFY(model.rows().isEmpty());
    }
};

// Builds the application object the loading wait needs, then runs every slot above.
QTEST_MAIN(CompareModelTest)
#include "tst_comparemodel.moc"
