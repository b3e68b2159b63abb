import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// The files the last scan left out, each with the reason, in path order.
Dialog {
    id: dialog

    required property AppViewModel viewModel

    objectName: "leftOutDialog"
    title: dialog.viewModel.leftOutText
    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(640, parent ? parent.width - 80 : 640)
    height: Math.min(480, parent ? parent.height - 80 : 480)
    closePolicy: Popup.CloseOnEscape
    padding: 16

    background: Rectangle {
        // A dialog is no item: its background speaks for it.
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        radius: 12
        color: dialog.palette.window
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, ThemeSettings.dark ? 0.1 : 0.25)
    }

    onOpened: list.forceActiveFocus()

    ListView {
        id: list
        objectName: "leftOutList"
        anchors.fill: parent
        clip: true
        model: dialog.viewModel.leftOutFiles
        activeFocusOnTab: true
        keyNavigationEnabled: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Files left out")

        delegate: ColumnLayout {
            required property var modelData
            required property int index
            width: ListView.view.width - 12
            spacing: 1
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.path + ": " + modelData.reason

            Label {
                Layout.fillWidth: true
                Layout.topMargin: 6
                text: modelData.path
                elide: Text.ElideMiddle
                textFormat: Text.PlainText
                font.weight: Font.Medium
            }
            Label {
                Layout.fillWidth: true
                text: modelData.reason
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                opacity: 0.75
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "leftOutCloseButton"
            text: qsTr("Close")
            Accessible.name: text
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }
}
