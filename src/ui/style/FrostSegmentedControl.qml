import QtQuick
import QtQuick.Controls
import Lumasift

// A segmented picker: one segment per entry of `model` ({ text, symbol, name }), the one at
// `currentIndex` raised. Choosing a segment emits `activated`; the owner writes the value.
// Tab reaches the control; the arrow keys move between segments.
FocusScope {
    id: root

    property var model: []
    property int currentIndex: 0
    property real symbolSize: 16
    property string accessibleName
    readonly property bool dark: ThemeSettings.dark

    signal activated(int index)

    implicitWidth: 240
    implicitHeight: 28
    activeFocusOnTab: true
    Accessible.role: Accessible.PageTabList
    Accessible.name: accessibleName

    function choose(index) {
        if (index < 0 || index >= segments.count)
            return
        root.activated(index)
    }

    Keys.onLeftPressed: choose(currentIndex - 1)
    Keys.onRightPressed: choose(currentIndex + 1)

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: root.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
        border.width: root.activeFocus ? 2 : 0
        border.color: FrostTheme.accentStart
    }

    Row {
        anchors.fill: parent
        anchors.margins: 2

        Repeater {
            id: segments
            model: root.model

            delegate: AbstractButton {
                id: segment

                required property var modelData
                required property int index
                readonly property bool selected: index === root.currentIndex

                width: (root.width - 4) / segments.count
                height: parent.height
                focusPolicy: Qt.NoFocus
                checkable: false
                text: modelData.text !== undefined ? modelData.text : ""
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.name !== undefined ? modelData.name : text
                Accessible.selected: selected
                onClicked: root.choose(index)

                background: Rectangle {
                    radius: 6
                    color: segment.selected ? (root.dark ? Qt.rgba(1, 1, 1, 0.2) : "white") : "transparent"
                    border.width: segment.selected && !root.dark ? 1 : 0
                    border.color: Qt.rgba(0, 0, 0, 0.06)
                }
                contentItem: Item {
                    SymbolIcon {
                        anchors.centerIn: parent
                        visible: segment.modelData.symbol !== undefined
                        symbol: segment.modelData.symbol !== undefined ? segment.modelData.symbol : ""
                        size: root.symbolSize
                        color: FrostTheme.primaryText(root.dark)
                    }
                    Text {
                        anchors.centerIn: parent
                        width: parent.width - 8
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        visible: segment.text.length > 0
                        text: segment.text
                        font.pixelSize: FrostTheme.bodySize
                        font.weight: segment.selected ? Font.DemiBold : Font.Normal
                        color: FrostTheme.primaryText(root.dark)
                    }
                }
            }
        }
    }
}
