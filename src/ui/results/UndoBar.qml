import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// Over the bottom of the results: while a long deletion or undo runs, what it does and how far
// it is; after every deletion, "N files moved to the Trash (X MB)" with Undo, which puts the
// whole deletion back, and a close button. It stays until closed, undone or replaced.
Rectangle {
    id: bar

    required property AppViewModel viewModel
    readonly property bool dark: ThemeSettings.dark
    readonly property bool working: viewModel.busy && viewModel.operationText.length > 0
    readonly property bool offering: !viewModel.busy && viewModel.undoBarText.length > 0

    objectName: "undoBar"
    visible: working || offering
    implicitWidth: Math.max(row.implicitWidth + 32, 320)
    implicitHeight: row.implicitHeight + 20
    radius: 12
    color: dark ? "#2c2f40" : "#ffffff"
    border.width: 1
    border.color: dark ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(0, 0, 0, 0.12)
    Accessible.role: Accessible.StatusBar
    Accessible.name: working ? viewModel.operationText : viewModel.undoBarText

    RowLayout {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 12

        Text {
            objectName: "undoBarText"
            Layout.fillWidth: true
            text: bar.working ? bar.viewModel.operationText : bar.viewModel.undoBarText
            color: FrostTheme.primaryText(bar.dark)
            font.pixelSize: 14
            elide: Text.ElideRight
        }
        ProgressBar {
            objectName: "operationProgress"
            visible: bar.working
            Layout.preferredWidth: 160
            from: 0
            to: 1
            value: bar.viewModel.operationProgress
            Accessible.name: bar.viewModel.operationText
        }
        FrostButton {
            objectName: "undoBatchButton"
            visible: bar.offering && bar.viewModel.undoBarCanUndo
            primary: true
            text: qsTr("Undo")
            font.pixelSize: 13
            font.weight: Font.Medium
            leftPadding: 14
            rightPadding: 14
            topPadding: 6
            bottomPadding: 6
            onClicked: bar.viewModel.undoLastBatch()
        }
        FrostButton {
            objectName: "dismissUndoBarButton"
            visible: bar.offering
            primary: false
            text: "\u2715"
            Accessible.name: qsTr("Close")
            font.pixelSize: 13
            leftPadding: 10
            rightPadding: 10
            topPadding: 6
            bottomPadding: 6
            onClicked: bar.viewModel.dismissUndoBar()
        }
    }
}
