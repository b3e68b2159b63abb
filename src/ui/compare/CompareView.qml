import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// Two members of a group side by side, over the whole window. Keys: + and − zoom, 0 fits,
// 1 shows 100 %; the arrow keys pan a zoomed picture, and step the right side through the
// group's other members while the pictures fit (Page Up and Page Down always step); Space flips
// the two pictures in place; Escape closes.
Popup {
    id: view
    objectName: "compareView"

    required property AppViewModel viewModel
    readonly property alias model: compare
    readonly property bool dark: ThemeSettings.dark

    // Opens on a group's members (see CompareModel.open).
    function compareGroup(members) {
        compare.open(members)
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 16
    closePolicy: Popup.NoAutoClose
    visible: compare.active
    onOpened: content.forceActiveFocus()
    onClosed: compare.close()

    CompareModel {
        id: compare
        viewModel: view.viewModel
    }

    background: Rectangle {
        color: view.dark ? "#1d1e24" : "#f4f5f8"
        Accessible.role: Accessible.Pane
        Accessible.name: qsTr("Compare %1 and %2").arg(compare.leftName).arg(compare.rightName)
    }

    contentItem: FocusScope {
        id: content
        focus: true

        Keys.onPressed: event => {
            switch (event.key) {
            case Qt.Key_Plus:
            case Qt.Key_Equal:
                compare.zoomIn()
                break
            case Qt.Key_Minus:
            case Qt.Key_Underscore:
                compare.zoomOut()
                break
            case Qt.Key_0:
                compare.fitToView()
                break
            case Qt.Key_1:
                compare.actualSize()
                break
            case Qt.Key_Left:
                if (compare.canPan) compare.panStep(-1, 0); else compare.step(-1)
                break
            case Qt.Key_Right:
                if (compare.canPan) compare.panStep(1, 0); else compare.step(1)
                break
            case Qt.Key_Up:
                if (compare.canPan) compare.panStep(0, -1); else compare.step(-1)
                break
            case Qt.Key_Down:
                if (compare.canPan) compare.panStep(0, 1); else compare.step(1)
                break
            case Qt.Key_PageUp:
                compare.step(-1)
                break
            case Qt.Key_PageDown:
                compare.step(1)
                break
            case Qt.Key_Space:
                // A focused button takes its own Space before it reaches here.
                compare.toggleFlip()
                break
            case Qt.Key_Escape:
                compare.close()
                break
            default:
                return
            }
            event.accepted = true
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 12

            // The bar: what is compared, the zoom, the flip and closing.
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Text {
                    text: qsTr("Compare")
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: FrostTheme.primaryText(view.dark)
                }
                Text {
                    objectName: "stepText"
                    visible: compare.canStep
                    text: compare.stepText
                    font.pixelSize: 13
                    color: FrostTheme.secondaryText(view.dark)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                FrostButton {
                    objectName: "previousButton"
                    visible: compare.canStep
                    primary: false
                    symbol: "chevron.left"
                    Accessible.name: qsTr("Previous copy")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Previous copy (Page Up)")
                    padding: 6
                    onClicked: compare.step(-1)
                }
                FrostButton {
                    objectName: "nextButton"
                    visible: compare.canStep
                    primary: false
                    symbol: "chevron.right"
                    Accessible.name: qsTr("Next copy")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Next copy (Page Down)")
                    padding: 6
                    onClicked: compare.step(1)
                }
                Item { Layout.fillWidth: true }
                FrostButton {
                    objectName: "zoomOutButton"
                    primary: false
                    text: "−"
                    Accessible.name: qsTr("Zoom out")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Zoom out (−)")
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 5
                    bottomPadding: 5
                    onClicked: compare.zoomOut()
                }
                Text {
                    objectName: "zoomText"
                    Layout.minimumWidth: 52
                    horizontalAlignment: Text.AlignHCenter
                    text: compare.zoomText
                    font.pixelSize: 13
                    color: FrostTheme.primaryText(view.dark)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: qsTr("Zoom %1").arg(text)
                }
                FrostButton {
                    objectName: "zoomInButton"
                    primary: false
                    text: "+"
                    Accessible.name: qsTr("Zoom in")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Zoom in (+)")
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 5
                    bottomPadding: 5
                    onClicked: compare.zoomIn()
                }
                FrostButton {
                    objectName: "fitButton"
                    primary: false
                    text: qsTr("Fit")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Fit both pictures (0)")
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 5
                    bottomPadding: 5
                    onClicked: compare.fitToView()
                }
                FrostButton {
                    objectName: "actualSizeButton"
                    primary: false
                    text: qsTr("100 %")
                    Accessible.name: qsTr("Actual size")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("The larger picture pixel for pixel (1)")
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 5
                    bottomPadding: 5
                    onClicked: compare.actualSize()
                }
                FrostButton {
                    objectName: "flipButton"
                    primary: false
                    symbol: "arrow.left.arrow.right"
                    text: qsTr("Flip")
                    Accessible.name: qsTr("Flip the two pictures")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Swap the two pictures in place (Space)")
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 5
                    bottomPadding: 5
                    onClicked: compare.toggleFlip()
                }
                FrostButton {
                    objectName: "compareNotDuplicatesButton"
                    primary: false
                    enabled: !view.viewModel.busy
                    symbol: "eye.slash"
                    // The icon alone where the window is narrow, so the bar keeps to one line.
                    text: view.width < 1000 ? "" : qsTr("Not Duplicates")
                    Accessible.name: qsTr("Not Duplicates")
                    Accessible.description: qsTr("Remembers that these two files are not duplicates and hides them as a set")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("These two are not duplicates: hide them from now on")
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 5
                    bottomPadding: 5
                    onClicked: compare.markNotDuplicates()
                }
                FrostButton {
                    objectName: "closeCompareButton"
                    primary: true
                    text: qsTr("Done")
                    Accessible.name: qsTr("Close the comparison")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Close (Esc)")
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 5
                    bottomPadding: 5
                    onClicked: compare.close()
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 16

                CompareSide {
                    objectName: "leftSide"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    model: compare
                    which: CompareModel.Left
                }
                Rectangle {
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    color: Qt.rgba(0.5, 0.5, 0.55, 0.3)
                }
                CompareSide {
                    objectName: "rightSide"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    model: compare
                    which: CompareModel.Right
                }
            }

            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: compare.canStep ? qsTr("Drag or use the arrow keys to pan · + − 0 1 zoom · Space flips · Page Up/Down step through the copies · Esc closes")
                                      : qsTr("Drag or use the arrow keys to pan · + − 0 1 zoom · Space flips · Esc closes")
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: FrostTheme.secondaryText(view.dark)
            }
        }
    }
}
