import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// The window's one alert: shown while the view model holds an error, with its text and "OK".
// However it goes away (OK, Escape), the error is cleared.
Dialog {
    id: alert

    required property AppViewModel viewModel

    title: qsTr("Error")
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, parent ? parent.width - 80 : 420)
    closePolicy: Popup.CloseOnEscape
    padding: 20

    background: Rectangle {
        radius: 12
        color: alert.palette.window
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, ThemeSettings.dark ? 0.1 : 0.25)
    }

    function sync() {
        if (viewModel.hasError && !opened)
            open()
        else if (!viewModel.hasError && visible)
            close()
    }

    Component.onCompleted: sync()
    Connections {
        target: alert.viewModel
        function onAppErrorChanged() { alert.sync() }
    }
    onClosed: if (viewModel.hasError) viewModel.dismissError()
    onOpened: okButton.forceActiveFocus()

    Label {
        objectName: "alertMessage"
        width: alert.availableWidth
        text: alert.viewModel.appErrorText
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }

    footer: DialogButtonBox {
        Button {
            id: okButton
            objectName: "alertOkButton"
            text: qsTr("OK")
            Accessible.name: text
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
        onAccepted: alert.viewModel.dismissError()
    }
}
