import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Lumasift

// The preview window: a large view of one item of the coordinator, arrow keys and buttons to
// step through the items, Space or Escape to close. It shows and hides with the coordinator.
Window {
    id: panel

    required property QuickLookCoordinator coordinator
    // The folder, dimensions and size of the item shown, as one line; the screen that opens
    // the preview knows them.
    property string details
    readonly property url item: coordinator.panelItem
    readonly property string itemName: {
        const text = coordinator.panelSourceURL.toString()
        return decodeURIComponent(text.substring(text.lastIndexOf("/") + 1))
    }

    title: itemName.length > 0 ? itemName : qsTr("Preview")
    width: 900
    height: 680
    minimumWidth: 360
    minimumHeight: 280
    color: "#1c1c1f"
    visible: coordinator.panelVisible
    flags: Qt.Window
    modality: Qt.NonModal

    onVisibleChanged: if (visible) { raise(); requestActivate(); content.forceActiveFocus() }
    onClosing: coordinator.closePanel()

    Item {
        id: content
        anchors.fill: parent
        focus: true
        Accessible.role: Accessible.Pane
        Accessible.name: qsTr("Preview of %1").arg(panel.itemName)

        Keys.onPressed: event => {
            switch (event.key) {
            case Qt.Key_Left:
            case Qt.Key_Up:
                panel.coordinator.step(-1)
                break
            case Qt.Key_Right:
            case Qt.Key_Down:
                panel.coordinator.step(1)
                break
            case Qt.Key_Space:
            case Qt.Key_Escape:
                panel.coordinator.closePanel()
                break
            default:
                return
            }
            event.accepted = true
        }

        Image {
            id: picture
            objectName: "previewImage"
            anchors.fill: parent
            anchors.margins: 16
            anchors.bottomMargin: bar.height + detailsLine.height + 24
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            autoTransform: true
            // Decoded at the window's size, not the photo's.
            sourceSize: Qt.size(Math.ceil(panel.width * Screen.devicePixelRatio),
                                Math.ceil(panel.height * Screen.devicePixelRatio))
            source: panel.item
        }

        BusyIndicator {
            anchors.centerIn: picture
            running: picture.status === Image.Loading || panel.coordinator.panelLoading
        }
        Column {
            anchors.centerIn: picture
            spacing: 8
            visible: panel.coordinator.count > 0 && picture.status === Image.Error
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: "photo"
                size: 48
                color: "#9a9aa2"
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Unable to load")
                color: "#9a9aa2"
                font.pixelSize: 13
            }
        }
        Text {
            anchors.centerIn: picture
            visible: panel.coordinator.count === 0
            text: qsTr("Nothing to preview")
            color: "#9a9aa2"
            font.pixelSize: 13
        }

        // The whole folder path: in the preview nothing of it is cut but what the window's
        // width cannot hold.
        Label {
            id: detailsLine
            objectName: "previewDetails"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: bar.top
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.bottomMargin: 4
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideLeft
            color: "#b4b4bc"
            font.pixelSize: 12
            text: panel.details
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        RowLayout {
            id: bar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            spacing: 12

            Button {
                objectName: "previousButton"
                text: qsTr("Previous")
                enabled: panel.coordinator.panelIndex > 0
                focusPolicy: Qt.NoFocus
                onClicked: panel.coordinator.step(-1)
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                color: "#e6e6ea"
                text: panel.coordinator.count > 0
                      ? qsTr("%1 (%2 of %3)").arg(panel.itemName).arg(panel.coordinator.panelIndex + 1).arg(panel.coordinator.count)
                      : ""
            }
            Button {
                objectName: "nextButton"
                text: qsTr("Next")
                enabled: panel.coordinator.panelIndex < panel.coordinator.count - 1
                focusPolicy: Qt.NoFocus
                onClicked: panel.coordinator.step(1)
            }
            Button {
                objectName: "closeButton"
                text: qsTr("Close")
                focusPolicy: Qt.NoFocus
                onClicked: panel.coordinator.closePanel()
            }
        }
    }
}
