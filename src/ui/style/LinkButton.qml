import QtQuick
import QtQuick.Controls
import Lumasift

// A borderless button that looks like a link: blue text, optional leading symbol,
// underlined while hovered or focused.
AbstractButton {
    id: control

    property string symbol
    property int fontSize: FrostTheme.captionSize
    readonly property color linkColor: ThemeSettings.dark ? "#4da3ff" : "#0a66d8"

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 2
    Accessible.role: Accessible.Link
    Accessible.name: text
    // Return and Enter press the focused button, as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    contentItem: Row {
        spacing: 4

        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.symbol.length > 0
            symbol: control.symbol
            size: control.fontSize + 2
            color: control.linkColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            color: control.linkColor
            font.pixelSize: control.fontSize
            font.underline: control.hovered || control.visualFocus
        }
    }
}
