import QtQuick
import QtQuick.Controls
import Lumasift

// The user guide as a sheet over the window: open while the view model's showUserGuide is
// true; closing it (Done, Return, Escape) sets the flag back to false.
Popup {
    id: sheet

    required property AppViewModel viewModel

    modal: true
    focus: true
    padding: 0
    anchors.centerIn: Overlay.overlay
    width: 600
    height: 500
    closePolicy: Popup.CloseOnEscape

    function sync() {
        if (viewModel.showUserGuide && !opened)
            open()
        else if (!viewModel.showUserGuide && visible)
            close()
    }

    Component.onCompleted: sync()
    Connections {
        target: sheet.viewModel
        function onShowUserGuideChanged() { sheet.sync() }
    }
    onClosed: viewModel.showUserGuide = false

    background: Rectangle {
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, ThemeSettings.dark ? 0.1 : 0.25)
    }

    // Return is the sheet's default action, the same as "Done".
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened
        onActivated: sheet.close()
    }

    contentItem: UserGuideView {
        objectName: "userGuide"
        clip: true
        onDismissed: sheet.close()
    }
}
