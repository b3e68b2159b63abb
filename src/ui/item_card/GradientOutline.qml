import QtQuick

// A rounded outline stroked inside the shape with a left-to-right gradient, from plain
// rectangles: each side half is a rounded ring in its end colour under a rectangular clip, and
// the straight top and bottom edges carry the gradient. No offscreen layer is drawn.
Item {
    id: outline

    property real cornerRadius: 16
    property real lineWidth: 2
    property color startColor
    property color endColor

    Repeater {
        model: 2
        Item {
            required property int index
            x: index === 0 ? 0 : outline.width / 2
            width: outline.width / 2
            height: outline.height
            clip: true
            Rectangle {
                x: index === 0 ? 0 : -outline.width / 2
                width: outline.width
                height: outline.height
                radius: outline.cornerRadius
                color: "transparent"
                border.width: outline.lineWidth
                border.color: index === 0 ? outline.startColor : outline.endColor
            }
        }
    }
    Repeater {
        model: 2
        Rectangle {
            required property int index
            x: outline.cornerRadius
            y: index === 0 ? 0 : outline.height - outline.lineWidth
            width: outline.width - 2 * outline.cornerRadius
            height: outline.lineWidth
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.tint(outline.startColor, Qt.rgba(outline.endColor.r, outline.endColor.g, outline.endColor.b, outline.cornerRadius / Math.max(1, outline.width))) }
                GradientStop { position: 1; color: Qt.tint(outline.endColor, Qt.rgba(outline.startColor.r, outline.startColor.g, outline.startColor.b, outline.cornerRadius / Math.max(1, outline.width))) }
            }
        }
    }
}
