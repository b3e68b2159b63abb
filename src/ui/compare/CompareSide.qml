import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// One side of the comparison: the file's name (and whether it is marked for deletion), its
// picture, the table of its facts with those that differ from the other side's pointed out,
// and "Keep This".
ColumnLayout {
    id: side

    required property CompareModel model
    required property int which // CompareModel.Left or CompareModel.Right
    readonly property bool isLeft: which === CompareModel.Left
    readonly property url url: isLeft ? model.leftUrl : model.rightUrl
    readonly property string name: isLeft ? model.leftName : model.rightName
    readonly property bool marked: isLeft ? model.leftMarked : model.rightMarked
    readonly property bool dark: ThemeSettings.dark
    readonly property alias keepButton: keep

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        // As tall with the badge as without, so a mark does not move the picture.
        Layout.preferredHeight: 22
        spacing: 8
        Text {
            objectName: "sideName"
            Layout.fillWidth: true
            text: side.name
            elide: Text.ElideMiddle
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: FrostTheme.primaryText(side.dark)
        }
        Rectangle {
            objectName: "markedBadge"
            visible: side.marked
            implicitWidth: markedText.implicitWidth + 14
            implicitHeight: markedText.implicitHeight + 6
            radius: height / 2
            color: side.dark ? Qt.rgba(1, 0.27, 0.23, 0.22) : Qt.rgba(1, 0.23, 0.19, 0.14)
            Accessible.role: Accessible.StaticText
            Accessible.name: markedText.text
            Text {
                id: markedText
                anchors.centerIn: parent
                text: qsTr("Marked for deletion")
                font.pixelSize: 11
                font.weight: Font.Medium
                color: side.dark ? "#ff8a80" : "#c62828"
            }
        }
    }

    ComparePicture {
        objectName: side.isLeft ? "leftPicture" : "rightPicture"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 120
        model: side.model
        url: side.url
        placement: side.isLeft ? side.model.leftRect : side.model.rightRect
        dimensions: side.isLeft ? side.model.leftDimensions : side.model.rightDimensions
        Accessible.name: qsTr("Picture of %1").arg(side.name)
        onWidthChanged: if (side.isLeft) side.model.viewportSize = Qt.size(width, height)
        onHeightChanged: if (side.isLeft) side.model.viewportSize = Qt.size(width, height)
    }

    // The facts, label and value; a value that differs from the other side's is set off.
    GridLayout {
        objectName: "factsTable"
        Layout.fillWidth: true
        columns: 2
        columnSpacing: 12
        rowSpacing: 2
        Accessible.role: Accessible.Table
        Accessible.name: qsTr("Facts of %1").arg(side.name)

        Repeater {
            model: side.model.rows
            delegate: Text {
                required property var modelData
                Layout.row: index
                Layout.column: 0
                required property int index
                text: modelData.label
                font.pixelSize: 12
                color: FrostTheme.secondaryText(side.dark)
            }
        }
        Repeater {
            model: side.model.rows
            delegate: Rectangle {
                id: cell
                required property var modelData
                required property int index
                readonly property string value: side.isLeft ? modelData.left : modelData.right
                objectName: "fact_" + index
                readonly property bool differs: modelData.differs
                Layout.row: index
                Layout.column: 1
                Layout.fillWidth: true
                implicitHeight: valueText.implicitHeight + 4
                radius: 4
                color: differs ? (side.dark ? Qt.rgba(1, 0.8, 0.2, 0.18) : Qt.rgba(1, 0.76, 0.03, 0.28)) : "transparent"
                Accessible.role: Accessible.Cell
                Accessible.name: differs ? qsTr("%1: %2, differs").arg(modelData.label).arg(valueText.text)
                                         : qsTr("%1: %2").arg(modelData.label).arg(valueText.text)
                Text {
                    id: valueText
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                    text: cell.value.length > 0 ? cell.value : (side.model.loading ? qsTr("Reading…") : qsTr("Unknown"))
                    // A path keeps its end: the file's name and its nearest folders.
                    elide: Text.ElideLeft
                    font.pixelSize: 12
                    font.weight: cell.differs ? Font.DemiBold : Font.Normal
                    color: FrostTheme.primaryText(side.dark)
                    HoverHandler { id: valueHover }
                    ToolTip.visible: valueHover.hovered && valueText.truncated
                    ToolTip.text: cell.value
                }
            }
        }
    }

    FrostButton {
        id: keep
        objectName: side.isLeft ? "keepLeftButton" : "keepRightButton"
        Layout.alignment: Qt.AlignHCenter
        primary: true
        symbol: "checkmark.circle"
        text: qsTr("Keep This")
        Accessible.name: qsTr("Keep %1, mark the other for deletion").arg(side.name)
        font.pixelSize: 13
        leftPadding: 16
        rightPadding: 16
        topPadding: 6
        bottomPadding: 6
        onClicked: side.model.keep(side.which)
    }
}
