import QtQuick
import QtQuick.Controls
import Lumasift

ApplicationWindow {
    id: window

    required property AppViewModel viewModel

    title: qsTr("Lumasift")
    width: 1000
    height: 720
    minimumWidth: 800
    minimumHeight: 600
    visible: true

    Label {
        anchors.centerIn: parent
        text: qsTr("Lumasift")
        font.pixelSize: 28
    }
}
