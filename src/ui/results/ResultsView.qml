import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// The results screen: a header with the sort choice and the selection actions, the list of
// duplicate groups, and a footer with the totals. With no groups it says so and offers a new
// scan. The sort choice lives here and lasts while the screen does.
Item {
    id: view

    required property AppViewModel viewModel
    readonly property bool dark: ThemeSettings.dark
    readonly property alias results: resultsModel
    readonly property QuickLookCoordinator coordinator: viewModel.quickLookCoordinator
    property bool isAnimatingCheckmark: false
    // The card under the pointer (its row and file), which Space previews when nothing is
    // marked and no card has the keyboard; -1 when the pointer is over none.
    property int hoveredRow: -1
    property url hoveredUrl

    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Duplicate Analysis")

    function spaceOperatesFocus(item) {
        return item !== null && item !== undefined && (item.checkable !== undefined || item.editable !== undefined)
    }

    ResultsModel {
        id: resultsModel
        viewModel: view.viewModel
    }

    // The first item under `item` named `name`.
    function findNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findNamed(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    // A set hidden by the keyboard leaves it on the same control of the set now at its place
    // (the last set's when it was the last), so sets can be hidden one after another; with no
    // set left it goes to the empty screen. A set hidden by a click leaves it on the set at its
    // place, where Tab goes on and Space previews. Either way it never stays on the hidden
    // set's control, which the list keeps for reuse out of sight. Runs once the list has taken
    // the set out.
    function handKeyboardOn(atRow, controlName, byKeyboard) {
        cardLeaving = null
        if (groupList.count === 0) {
            if (!byKeyboard) {
                view.forceActiveFocus()
                return
            }
            keyboardToEmptyScreen = true
            if (emptyScreen.visible)
                emptyScreen.takeKeyboard()
            return
        }
        const at = Math.min(atRow, groupList.count - 1)
        groupList.positionViewAtIndex(at, ListView.Contain)
        const rowItem = groupList.itemAtIndex(at)
        const target = byKeyboard ? findNamed(rowItem, controlName) : null
        if (target && target.visible && target.enabled) {
            target.forceActiveFocus(Qt.TabFocusReason)
            KeyboardFocus.reveal(target)
        } else if (rowItem) {
            rowItem.forceActiveFocus(Qt.OtherFocusReason)
        } else {
            groupList.forceActiveFocus()
        }
    }
    // A card on its way to the Trash: once the results have let it go, the keyboard goes on to
    // the card now at its place in its set (with its ring, when the card had the keyboard by
    // keyboard), or, when the set went with it, to the set now at its place; never to the card
    // kept out of sight for reuse, where Delete would act on a file no longer shown.
    // The marked files likewise: once they have gone, a keyboard that was on a control they
    // took away goes to the first card of the set at the top of the list.
    property var cardLeaving: null
    function cardDeleting(atRow, atCard, others, byKeyboard) {
        cardLeaving = { row: atRow, card: atCard, others: others, byKeyboard: byKeyboard }
    }
    // Whether `item` is still where the list shows it: not in a row or card the list keeps
    // out of sight for reuse.
    function stillShown(item) {
        for (let p = item; p; p = p.parent) {
            if (p.objectName === "itemCard" && resultsModel.rowOf(p.url) < 0)
                return false
            if (p.objectName === "groupRow")
                return p.index >= 0 && groupList.itemAtIndex(p.index) === p
        }
        return true
    }
    // Whether the keyboard is on a control of this screen that is still shown (not the list or
    // a row as a whole, not the window).
    function keyboardOnAShownControl() {
        const focused = view.Window.activeFocusItem
        let inView = false
        for (let p = focused; p && !inView; p = p.parent)
            inView = p === view
        return inView && focused.visible && focused !== groupList && focused.objectName !== "groupRow" && stillShown(focused)
    }
    function markedDeleting(byKeyboard) {
        cardLeaving = { row: -1, card: 0, others: [], byKeyboard: byKeyboard, marked: true }
    }
    function handKeyboardOnFromCard() {
        const leaving = cardLeaving
        cardLeaving = null
        if (!leaving)
            return
        if (groupList.count === 0) {
            if (leaving.byKeyboard)
                handKeyboardOn(0, "", true)
            else
                view.forceActiveFocus()
            return
        }
        if (leaving.marked) {
            // A keyboard still on a shown control (a card or a header button) stays there.
            if (keyboardOnAShownControl())
                return
            leaving.row = Math.max(0, groupList.indexAt(groupList.width / 2, groupList.contentY + groupList.topMargin + 1))
        }
        let row = -1
        for (let i = 0; i < leaving.others.length && row < 0; ++i)
            row = resultsModel.rowOf(leaving.others[i])
        const sameSet = row >= 0
        if (!sameSet)
            row = Math.min(leaving.row, groupList.count - 1)
        groupList.positionViewAtIndex(row, ListView.Contain)
        const rowItem = groupList.itemAtIndex(row)
        if (!rowItem)
            return
        if (leaving.byKeyboard)
            rowItem.focusCard(sameSet ? Math.min(leaving.card, rowItem.fileUrls.length - 1) : 0)
        else
            rowItem.forceActiveFocus(Qt.OtherFocusReason)
    }
    Connections {
        target: view.viewModel
        function onStateChanged() {
            if (view.cardLeaving)
                Qt.callLater(view.handKeyboardOnFromCard)
        }
    }

    // The set a comparison was opened from. Closed, the comparison gives the keyboard back to
    // the control that opened it; when the comparison took that set away ("Not Duplicates" on
    // a pair) the keyboard goes on to the set now at its place.
    property var comparedFrom: null
    function returnFromCompare() {
        const from = comparedFrom
        comparedFrom = null
        if (!from)
            return
        if (keyboardOnAShownControl()) {
            // The popup hands the keyboard back for a reason of its own, which draws no ring.
            const focused = view.Window.activeFocusItem
            if (from.byKeyboard && focused.focusReason !== undefined)
                focused.focusReason = Qt.TabFocusReason
            return
        }
        handKeyboardOn(from.row, "compareButton", from.byKeyboard)
    }

    // The last set was hidden by the keyboard: the empty screen takes it once shown.
    property bool keyboardToEmptyScreen: false

    // The card that has the keyboard, if one has.
    function focusedCard() {
        const item = view.Window.activeFocusItem
        return item && item.objectName === "itemCard" ? item : null
    }

    // The space bar previews the selected files (or closes the preview); with nothing marked,
    // it previews the card that has the keyboard, else the card under the pointer. A control
    // that Space operates (a focused mark or button) takes its own Space.
    Shortcut {
        sequence: "Space"
        context: Qt.WindowShortcut
        enabled: !compareView.visible && !view.spaceOperatesFocus(view.Window.activeFocusItem)
                 && (resultsModel.selectedCount > 0 || view.focusedCard() !== null || view.hoveredRow >= 0)
        onActivated: {
            const card = view.focusedCard()
            if (resultsModel.selectedCount > 0)
                resultsModel.toggleSelectionPreview()
            else if (card)
                card.previewRequested()
            else if (view.hoveredRow >= 0)
                resultsModel.togglePreview(view.hoveredRow, view.hoveredUrl)
        }
    }

    // Tab goes through the header, the groups in their order and the footer, and scrolls
    // whatever it reaches into view.
    TabOrder {
        objectName: "tabOrder"
        scope: view
        enabled: !resultsModel.isEmpty
    }

    PreviewPanel {
        coordinator: view.coordinator
        details: resultsModel.previewDetails
    }
    Component.onDestruction: view.coordinator.dismiss()

    // Empty screen.
    ColumnLayout {
        id: emptyScreen
        objectName: "emptyScreen"
        anchors.centerIn: parent
        visible: resultsModel.isEmpty
        spacing: 24

        onVisibleChanged: {
            if (visible) {
                checkmarkDelay.restart()
                if (view.keyboardToEmptyScreen)
                    takeKeyboard()
            }
        }

        // Onto the way back to the hidden sets where there are some, else onto a new scan.
        function takeKeyboard() {
            view.keyboardToEmptyScreen = false
            const target = hiddenGroupsLink.visible ? hiddenGroupsLink : scanAnotherButton
            target.forceActiveFocus(Qt.TabFocusReason)
        }
        Component.onCompleted: if (visible) checkmarkDelay.restart()

        Timer {
            id: checkmarkDelay
            interval: 100
            onTriggered: view.isAnimatingCheckmark = true
        }

        SymbolIcon {
            objectName: "emptyCheckmark"
            Layout.alignment: Qt.AlignHCenter
            symbol: "checkmark.circle.fill"
            size: 64
            color: "#34c759"
            scale: view.isAnimatingCheckmark ? 1.0 : 0.5
            opacity: view.isAnimatingCheckmark ? 1 : 0
            Behavior on scale { SpringAnimation { spring: 3; damping: 0.25; epsilon: 0.005 } }
            Behavior on opacity { NumberAnimation { duration: 400 } }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("No Duplicates Found")
                font.pixelSize: 28
                font.weight: Font.DemiBold
                color: FrostTheme.primaryText(view.dark)
            }
            Text {
                objectName: "emptyResultsText"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: view.width - 80
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.viewModel.emptyResultsText
                font.pixelSize: 15
                color: FrostTheme.secondaryText(view.dark)
            }
            // Every group found may have been hidden: they can still be shown again.
            LinkButton {
                id: hiddenGroupsLink
                objectName: "emptyHiddenGroupsLink"
                Layout.alignment: Qt.AlignHCenter
                visible: view.viewModel.hiddenGroupsText.length > 0
                symbol: "eye.slash"
                text: view.viewModel.hiddenGroupsText
                Accessible.description: qsTr("Show the groups hidden as not duplicates, to show them again")
                onClicked: emptyHiddenGroups.open()
            }
            HiddenGroupsDialog {
                id: emptyHiddenGroups
                objectName: "emptyHiddenGroupsDialog"
                viewModel: view.viewModel
            }
        }
        FrostButton {
            id: scanAnotherButton
            objectName: "scanAnotherFolderButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            primary: true
            text: qsTr("Scan Another Folder")
            font.pixelSize: 15
            leftPadding: 20
            rightPadding: 20
            topPadding: 10
            bottomPadding: 10
            onClicked: view.viewModel.reset()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: !resultsModel.isEmpty

        ResultsHeader {
            Layout.fillWidth: true
            results: resultsModel
            viewModel: view.viewModel
            onDeleteRequested: {
                const focused = view.Window.activeFocusItem
                view.markedDeleting(focused !== null && focused.visualFocus === true)
                confirmation.deleteSelected()
            }
        }

        ListView {
            id: groupList
            objectName: "groupList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: resultsModel
            spacing: 16
            topMargin: 20
            bottomMargin: 80
            leftMargin: 20
            rightMargin: 20
            reuseItems: true
            // A row beyond each edge is made ahead, so Tab finds the next group.
            cacheBuffer: 800
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Duplicate groups")

            delegate: DuplicateGroupRow {
                width: ListView.view.width - groupList.leftMargin - groupList.rightMargin
                viewModel: view.viewModel
                results: resultsModel
                onGroupActionTaken: groupList.forceActiveFocus()
                onKeyboardHandedOn: (atRow, controlName, byKeyboard) => Qt.callLater(view.handKeyboardOn, atRow, controlName, byKeyboard)
                onCardDeleting: (atRow, atCard, others, byKeyboard) => view.cardDeleting(atRow, atCard, others, byKeyboard)
                onCompareRequested: (members, byKeyboard) => {
                    view.comparedFrom = { row: index, byKeyboard: byKeyboard }
                    compareView.compareGroup(members)
                }
                onCardHovered: (url, hovered) => {
                    if (hovered) {
                        view.hoveredRow = index
                        view.hoveredUrl = url
                    } else if (String(view.hoveredUrl) === String(url)) {
                        view.hoveredRow = -1
                    }
                }
            }

            // The Delete key deletes the marked files while the list, or anything in it, has the
            // keyboard (a card with nothing marked trashes itself instead).
            Keys.onDeletePressed: event => {
                if (view.viewModel.selectedCount > 0)
                    view.markedDeleting(true)
                    confirmation.deleteSelected()
                event.accepted = true
            }

            // Shortly after the list appears no control keeps the keyboard, so the space bar
            // reaches the screen's own shortcut.
            Timer {
                id: focusRelease
                interval: 100
                running: true
                onTriggered: {
                    const window = groupList.Window.window
                    if (window && window.contentItem)
                        window.contentItem.forceActiveFocus()
                }
            }
        }

        ResultsFooter {
            id: footer
            Layout.fillWidth: true
            results: resultsModel
        }
    }

    UndoBar {
        viewModel: view.viewModel
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: footer.height + 16
        width: Math.min(implicitWidth, view.width - 40)
    }

    DeleteConfirmation {
        id: confirmation
        onRejected: view.cardLeaving = null
        viewModel: view.viewModel
    }

    CompareView {
        id: compareView
        viewModel: view.viewModel
        onClosed: Qt.callLater(view.returnFromCompare)
    }
}
