import QtQuick
import Lumasift

// The keyboard focus ring, drawn just outside its parent's outline in a colour that stands
// out in either theme. `shown` says when: a control's visualFocus, an item's activeFocus.
Rectangle {
    property bool shown: false
    property real cornerRadius: 0
    property real gap: 3

    anchors.fill: parent
    anchors.margins: -gap
    radius: cornerRadius + gap
    color: "transparent"
    border.width: 2.5
    border.color: FrostTheme.focusRing(ThemeSettings.dark)
    visible: shown
    z: 100
}
