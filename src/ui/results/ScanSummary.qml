import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// What the scan did, under the results' title: the folder (or the library), the mode and how
// many images were compared; and, when the scan left files out, how many, as a link to the
// list that names each and why; and, when groups are hidden as not duplicates, how many, as a
// link to the list that shows them again.
ColumnLayout {
    id: summary

    required property AppViewModel viewModel
    readonly property bool dark: ThemeSettings.dark

    spacing: 2

    Text {
        objectName: "scanSummaryLine"
        Layout.fillWidth: true
        visible: text.length > 0
        text: summary.viewModel.scanSummaryText
        elide: Text.ElideMiddle
        font.pixelSize: 12
        color: FrostTheme.secondaryText(summary.dark)
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    LinkButton {
        objectName: "leftOutLink"
        visible: summary.viewModel.leftOutText.length > 0
        symbol: "exclamationmark.triangle.fill"
        text: summary.viewModel.leftOutText
        Accessible.description: qsTr("Show the files the scan left out and why")
        onClicked: leftOutDialog.open()
    }

    LinkButton {
        objectName: "hiddenGroupsLink"
        visible: summary.viewModel.hiddenGroupsText.length > 0
        symbol: "eye.slash"
        text: summary.viewModel.hiddenGroupsText
        Accessible.description: qsTr("Show the groups hidden as not duplicates, to show them again")
        onClicked: hiddenGroupsDialog.open()
    }

    LeftOutDialog {
        id: leftOutDialog
        viewModel: summary.viewModel
    }
    HiddenGroupsDialog {
        id: hiddenGroupsDialog
        viewModel: summary.viewModel
    }
}
