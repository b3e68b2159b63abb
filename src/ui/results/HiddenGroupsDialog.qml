import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// The groups hidden as not duplicates (decided before this scan or since), each with its files
// and "Show Again", which puts the group back at the end of the results and forgets the
// decision. Return on the current row does the same.
Dialog {
    id: dialog

    required property AppViewModel viewModel

    objectName: "hiddenGroupsDialog"
    title: dialog.viewModel.hiddenGroupsText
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
    // Once the last group is shown again there is nothing left to list.
    Connections {
        target: dialog.viewModel
        function onHiddenGroupsChanged() {
            if (dialog.visible && dialog.viewModel.hiddenGroups.length === 0)
                dialog.close()
        }
    }

    ListView {
        id: list
        objectName: "hiddenGroupsList"
        anchors.fill: parent
        clip: true
        spacing: 8
        model: dialog.viewModel.hiddenGroups
        activeFocusOnTab: true
        keyNavigationEnabled: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Groups hidden as not duplicates")
        // Return on the current row shows its group again.
        Keys.onReturnPressed: if (currentIndex >= 0 && !dialog.viewModel.busy) dialog.viewModel.unhideGroup(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0 && !dialog.viewModel.busy) dialog.viewModel.unhideGroup(currentIndex)

        delegate: RowLayout {
            id: hiddenRow
            objectName: "hiddenGroupRow"
            required property var modelData
            required property int index
            width: ListView.view.width - 12
            spacing: 12
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.title + ", " + modelData.paths

            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 3
                radius: 1.5
                color: FrostTheme.accentStart
                // Takes its place on every row, so the rows' texts line up.
                opacity: hiddenRow.ListView.isCurrentItem && list.activeFocus ? 1 : 0
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Label {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: hiddenRow.modelData.title
                    elide: Text.ElideMiddle
                    textFormat: Text.PlainText
                    font.weight: Font.Medium
                }
                Label {
                    Layout.fillWidth: true
                    text: hiddenRow.modelData.paths
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideLeft
                    textFormat: Text.PlainText
                    opacity: 0.75
                }
            }
            Button {
                objectName: "showAgainButton"
                text: qsTr("Show Again")
                focusPolicy: Qt.StrongFocus
                enabled: !dialog.viewModel.busy
                Accessible.name: qsTr("Show %1 again").arg(hiddenRow.modelData.title)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: dialog.viewModel.unhideGroup(hiddenRow.index)
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "hiddenGroupsCloseButton"
            text: qsTr("Close")
            Accessible.name: text
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }
}
