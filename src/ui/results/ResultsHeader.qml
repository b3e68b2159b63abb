import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// The results screen's header: the mark and title with what the results hold, the sort menu
// and the selection actions. When the window is too narrow for the title and the controls
// side by side, the controls go below the title, and wrap onto a further line if they must:
// no control is ever cut.
Rectangle {
    id: header

    required property ResultsModel results
    required property AppViewModel viewModel
    readonly property bool dark: ThemeSettings.dark
    // Whether the title and the controls fit on one line.
    readonly property bool wide: width - 40 >= titleRow.implicitWidth + 16 + controls.naturalWidth

    // Delete was pressed: the screen asks first when the deletion would leave no copy.
    signal deleteRequested()

    implicitHeight: headerRow.implicitHeight + 32 + 1
    color: dark ? Qt.rgba(0.12, 0.13, 0.19, 0.7) : Qt.rgba(1, 1, 1, 0.55)

    GridLayout {
        id: headerRow
        objectName: "headerLayout"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 16
        columns: header.wide ? 3 : 1
        columnSpacing: 16
        rowSpacing: 12

        RowLayout {
            id: titleRow
            spacing: 16

            Image {
                id: appIcon
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                source: "qrc:/qt/qml/Lumasift/ui/style/AppIcon.svg"
                sourceSize: Qt.size(96, 96)
                fillMode: Image.PreserveAspectFit
                visible: status === Image.Ready
                Accessible.ignored: true
            }
            SymbolIcon {
                visible: appIcon.status !== Image.Ready
                symbol: "photo.stack.fill"
                size: 28
                accent: true
            }
            ColumnLayout {
                spacing: 2
                Text {
                    text: qsTr("Lumasift")
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: FrostTheme.primaryText(header.dark)
                }
                Text {
                    text: qsTr("Duplicate Analysis")
                    font.pixelSize: 13
                    color: FrostTheme.secondaryText(header.dark)
                }
                // How many files the groups hold and how many of them are spare copies.
                Text {
                    objectName: "countsLine"
                    text: header.results.countsText
                    font.pixelSize: 12
                    color: FrostTheme.secondaryText(header.dark)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                // Says that a folder was cut to its first images, so nobody takes the results for all.
                Text {
                    objectName: "comparedLimitLine"
                    visible: text.length > 0
                    text: header.viewModel.comparedLimitText
                    font.pixelSize: 12
                    color: FrostTheme.secondaryText(header.dark)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ScanSummary {
                    Layout.maximumWidth: 380
                    viewModel: header.viewModel
                }
            }
        }
        Item { Layout.fillWidth: true; visible: header.wide }

        Flow {
            id: controls
            objectName: "headerControls"
            // The width the controls take on one line.
            readonly property real naturalWidth: {
                let width = 0
                let shown = 0
                for (let i = 0; i < children.length; ++i) {
                    if (children[i].visible) {
                        width += children[i].implicitWidth
                        ++shown
                    }
                }
                return width + Math.max(0, shown - 1) * spacing
            }
            Layout.fillWidth: !header.wide
            Layout.preferredWidth: header.wide ? naturalWidth : -1
            Layout.preferredHeight: implicitHeight
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            spacing: 12

            Rectangle {
                implicitWidth: sortRow.implicitWidth + 24
                implicitHeight: sortRow.implicitHeight + 12
                radius: 8
                color: header.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.5)
                border.width: 0.5
                border.color: Qt.rgba(1, 1, 1, 0.2)
                RowLayout {
                    id: sortRow
                    anchors.centerIn: parent
                    spacing: 8
                    SymbolIcon {
                        symbol: "arrow.up.arrow.down"
                        size: 12
                        color: FrostTheme.secondaryText(header.dark)
                    }
                    ComboBox {
                        id: sortMenu
                        objectName: "sortMenu"
                        Layout.preferredWidth: 150
                        model: header.results.sortOptionTexts
                        currentIndex: header.results.sortIndex
                        onActivated: index => header.results.sortIndex = index
                        Accessible.name: qsTr("Sort")
                    }
                }
            }

            // Marks every copy but the one each group suggests keeping; usable once every
            // group's suggestion has been read.
            FrostButton {
                objectName: "selectSuggestedButton"
                primary: false
                enabled: header.results.suggestionsReady && !header.results.isEmpty
                symbol: "wand.and.stars"
                text: qsTr("Select Suggested")
                Accessible.description: qsTr("Mark every copy except the best copy of each set")
                font.pixelSize: 13
                font.weight: Font.Medium
                leftPadding: 14
                rightPadding: 14
                topPadding: 8
                bottomPadding: 8
                onClicked: header.results.selectSuggested()
            }
            // Which copy each group keeps, and why: the rules, in a sheet over the window.
            FrostButton {
                objectName: "keepRulesButton"
                primary: false
                symbol: "list.number"
                text: qsTr("Keep Rules")
                Accessible.description: qsTr("Choose which copy of each set is kept")
                font.pixelSize: 13
                font.weight: Font.Medium
                leftPadding: 14
                rightPadding: 14
                topPadding: 8
                bottomPadding: 8
                onClicked: header.viewModel.showKeepRules = true
            }
            FrostButton {
                objectName: "clearSelectionButton"
                visible: header.results.selectedCount > 0
                primary: false
                text: qsTr("Clear Selection")
                font.pixelSize: 13
                font.weight: Font.Medium
                leftPadding: 14
                rightPadding: 14
                topPadding: 8
                bottomPadding: 8
                onClicked: header.results.clearSelection()
            }
            FrostButton {
                objectName: "deleteButton"
                visible: header.results.selectedCount > 0
                enabled: !header.viewModel.busy
                primary: true
                symbol: "trash"
                text: qsTr("Delete %1").arg(header.results.selectedCount)
                font.pixelSize: 13
                font.weight: Font.Medium
                leftPadding: 16
                rightPadding: 16
                topPadding: 8
                bottomPadding: 8
                onClicked: header.deleteRequested()
            }
            FrostButton {
                objectName: "newScanButton"
                primary: false
                text: qsTr("New Scan")
                font.pixelSize: 13
                font.weight: Font.Medium
                leftPadding: 14
                rightPadding: 14
                topPadding: 8
                bottomPadding: 8
                onClicked: header.viewModel.reset()
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Qt.rgba(0.5, 0.5, 0.55, 0.25)
    }
}
