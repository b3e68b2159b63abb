import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Lumasift

// One side's picture in the comparison: clipped to its viewport and placed where the shared
// zoom and pan put it. A picture decoded at the viewport's size shows at fit; once zoomed past
// it, the picture at its own size is loaded over it. The pointer drags and its wheel zooms both
// sides at once.
Item {
    id: pane

    required property CompareModel model
    required property url url
    required property rect placement
    // The picture's own pixel size, invalid until its facts are read.
    required property size dimensions
    readonly property bool dark: ThemeSettings.dark

    clip: true
    Accessible.role: Accessible.Graphic

    Rectangle {
        anchors.fill: parent
        color: pane.dark ? "#16171c" : "#e4e6ec"
        radius: 8
    }

    Item {
        id: frame
        x: pane.placement.x
        y: pane.placement.y
        width: pane.placement.width
        height: pane.placement.height

        Image {
            id: fitted
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            sourceSize: Qt.size(Math.ceil(pane.width * Screen.devicePixelRatio),
                                Math.ceil(pane.height * Screen.devicePixelRatio))
            source: pane.width > 0 && pane.url.toString().length > 0 ? Thumbnails.source(pane.url, 0) : ""
        }
        Image {
            id: full
            objectName: "fullPicture"
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            smooth: pane.model.zoom < 2.5
            visible: status === Image.Ready
            // The whole picture, pixel for pixel, only once it is shown larger than fitted.
            sourceSize: pane.dimensions.width > 0 ? pane.dimensions : Qt.size(8192, 8192)
            source: pane.model.zoom > 1.001 && pane.url.toString().length > 0 ? Thumbnails.source(pane.url, 0) : ""
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        width: 28
        height: 28
        running: visible
        visible: fitted.status === Image.Loading || (full.status === Image.Loading && fitted.status !== Image.Ready)
        Accessible.name: qsTr("Loading")
    }
    Text {
        anchors.centerIn: parent
        visible: fitted.status === Image.Error
        text: qsTr("Unable to load")
        color: FrostTheme.secondaryText(pane.dark)
    }

    MouseArea {
        anchors.fill: parent
        property point last
        cursorShape: pane.model.canPan ? (pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor) : Qt.ArrowCursor
        onPressed: mouse => last = Qt.point(mouse.x, mouse.y)
        onPositionChanged: mouse => {
            pane.model.panBy(mouse.x - last.x, mouse.y - last.y)
            last = Qt.point(mouse.x, mouse.y)
        }
        onDoubleClicked: pane.model.zoom > 1.001 ? pane.model.fitToView() : pane.model.actualSize()
        onWheel: wheel => {
            const steps = wheel.angleDelta.y / 120
            if (steps !== 0)
                pane.model.zoomAt(Math.pow(1.25, steps), wheel.x, wheel.y)
            wheel.accepted = true
        }
    }
}
