#pragma once

#include <QQuickImageProvider>
#include <QString>
#include <QStringList>

// The screens name their icons by symbol ("trash", "photo.stack", ...). One table maps every
// symbol to a symbolic icon of the freedesktop icon theme, which the "symbol" image provider
// draws in one colour or in the accent gradient.
namespace Symbols {

// The theme icon for a symbol ("user-trash-symbolic"); empty for an unknown symbol.
QString themeIconName(const QString &symbol);
// Every symbol the table knows.
QStringList knownSymbols();
// The icon file of a symbol, looked up in the icon themes' folders; empty when not installed.
QString iconPath(const QString &symbol);

} // namespace Symbols

// image://symbol/<colour>/<symbol>, where <colour> is a colour name Qt understands written
// without '#' ("ff6366f2", "white") or "accent" for the accent gradient. The size asked for
// by the Image's sourceSize is honoured; 16 × 16 without one.
class SymbolImageProvider : public QQuickImageProvider
{
public:
    SymbolImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
