import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// Holds the results screen (results/ResultsView.qml). While that screen is not part of the
// build, a plain summary with "New Scan" stands in so a finished scan never leaves the
// window empty.
Item {
    id: host

    required property AppViewModel viewModel

    Loader {
        id: results
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Lumasift/ui/results/ResultsView.qml", { viewModel: host.viewModel })
    }

    ColumnLayout {
        anchors.centerIn: parent
        visible: results.status === Loader.Error || results.status === Loader.Null
        spacing: 16

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Scan finished")
            font.pixelSize: FrostTheme.titleSize
            font.bold: true
        }
        FrostButton {
            Layout.alignment: Qt.AlignHCenter
            text: AppConstants.strings.newScan
            leftPadding: 24
            rightPadding: 24
            topPadding: 10
            bottomPadding: 10
            onClicked: host.viewModel.reset()
        }
    }
}
