import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// Asked before a deletion that would leave a group with no copy on disk: the view model's
// question, "Cancel" (the default: Return, Enter and Escape all cancel) and "Move to Trash".
Dialog {
    id: dialog

    required property AppViewModel viewModel

    objectName: "deleteConfirmation"
    title: qsTr("Delete Every Copy?")
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(440, parent ? parent.width - 80 : 440)
    closePolicy: Popup.CloseOnEscape
    padding: 20

    // The question is taken when the dialog opens, so it does not change under the user.
    property string text

    // Opens the question for the marked files, or deletes them at once when none is needed.
    function deleteSelected() {
        const question = viewModel.deletionConfirmationText
        if (question.length === 0) {
            viewModel.deleteSelectedFiles()
            return
        }
        text = question
        open()
    }

    background: Rectangle {
        // A dialog is no item: its background speaks for it.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: question.text
        radius: 12
        color: dialog.palette.window
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, ThemeSettings.dark ? 0.1 : 0.25)
    }

    onOpened: cancelButton.forceActiveFocus()

    Label {
        id: question
        objectName: "confirmationText"
        width: dialog.availableWidth
        text: dialog.text
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }

    footer: DialogButtonBox {
        Button {
            id: cancelButton
            objectName: "cancelDeletionButton"
            text: qsTr("Cancel")
            Accessible.name: text
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
        Button {
            objectName: "confirmDeletionButton"
            text: qsTr("Move to Trash")
            Accessible.name: text
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: {
                dialog.close()
                dialog.viewModel.deleteSelectedFiles()
            }
        }
    }
}
