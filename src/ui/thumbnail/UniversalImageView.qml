import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Lumasift

// The picture behind one URL of the results: a file, or a library asset. It loads on worker
// threads at the size shown, with a progress indicator meanwhile and a placeholder when the
// picture cannot be had. A library asset shows its quick picture until the final one arrives.
Item {
    id: view

    required property url url
    // Rounds the two top corners (points); the picture arrives already cut that way, so a
    // card needs no mask over it.
    property real topCornerRadius: 0
    readonly property int pixelRadius: Math.round(topCornerRadius * Screen.devicePixelRatio)
    readonly property bool dark: ThemeSettings.dark
    readonly property bool hasError: picture.status === Image.Error
    readonly property bool isLoading: picture.status === Image.Loading || picture.status === Image.Null
    readonly property bool hasPicture: picture.status === Image.Ready || quick.status === Image.Ready
    // Pixels, not points: a 200-point square on a 2x screen wants 400 pixels.
    readonly property size pixelSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio),
                                              Math.ceil(height * Screen.devicePixelRatio))

    Accessible.role: Accessible.Graphic
    Accessible.name: hasError ? qsTr("Unable to load") : qsTr("Thumbnail")

    Rectangle {
        id: placeholder
        anchors.fill: parent
        radius: view.topCornerRadius
        visible: picture.status !== Image.Ready
        color: view.dark ? "#2a2b33" : "#eceef3"
        // Square lower corners.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            visible: parent.radius > 0
            color: parent.color
        }
    }

    Image {
        id: quick
        anchors.fill: parent
        visible: picture.status !== Image.Ready
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        sourceSize: view.pixelSize
        source: view.width > 0 ? Thumbnails.quickSource(view.url, view.pixelRadius) : ""
    }

    Image {
        id: picture
        anchors.fill: parent
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        sourceSize: view.pixelSize
        // Nothing is decoded until the view has its size, so each file is decoded once.
        source: view.width > 0 ? Thumbnails.source(view.url, view.pixelRadius) : ""
    }

    Column {
        anchors.centerIn: parent
        spacing: 8
        visible: view.hasError && quick.status !== Image.Ready

        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "photo"
            size: 32
            color: FrostTheme.secondaryText(view.dark)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Unable to load")
            font.pixelSize: 11
            color: FrostTheme.secondaryText(view.dark)
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        width: 24
        height: 24
        running: visible
        visible: !view.hasPicture && !view.hasError
        Accessible.name: qsTr("Loading")
    }
}
