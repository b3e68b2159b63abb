import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// Shown while a scan runs: a pulsing magnifying glass, the scanner's status line, the
// progress bar with its percentage, and the button that cancels the scan (or Escape).
Item {
    id: root

    required property AppViewModel viewModel
    readonly property bool dark: ThemeSettings.dark
    readonly property color secondaryText: FrostTheme.secondaryText(dark)
    // Set once the screen is on screen; drives the pulse, which starts from the small, faded look.
    property bool isAnimating: false

    Component.onCompleted: isAnimating = true

    // Escape cancels the scan, as the button does, wherever the keyboard is on this screen.
    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        onActivated: root.viewModel.cancelScanning()
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, implicitWidth)
        spacing: 30

        SymbolIcon {
            id: glass
            objectName: "scanningSymbol"
            Layout.alignment: Qt.AlignHCenter
            symbol: "magnifyingglass"
            accent: true
            size: 60
            scale: 0.9
            opacity: 0.5

            SequentialAnimation {
                running: root.isAnimating
                loops: Animation.Infinite
                ParallelAnimation {
                    NumberAnimation { target: glass; property: "scale"; from: 0.9; to: 1.1; duration: 1200; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: glass; property: "opacity"; from: 0.5; to: 1.0; duration: 1200; easing.type: Easing.InOutQuad }
                }
                ParallelAnimation {
                    NumberAnimation { target: glass; property: "scale"; from: 1.1; to: 0.9; duration: 1200; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: glass; property: "opacity"; from: 1.0; to: 0.5; duration: 1200; easing.type: Easing.InOutQuad }
                }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12

            Label {
                Layout.alignment: Qt.AlignHCenter
                text: AppConstants.strings.scanningTitle
                font.pixelSize: 24
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "statusLine"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 500
                visible: root.viewModel.currentFile.length > 0
                text: root.viewModel.currentFile
                font.pixelSize: 13
                color: root.secondaryText
                maximumLineCount: 1
                elide: Text.ElideMiddle
                textFormat: Text.PlainText
            }
        }

        FrostCard {
            Layout.alignment: Qt.AlignHCenter
            cornerRadius: 20
            padding: 24

            ColumnLayout {
                spacing: 12

                ProgressBar {
                    id: bar
                    objectName: "progressBar"
                    Layout.preferredWidth: 360
                    from: 0
                    to: 1
                    value: root.viewModel.scanProgress
                    Accessible.name: percentText.text

                    background: Rectangle {
                        implicitWidth: 360
                        implicitHeight: 6
                        radius: 3
                        color: root.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)
                    }
                    contentItem: Item {
                        implicitWidth: 360
                        implicitHeight: 6
                        Rectangle {
                            width: bar.visualPosition * parent.width
                            height: parent.height
                            radius: 3
                            color: "#5856d6" // indigo
                        }
                    }
                }
                Label {
                    id: percentText
                    objectName: "percentText"
                    Layout.alignment: Qt.AlignHCenter
                    text: AppConstants.percentComplete(root.viewModel.scanProgress)
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: root.secondaryText
                }
            }
        }

        FrostButton {
            objectName: "cancelButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            primary: false
            text: AppConstants.strings.cancelScan
            font.pixelSize: FrostTheme.bodySize
            font.weight: Font.Medium
            leftPadding: 24
            rightPadding: 24
            topPadding: 10
            bottomPadding: 10
            onClicked: root.viewModel.cancelScanning()
        }
    }
}
