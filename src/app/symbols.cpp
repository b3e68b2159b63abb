/*
 * Turns symbol names into images: a fixed table maps each symbol to a freedesktop theme icon name,
 * an index built once finds that icon's SVG file, and the image provider renders it recoloured.
 * requestImage splits its id into a colour and a symbol and looks the file up through iconPath,
 * which goes through themeIconName and installedIcons. It draws the SVG centred with its aspect
 * ratio kept, then fills over the drawn shape with a single colour or the accent gradient. An
 * unknown symbol, an icon file that is not installed, or an invalid SVG all give a transparent
 * image of the target size.
 */
#include "symbols.h"

#include "frosttheme.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

namespace {

// One table row; lookups take the first row whose symbol matches.
struct SymbolIcon
{
    // The name screens use, matched exactly and case-sensitively.
    const char *symbol;
    // A file base name searched for in the icon index.
    const char *themeIcon;
};

// Chosen for shape, not name: each Adwaita icon draws what the symbol draws.
constexpr SymbolIcon symbolTable[] = {
        {"photo", "image-x-generic-symbolic"},
        {"photo.stack", "emblem-photos-symbolic"},
        {"photo.stack.fill", "emblem-photos-symbolic"},
        {"photo.on.rectangle.angled", "folder-pictures-symbolic"},
        {"photo.fill.on.rectangle.fill", "image-x-generic-symbolic"},
        {"rectangle.on.rectangle", "edit-copy-symbolic"},
        {"square.on.square.fill", "edit-copy-symbolic"},
        {"folder.fill.badge.plus", "folder-new-symbolic"},
        {"checkmark.circle", "emblem-ok-symbolic"},
        {"checkmark.circle.fill", "emblem-default-symbolic"},
        {"circle", "radio-symbolic"},
        {"doc.text", "text-x-generic-symbolic"},
        {"trash", "user-trash-symbolic"},
        {"shield.checkered", "security-high-symbolic"},
        {"eye.fill", "view-reveal-symbolic"},
        {"arrow.top.right.and.arrow.bottom.left", "view-fullscreen-symbolic"},
        {"arrow.up.arrow.down", "view-sort-descending-symbolic"},
        {"arrow.down.circle.fill", "go-down-symbolic"},
        {"wand.and.stars", "starred-symbolic"},
        {"sparkles", "star-new-symbolic"},
        {"bolt.fill", "thunderbolt-symbolic"},
        {"book.fill", "accessories-dictionary-symbolic"},
        {"magnifyingglass", "system-search-symbolic"},
        {"gear", "emblem-system-symbolic"},
        {"sun.max.fill", "weather-clear-symbolic"},
        {"moon.fill", "weather-clear-night-symbolic"},
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
        {"folder", "folder-open-symbolic"},
        {"star.fill", "starred-symbolic"},
        {"folder.fill", "folder-symbolic"},
        {"arrow.up", "go-up-symbolic"},
        {"chevron.left", "go-previous-symbolic"},
        {"chevron.right", "go-next-symbolic"},
        {"arrow.left.arrow.right", "object-flip-horizontal-symbolic"},
        {"rectangle.split.2x1", "view-dual-symbolic"},
        {"arrow.down", "go-down-symbolic"},
        {"lock.fill", "system-lock-screen-symbolic"},
        {"xmark", "window-close-symbolic"},
        {"eye.slash", "view-conceal-symbolic"},
        {"plus", "list-add-symbolic"},
        {"list.number", "view-list-ordered-symbolic"},
};

QStringList iconRoots()
{
    // Qt's own theme search paths come first, then the icons folder of each generic data location,
    // then the system icons folder.
    QStringList roots = QIcon::themeSearchPaths();
    for (const QString &dataDir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        roots.append(dataDir + QStringLiteral("/icons"));
    roots.append(QStringLiteral("/usr/share/icons"));
    // Keeps the first occurrence of each root, so the order above holds.
    roots.removeDuplicates();
    return roots;
}

// Every scalable icon of the themes we draw from, by file name without ".svg". Built once:
// the Adwaita tree holds some hundreds of files.
const QHash<QString, QString> &installedIcons()
{
    // A function-local static is built on first use and never again, so icons installed later are
    // not found until restart.
    static const QHash<QString, QString> icons = [] {
        QHash<QString, QString> found;
        for (const QString &root : iconRoots()) {
            // Adwaita is scanned before hicolor in each root, and QHash::insert replaces an
            // existing entry, so a file with the same name found later (hicolor, or a later root)
            // wins.
            for (const char *theme : {"Adwaita", "hicolor"}) {
                QDirIterator it(root + QLatin1Char('/') + QLatin1String(theme) + QStringLiteral("/scalable"),
                                {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    it.next();
                    // completeBaseName drops only the last suffix, so "user-trash-symbolic.svg" is
                    // stored as "user-trash-symbolic".
                    found.insert(it.fileInfo().completeBaseName(), it.filePath());
                }
            }
        }
        return found;
    }();
    return icons;
}

} // namespace

namespace Symbols {

QString themeIconName(const QString &symbol)
{
    // Linear search in table order; an unlisted symbol gives an empty name.
    for (const SymbolIcon &entry : symbolTable) {
        if (symbol == QLatin1String(entry.symbol))
            return QLatin1String(entry.themeIcon);
    }
    return {};
}

QStringList knownSymbols()
{
    QStringList symbols;
    for (const SymbolIcon &entry : symbolTable)
        symbols.append(QLatin1String(entry.symbol));
    return symbols;
}

QString iconPath(const QString &symbol)
{
    const QString name = themeIconName(symbol);
    // An unknown symbol returns before the index is touched, so it never triggers the directory
    // scan.
    return name.isEmpty() ? QString() : installedIcons().value(name);
}

} // namespace Symbols

// Declared as an Image provider, so the engine asks for images through requestImage.
SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) { }

QImage SymbolImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // For "accent/trash" the slash is at 6, giving colour "accent" and symbol "trash"; with no
    // slash, left(-1) gives the whole id as the colour, and the empty symbol yields a transparent
    // image.
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QString colour = id.left(slash);
    const QString symbol = slash < 0 ? QString() : id.mid(slash + 1);

    // Width defaults to 16; height falls back to the width, then to 16, so 24×0 becomes 24×24, and
    // 0×32 becomes 16×32.
    const QSize target(requestedSize.width() > 0 ? requestedSize.width() : 16,
                       requestedSize.height() > 0 ? requestedSize.height() : requestedSize.width() > 0 ? requestedSize.width() : 16);
    // The engine is told the size actually produced.
    if (size)
        *size = target;
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    // Starts fully transparent, so every early return and every pixel outside the shape stay
    // see-through.
    image.fill(Qt::transparent);

    const QString path = Symbols::iconPath(symbol);
    if (path.isEmpty())
        return image;
    QSvgRenderer renderer(path);
    // A file that does not parse as SVG gives the blank image.
    if (!renderer.isValid())
        return image;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keep the icon's aspect ratio inside the requested box.
    QSizeF drawn = renderer.defaultSize().scaled(target, Qt::KeepAspectRatio);
    // Centred in the box: a 16×16 icon asked for at 32×24 is drawn 24×24 at (4, 0).
    renderer.render(&painter, QRectF(QPointF((target.width() - drawn.width()) / 2, (target.height() - drawn.height()) / 2), drawn));

    // Symbolic icons are one shape in one colour: keep their coverage, replace the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    if (colour == QLatin1String("accent")) {
        QLinearGradient gradient(0, 0, target.width(), 0);
        // A horizontal gradient across the full image width.
        gradient.setColorAt(0, FrostTheme::accentStart());
        gradient.setColorAt(1, FrostTheme::accentEnd());
        painter.fillRect(image.rect(), gradient);
    } else {
        // Tried first as a hex value ("ff6366f2" becomes "#ff6366f2"), then as a plain colour name
        // such as "white".
        QColor tint(QLatin1Char('#') + colour);
        if (!tint.isValid())
            tint = QColor(colour);
        // A colour that is still invalid falls back to black.
        painter.fillRect(image.rect(), tint.isValid() ? tint : QColor(Qt::black));
    }
    return image;
}
