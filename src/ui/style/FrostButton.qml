import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Lumasift

// The capsule buttons of the frosted look. Primary: accent-gradient fill, white label.
// Secondary: translucent fill with a light border. Pressing shrinks the button to 98 % and
// tightens its shadow, eased out over 0.2 s. The caller sets the font, padding and width.
Button {
    id: control

    property bool primary: true
    property string symbol
    property real symbolSize: font.pixelSize + 2
    readonly property bool dark: ThemeSettings.dark
    readonly property color foreground: primary ? "white" : FrostTheme.primaryText(dark)

    // The shadow as drawn now; animated with the press.
    property real shadowRadius: primary ? (down ? 4 : 8) : (down ? 2 : 4)
    property real shadowOffset: primary ? (down ? 2 : 4) : (down ? 1 : 2)
    readonly property real shadowOpacity: primary ? 0.15 : 0.1

    font.pixelSize: FrostTheme.bodySize
    scale: down ? 0.98 : 1.0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    // Return and Enter press the focused button, as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    Behavior on shadowRadius { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    Behavior on shadowOffset { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8

            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.symbol.length > 0
                symbol: control.symbol
                size: control.symbolSize
                color: control.foreground
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: control.foreground
                opacity: control.enabled ? 1.0 : 0.5
            }
        }
    }

    background: Item {
        implicitHeight: 28

        RectangularGlow {
            x: 0
            y: control.shadowOffset
            width: parent.width
            height: parent.height
            glowRadius: control.shadowRadius / 2
            cornerRadius: height / 2 + glowRadius
            color: Qt.rgba(0, 0, 0, control.shadowOpacity)
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            visible: control.primary
            opacity: control.enabled ? (control.hovered ? 0.92 : 1.0) : 0.5
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: FrostTheme.accentStart }
                GradientStop { position: 1; color: FrostTheme.accentEnd }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            visible: !control.primary
            color: control.dark ? Qt.rgba(1, 1, 1, control.hovered ? 0.14 : 0.09)
                                : Qt.rgba(1, 1, 1, control.hovered ? 0.75 : 0.6)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.3)
        }
        FocusRing {
            cornerRadius: height / 2
            shown: control.visualFocus
        }
    }
}
