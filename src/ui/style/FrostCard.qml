import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Lumasift

// A translucent card with a hairline light border and a soft shadow. Put the content inside;
// `padding` is the space around it, `cornerRadius` has no default on purpose.
Pane {
    id: card

    required property real cornerRadius
    readonly property bool dark: ThemeSettings.dark
    // What the card draws, for tests and for callers that stack their own layers.
    readonly property real shadowOpacity: dark ? 0.3 : 0.06
    readonly property real borderOpacity: dark ? 0.1 : 0.25

    padding: 0
    palette.windowText: FrostTheme.primaryText(dark)
    palette.text: FrostTheme.primaryText(dark)

    background: Item {
        // A blur material would go here on a platform with one; a translucent fill keeps the
        // card's look. The shadow lies 6 points below and spreads 16.
        RectangularGlow {
            x: 0
            y: 6
            width: parent.width
            height: parent.height
            glowRadius: 8
            spread: 0
            cornerRadius: card.cornerRadius + glowRadius
            color: Qt.rgba(0, 0, 0, card.shadowOpacity)
        }
        Rectangle {
            anchors.fill: parent
            radius: card.cornerRadius
            color: card.dark ? Qt.rgba(0.17, 0.18, 0.26, 0.62) : Qt.rgba(1, 1, 1, 0.62)
            // Qt Quick strokes the border inside the outline, so it never spills past the card.
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, card.borderOpacity)
        }
    }
}
