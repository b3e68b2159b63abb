import QtQuick
import QtQuick.Controls
import Lumasift

// One half of a card's action row: the whole half is the button.
AbstractButton {
    id: action

    property string symbol
    property color tint

    focusPolicy: Qt.StrongFocus
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true

    background: Rectangle {
        color: action.tint
        opacity: action.down ? 0.16 : (action.hovered || action.visualFocus ? 0.08 : 0)
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: action.symbol
                size: 11
                color: action.tint
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: action.text
                font.pixelSize: 12
                font.weight: Font.Medium
                color: action.tint
            }
        }
    }
}
