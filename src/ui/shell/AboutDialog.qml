import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// "About Lumasift": icon, name, version and the credits.
Dialog {
    id: about

    title: qsTr("About Lumasift")
    modal: true
    anchors.centerIn: Overlay.overlay
    closePolicy: Popup.CloseOnEscape
    onOpened: okButton.forceActiveFocus()

    ColumnLayout {
        spacing: 8

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "qrc:/qt/qml/Lumasift/ui/style/AppIcon.svg"
            sourceSize: Qt.size(128, 128)
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            Accessible.ignored: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: AppConstants.strings.appName
            font.pixelSize: FrostTheme.title2Size
            font.bold: true
        }
        Label {
            objectName: "aboutVersion"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Version %1").arg(AppConstants.appVersion)
            font.pixelSize: FrostTheme.captionSize
        }
        Label {
            objectName: "aboutCredits"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Developed by %1").arg(AppConstants.strings.developerName) + "\n" + AppConstants.strings.aboutDescription
            font.pixelSize: FrostTheme.captionSize
            textFormat: Text.PlainText
        }
    }

    footer: DialogButtonBox {
        Button {
            id: okButton
            objectName: "aboutOkButton"
            text: qsTr("OK")
            Accessible.name: text
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }
}
