import QtQuick
import Lumasift

// Takes the space bar for the preview while it holds the keyboard focus: closes an open
// preview, otherwise opens it on the coordinator's current items. It is invisible, takes no
// clicks and is never given the focus by the program.
Item {
    id: responder

    required property QuickLookCoordinator coordinator

    width: 0
    height: 0
    enabled: true
    Accessible.ignored: true

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space && event.modifiers === Qt.NoModifier) {
            responder.coordinator.handleSpaceBar()
            event.accepted = true
        }
    }
}
