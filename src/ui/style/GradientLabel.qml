import QtQuick
import Qt5Compat.GraphicalEffects
import Lumasift

// Text painted with the accent gradient.
Item {
    id: root

    property alias text: label.text
    property alias font: label.font

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        visible: false
        color: "black"
    }
    LinearGradient {
        anchors.fill: label
        source: label
        start: Qt.point(0, 0)
        end: Qt.point(label.width, 0)
        gradient: Gradient {
            GradientStop { position: 0; color: FrostTheme.accentStart }
            GradientStop { position: 1; color: FrostTheme.accentEnd }
        }
    }
}
