/*
 * Checks that every symbol name the app uses maps to an icon that is actually installed, and that
 * the symbol image provider paints symbols as asked. The data function gathers names from three
 * places: the symbol table, the literal symbol: entries scanned out of the module's QML resources,
 * and the icon and theme-symbol accessors. It makes one row per name, and the test function then
 * requires a theme icon name and an existing file for each. The remaining slots request images
 * from SymbolImageProvider with ids of the form colour/name and inspect their pixels.
 */
#include "appconstants.h"
#include "apptheme.h"
#include "symbols.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// Every symbol the screens name must draw something: a name missing from the table, or a
// table entry whose icon is not installed, leaves an empty square on screen.
class SymbolsTest : public QObject
{
    Q_OBJECT

private:
    // The symbols the QML of the module names literally (symbol: "trash").
    static QSet<QString> symbolsInScreens()
    {
        QSet<QString> symbols;
        // Takes the whole rest of each line after "symbol:", so a conditional such as symbol: busy
        // ? "x" : "y" yields both quoted names.
        static const QRegularExpression literal(QStringLiteral(R"re(symbol:[^\n]*)re"));
        // Accepts only lowercase dotted names such as "checkmark.circle.fill" and captures them
        // without quotes, so other quoted strings on the same line, with capitals or spaces, are
        // not collected.
        static const QRegularExpression quoted(QStringLiteral(R"re("([a-z]+(?:\.[a-z0-9]+)*)")re"));
        QDirIterator it(QStringLiteral(":/qt/qml/Lumasift/ui"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // An unreadable file is skipped without failing; the magnifyingglass check in the data
            // function catches a scan that found nothing.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch &line : literal.globalMatch(text)) {
                for (const QRegularExpressionMatch &name : quoted.globalMatch(line.captured()))
                    symbols.insert(name.captured(1));
            }
        }
        return symbols;
    }

    // Counts pixels with any alpha above zero, partly transparent edge pixels included; zero means
    // nothing was drawn.
    static int opaquePixels(const QImage &image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qAlpha(image.pixel(x, y)) > 0;
        return count;
    }

private Q_SLOTS:
    void everySymbolResolvesToAnInstalledIcon_data()
    {
        QTest::addColumn<QString>("symbol");
        const QStringList known = Symbols::knownSymbols();
        // A set, so a name found in more than one source gets a single row.
        QSet<QString> symbols(known.cbegin(), known.cend());
        symbols.unite(symbolsInScreens());
        for (const QString &icon : {AppIcons::appIcon(), AppIcons::exactMatch(), AppIcons::similarMatch(), AppIcons::folderPlus(),
                                    AppIcons::checkmarkCircle(), AppIcons::photoCopies(), AppIcons::docText(), AppIcons::trash(),
                                    AppIcons::keepShield(), AppIcons::eyePreview(), AppIcons::refresh()})
            symbols.insert(icon);
        for (AppTheme theme : allAppThemes())
            symbols.insert(appThemeSymbol(theme));
        // If the resource path were wrong, symbolsInScreens would return nothing and the test
        // would quietly cover only the table's own names; this known screen symbol guards against
        // that.
        QVERIFY2(symbols.contains(QStringLiteral("magnifyingglass")), "the screens' QML was not found in the resources");
        for (const QString &symbol : symbols)
            QTest::newRow(qPrintable(symbol)) << symbol;
    }
    void everySymbolResolvesToAnInstalledIcon()
    {
        QFETCH(QString, symbol);
        // Checked separately from the path, so a name missing from the table fails with a
        // different message than a table entry whose icon file is absent.
        QVERIFY2(!Symbols::themeIconName(symbol).isEmpty(), "not in the symbol table");
        const QString path = Symbols::iconPath(symbol);
        QVERIFY2(!path.isEmpty(), qPrintable(Symbols::themeIconName(symbol) + QStringLiteral(" is not installed")));
        QVERIFY(QFile::exists(path));
    }

    void drawsInTheAskedColour()
    {
        SymbolImageProvider provider;
        QSize size;
        const QImage image = provider.requestImage(QStringLiteral("ffff0000/trash"), &size, QSize(32, 32));
        QCOMPARE(size, QSize(32, 32));
        QCOMPARE(image.size(), QSize(32, 32));
        // Requiring more than 32 drawn pixels out of 1024 stops a blank image from passing the
        // colour loop below with nothing to check.
        QVERIFY(opaquePixels(image) > 32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only fully opaque pixels are compared, because antialiased edges blend the
                // colour with transparency.
                if (pixel.alpha() == 255)
                    QCOMPARE(pixel.rgb(), qRgb(255, 0, 0));
            }
        }
    }

    void accentRunsFromIndigoToViolet()
    {
        SymbolImageProvider provider;
        // The "accent" prefix replaces a colour; the test scans the middle row, y = 32, inward
        // from each side for the first fully opaque pixel.
        const QImage image = provider.requestImage(QStringLiteral("accent/checkmark.circle.fill"), nullptr, QSize(64, 64));
        QColor left, right;
        for (int x = 0; x < 64 && !left.isValid(); ++x)
            if (image.pixelColor(x, 32).alpha() == 255)
                left = image.pixelColor(x, 32);
        for (int x = 63; x >= 0 && !right.isValid(); --x)
            if (image.pixelColor(x, 32).alpha() == 255)
                right = image.pixelColor(x, 32);
        // Both colours stay invalid if row 32 has no opaque pixel, which would make the
        // comparisons below meaningless.
        QVERIFY(left.isValid() && right.isValid());
        QVERIFY(left.blue() > left.red()); // indigo on the leading edge
        QVERIFY(right.red() > left.red()); // violet towards the trailing edge
    }

    void unknownSymbolGivesAnEmptyImageOfTheAskedSize()
    {
        SymbolImageProvider provider;
        QSize size;
        // An unknown name still yields an image of the requested size, only fully transparent.
        const QImage image = provider.requestImage(QStringLiteral("white/no.such.symbol"), &size, QSize(20, 20));
        QCOMPARE(size, QSize(20, 20));
        QCOMPARE(opaquePixels(image), 0);
        // An id with no colour part and no requested size falls back to a 16×16 image.
        const QImage malformed = provider.requestImage(QStringLiteral("trash"), &size, QSize());
        QCOMPARE(malformed.size(), QSize(16, 16));
    }
};

QTEST_MAIN(SymbolsTest)
#include "tst_symbols.moc"
