#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The colours of the three gradients of the frosted look (the accent, leading to trailing
// edge; the light and dark backdrops, top-leading to bottom-trailing corner), the label
// colours of each appearance, and the point sizes of the text styles the screens use.
class FrostTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor accentStart READ accentStart CONSTANT)
    Q_PROPERTY(QColor accentEnd READ accentEnd CONSTANT)
    Q_PROPERTY(QColor backgroundStart READ backgroundStart CONSTANT)
    Q_PROPERTY(QColor backgroundEnd READ backgroundEnd CONSTANT)
    Q_PROPERTY(QColor darkBackgroundStart READ darkBackgroundStart CONSTANT)
    Q_PROPERTY(QColor darkBackgroundEnd READ darkBackgroundEnd CONSTANT)
    Q_PROPERTY(int titleSize MEMBER titleSize CONSTANT)
    Q_PROPERTY(int title2Size MEMBER title2Size CONSTANT)
    Q_PROPERTY(int title3Size MEMBER title3Size CONSTANT)
    Q_PROPERTY(int headlineSize MEMBER headlineSize CONSTANT)
    Q_PROPERTY(int bodySize MEMBER bodySize CONSTANT)
    Q_PROPERTY(int captionSize MEMBER captionSize CONSTANT)
    Q_PROPERTY(int caption2Size MEMBER caption2Size CONSTANT)

public:
    using QObject::QObject;
    static QColor accentStart() { return QColor::fromRgbF(0.39f, 0.40f, 0.95f); }
    static QColor accentEnd() { return QColor::fromRgbF(0.66f, 0.33f, 0.97f); }
    static QColor backgroundStart() { return QColor::fromRgbF(0.91f, 0.92f, 0.96f); }
    static QColor backgroundEnd() { return QColor::fromRgbF(0.96f, 0.97f, 0.98f); }
    static QColor darkBackgroundStart() { return QColor::fromRgbF(0.08f, 0.09f, 0.14f); }
    static QColor darkBackgroundEnd() { return QColor::fromRgbF(0.11f, 0.12f, 0.18f); }

    Q_INVOKABLE static QColor primaryText(bool dark) { return dark ? QColor(0xf2, 0xf3, 0xf7) : QColor(0x1d, 0x1d, 0x22); }
    Q_INVOKABLE static QColor secondaryText(bool dark) { return dark ? QColor(0xa3, 0xa6, 0xb4) : QColor(0x5f, 0x62, 0x70); }
    // The keyboard focus ring: at least 3:1 against the theme's backgrounds and the cards on
    // them (WCAG 2.4.11); the accent itself is too pale for that on the dark ones.
    Q_INVOKABLE static QColor focusRing(bool dark) { return dark ? QColor(0x8a, 0xb4, 0xff) : QColor(0x1d, 0x4e, 0xd8); }

    // The desktop text styles, in points (pixels at scale 1).
    static constexpr int titleSize = 22;
    static constexpr int title2Size = 17;
    static constexpr int title3Size = 15;
    static constexpr int headlineSize = 13;
    static constexpr int bodySize = 13;
    static constexpr int captionSize = 11;
    static constexpr int caption2Size = 10;
};
