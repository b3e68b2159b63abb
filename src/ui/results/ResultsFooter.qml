import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// The results screen's footer: the three totals, the theme toggle and the selection count.
Rectangle {
    id: footer

    required property ResultsModel results
    readonly property bool dark: ThemeSettings.dark

    implicitHeight: footerRow.implicitHeight + 24 + 1
    color: dark ? Qt.rgba(0.12, 0.13, 0.19, 0.7) : Qt.rgba(1, 1, 1, 0.55)

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Qt.rgba(0.5, 0.5, 0.55, 0.25)
    }

    component Statistic: RowLayout {
        property string symbol
        property color tint
        property string value
        property string caption
        spacing: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: caption + ": " + value
        SymbolIcon {
            symbol: parent.symbol
            size: 14
            color: parent.tint
        }
        ColumnLayout {
            spacing: 1
            Text {
                objectName: "value"
                text: value
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: FrostTheme.primaryText(footer.dark)
            }
            Text {
                text: caption
                font.pixelSize: 11
                color: FrostTheme.secondaryText(footer.dark)
            }
        }
    }
    component Divider: Rectangle {
        implicitWidth: 1
        implicitHeight: 24
        color: Qt.rgba(0.5, 0.5, 0.55, 0.3)
    }

    RowLayout {
        id: footerRow
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 32

        RowLayout {
            spacing: 32
            Statistic {
                objectName: "groupsStatistic"
                symbol: "square.on.square.fill"
                tint: "#007aff"
                value: footer.results.groupCount
                caption: qsTr("Duplicate Groups")
            }
            Divider {}
            Statistic {
                objectName: "totalStatistic"
                symbol: "photo.fill.on.rectangle.fill"
                tint: "#af52de"
                value: footer.results.totalDuplicates
                caption: qsTr("Total Duplicates")
            }
            Divider {}
            Statistic {
                objectName: "savingsStatistic"
                symbol: "arrow.down.circle.fill"
                tint: "#34c759"
                value: footer.results.potentialSavingsText
                caption: qsTr("Can Be Freed")
            }
        }
        Item { Layout.fillWidth: true }
        ThemeToggle {
            Layout.preferredWidth: 150
        }
        Row {
            objectName: "selectionCount"
            visible: footer.results.selectedCount > 0
            spacing: 6
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "checkmark.circle.fill"
                size: 12
                color: "#007aff"
            }
            Text {
                objectName: "selectionCountText"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("%1 selected").arg(footer.results.selectedCount)
                font.pixelSize: 12
                font.weight: Font.Medium
                color: FrostTheme.secondaryText(footer.dark)
            }
        }
    }
}
