import QtQuick

// A soft shadow around a rounded rectangle, drawn as a few hairline rings that fade outwards.
// Only the rings' pixels are drawn (no blur pass, no offscreen layer), so a long list of cards
// costs little more than their outlines. A translucent shape darkens over its shadow: give it
// the colour `over(fill)` instead of `fill`, and it is still drawn in one pass.
Item {
    id: shadow

    property real cornerRadius: 0
    // How far the shadow reaches past the shape, in points.
    property real spread: 8
    // The colour at the shape's edge; the rings fade from half of it to nothing.
    property color color: Qt.rgba(0, 0, 0, 0.2)
    readonly property int rings: 3

    // `fill` as it looks over this shadow: one colour, so the card is drawn once. Under the
    // shape the shadow is as strong as at its edge, half of `color`.
    function over(fill) {
        const strength = shadow.color.a * 0.5
        const a = fill.a + strength * (1 - fill.a)
        if (a <= 0)
            return Qt.rgba(0, 0, 0, 0)
        const under = strength * (1 - fill.a)
        return Qt.rgba((fill.r * fill.a + shadow.color.r * under) / a,
                       (fill.g * fill.a + shadow.color.g * under) / a,
                       (fill.b * fill.a + shadow.color.b * under) / a, a)
    }

    Repeater {
        model: shadow.rings
        Rectangle {
            required property int index
            readonly property real ringWidth: shadow.spread / shadow.rings
            readonly property real fade: 1 - (index + 0.5) / shadow.rings
            anchors.fill: parent
            anchors.margins: -(index + 1) * ringWidth
            radius: shadow.cornerRadius + (index + 1) * ringWidth
            color: "transparent"
            border.width: ringWidth
            border.color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a * 0.5 * fade * fade)
        }
    }
}
