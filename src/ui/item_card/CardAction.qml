import QtQuick
import QtQuick.Controls
import Lumasift

// One half of a card's action row: the whole half is the button.
AbstractButton {
    id: action

    property string symbol
    property color tint
    // The card corner this half sits in (Qt.AlignLeft or Qt.AlignRight), rounded by `cornerRadius`
    // so the hover tint follows the card's outline.
    property int corner: Qt.AlignLeft
    property real cornerRadius: 0

    focusPolicy: Qt.StrongFocus
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true
    // Return and Enter press the focused button, as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    // A rounded rectangle reaching past the top and the inner side, cut by a rectangular clip:
    // one rounded corner without a mask.
    background: Item {
        clip: true
        opacity: action.down ? 0.16 : (action.hovered ? 0.08 : 0)
        visible: opacity > 0
        Rectangle {
            x: action.corner === Qt.AlignRight ? -action.cornerRadius : 0
            y: -action.cornerRadius
            width: parent.width + action.cornerRadius
            height: parent.height + action.cornerRadius
            radius: action.cornerRadius
            color: action.tint
        }
    }
    // Inside the half, so neighbouring halves and the card's edge do not cut it.
    FocusRing {
        gap: -3
        cornerRadius: 6
        shown: action.visualFocus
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
