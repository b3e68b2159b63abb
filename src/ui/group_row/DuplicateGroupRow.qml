import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// One duplicate group in the results list: its size, its number of copies and "Select All
// Duplicates" above a sideways-scrolling strip of file cards. Every card action goes to the
// view model, through the results model that knows the row's group.
FrostCard {
    id: row
    objectName: "groupRow"

    required property AppViewModel viewModel
    required property ResultsModel results
    required property int index
    required property string sizeText
    required property string copiesText
    required property var fileUrls
    // For each member, whether it is marked; changes only when this row's members do.
    required property var memberSelection
    // The member suggested to keep (empty until known) and the rule that chose it.
    required property url suggestedKeep
    required property string suggestedReason
    // Each member's dimensions and size, in member order.
    required property var memberDetails
    // How alike a look-alike group's members are; empty for byte-identical copies.
    required property string likeness
    required property string likenessDescription
    // For each member, why its decode reported damage ("" when it did not).
    required property var memberDamage
    // For each member, whether it lies in a reference folder.
    required property var memberReference
    readonly property bool dark: ThemeSettings.dark
    // Whether any file is marked: one binding a row that its cards follow, so that marking
    // tens of thousands of files one by one does not re-evaluate every card's binding each time.
    readonly property bool anyMarked: row.viewModel.selectedCount > 0

    // Called before a group action, so the list can take the keyboard (the Delete key); a
    // card's actions give the keyboard to the card.
    signal groupActionTaken()
    // The set went from the list by its control `controlName`: the screen hands the keyboard
    // on to the set that takes its place at `atRow`, showing where it is when the control was
    // worked by the keyboard (`byKeyboard`).
    signal keyboardHandedOn(int atRow, string controlName, bool byKeyboard)
    // The card at `atCard` is being moved to the Trash; `others` are the set's other members,
    // by which the screen finds the set again once the card has gone.
    signal cardDeleting(int atRow, int atCard, var others, bool byKeyboard)

    // Whether the keyboard is on `item` or one of its controls, as a keyboard user put it
    // there (with its ring), not by a click.
    function keyboardIsOn(item) {
        const focused = item.Window.activeFocusItem
        for (let p = focused; p; p = p.parent) {
            if (p === item)
                return focused === item ? !item.pointerFocus : focused.visualFocus === true
        }
        return false
    }
    // The pointer came onto (or left) a card's picture; the screen previews it on Space.
    signal cardHovered(url url, bool hovered)
    // "Compare": the screen shows two of the members side by side.
    signal compareRequested(var members, bool byKeyboard)

    // Gives the keyboard to the card at `position` in the strip, scrolled into view.
    function focusCard(position) {
        if (position < 0 || position >= strip.count)
            return
        strip.positionViewAtIndex(position, ListView.Contain)
        const card = strip.itemAtIndex(position)
        if (card) {
            card.forceActiveFocus(Qt.TabFocusReason)
            KeyboardFocus.reveal(card)
        }
    }

    cornerRadius: 20
    Accessible.role: Accessible.Grouping
    Accessible.name: likeness.length > 0 ? qsTr("Duplicate Set, %1, %2, %3").arg(likeness).arg(sizeText).arg(copiesText)
                                         : qsTr("Duplicate Set, %1, %2").arg(sizeText).arg(copiesText)

    // The card's look with a shadow of rings instead of a blurred one: a list shows many rows,
    // and a blur over every row's area is what drawing them would cost most.
    background: Item {
        SoftShadow {
            id: rowShadow
            y: 6
            width: parent.width
            height: parent.height
            cornerRadius: row.cornerRadius
            spread: 8
            color: Qt.rgba(0, 0, 0, row.shadowOpacity)
        }
        Rectangle {
            anchors.fill: parent
            radius: row.cornerRadius
            color: rowShadow.over(row.dark ? Qt.rgba(0.17, 0.18, 0.26, 0.62) : Qt.rgba(1, 1, 1, 0.62))
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, row.borderOpacity)
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            color: row.dark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(1, 1, 1, 0.35)
            radius: 20
            // Square lower corners: the strip continues below.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.radius
                color: parent.color
            }

            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                spacing: 10

                SymbolIcon {
                    symbol: "rectangle.on.rectangle"
                    size: 14
                    color: "#007aff"
                }
                Text {
                    text: qsTr("Duplicate Set")
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: FrostTheme.primaryText(row.dark)
                }
                // How alike the pictures are, in a word; the tooltip says what the word means.
                Rectangle {
                    id: likenessPill
                    objectName: "likenessPill"
                    visible: row.likeness.length > 0
                    implicitWidth: likenessLabel.implicitWidth + 16
                    implicitHeight: likenessLabel.implicitHeight + 6
                    radius: height / 2
                    color: row.dark ? Qt.rgba(0.55, 0.71, 1, 0.16) : Qt.rgba(0.11, 0.31, 0.85, 0.10)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: row.likeness
                    Accessible.description: row.likenessDescription
                    Text {
                        id: likenessLabel
                        objectName: "likenessText"
                        anchors.centerIn: parent
                        text: row.likeness
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: FrostTheme.focusRing(row.dark)
                    }
                    HoverHandler { id: likenessHover }
                    ToolTip {
                        visible: likenessHover.hovered
                        delay: 300
                        text: row.likenessDescription
                    }
                }
                Item { Layout.fillWidth: true }
                RowLayout {
                    spacing: 16
                    Row {
                        spacing: 4
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "doc.text"
                            size: 12
                            color: FrostTheme.secondaryText(row.dark)
                        }
                        Text {
                            objectName: "sizeText"
                            text: row.sizeText
                            font.pixelSize: 12
                            color: FrostTheme.secondaryText(row.dark)
                        }
                    }
                    Row {
                        spacing: 4
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "photo.on.rectangle.angled"
                            size: 12
                            color: FrostTheme.secondaryText(row.dark)
                        }
                        Text {
                            objectName: "copiesText"
                            text: row.copiesText
                            font.pixelSize: 12
                            color: FrostTheme.secondaryText(row.dark)
                        }
                    }
                    FrostButton {
                        objectName: "compareButton"
                        primary: false
                        symbol: "rectangle.split.2x1"
                        // The icon alone where the row is narrow, so the set's actions keep to one line.
                        text: row.width < 900 ? "" : qsTr("Compare")
                        Accessible.name: qsTr("Compare side by side")
                        ToolTip.visible: hovered
                        ToolTip.delay: 300
                        ToolTip.text: qsTr("Compare side by side")
                        Accessible.description: qsTr("Shows two copies of this set side by side: the two marked ones when exactly two are marked, else the suggested keeper and the next")
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 5
                        bottomPadding: 5
                        onClicked: {
                            const byKeyboard = visualFocus
                            row.groupActionTaken()
                            row.compareRequested(row.fileUrls, byKeyboard)
                        }
                    }
                    // The set is no set of duplicates: it goes from the results, and later scans
                    // leave it out while its files stay as they are.
                    FrostButton {
                        objectName: "notDuplicatesButton"
                        primary: false
                        enabled: !row.viewModel.busy
                        symbol: "eye.slash"
                        text: row.width < 900 ? "" : qsTr("Not Duplicates")
                        Accessible.name: qsTr("Not Duplicates")
                        Accessible.description: qsTr("Hides this set and remembers that its files are not duplicates of each other")
                        ToolTip.visible: hovered
                        ToolTip.delay: 300
                        ToolTip.text: qsTr("Not duplicates: hide this set from now on")
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 5
                        bottomPadding: 5
                        onClicked: {
                            const byKeyboard = visualFocus
                            const at = row.index
                            row.groupActionTaken()
                            // Told first: taking out the last set takes this row with it.
                            row.keyboardHandedOn(at, objectName, byKeyboard)
                            row.results.markNotDuplicates(at)
                        }
                    }
                    FrostButton {
                        objectName: "selectAllButton"
                        primary: true
                        symbol: "checkmark.circle"
                        text: qsTr("Select All Duplicates")
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 5
                        bottomPadding: 5
                        onClicked: {
                            row.groupActionTaken()
                            row.results.selectAllDuplicates(row.index)
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Qt.rgba(0.5, 0.5, 0.55, 0.25)
        }

        // The cards, built as they scroll into view. When they do not all fit, a scroll bar
        // shows that there are more, and Tab or the arrow keys bring each card into view.
        ListView {
            id: strip
            objectName: "cardStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: 348 + 32 + (stripBar.visible ? 6 : 0)
            orientation: ListView.Horizontal
            spacing: 12
            leftMargin: 16
            rightMargin: 16
            topMargin: 16
            bottomMargin: 16
            clip: true
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentWidth > width
            // One card beyond each edge is made ahead, so Tab finds the next card.
            cacheBuffer: 220
            model: row.fileUrls
            Accessible.name: qsTr("Files of this set")
            ScrollBar.horizontal: ScrollBar {
                id: stripBar
                objectName: "stripScrollBar"
                policy: strip.contentWidth > strip.width + 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                visible: policy === ScrollBar.AlwaysOn
                focusPolicy: Qt.NoFocus
                Accessible.name: qsTr("Scroll the files of this set")
            }

            delegate: DuplicateItemView {
                objectName: "itemCard"
                required property url modelData
                required property int index
                url: modelData
                isSelected: row.memberSelection ? row.memberSelection[index] === true : false
                isSuggested: row.suggestedKeep.toString().length > 0 && row.suggestedKeep.toString() === modelData.toString()
                suggestedReason: isSuggested ? row.suggestedReason : ""
                details: row.memberDetails && index < row.memberDetails.length ? row.memberDetails[index] : ""
                deleteMarked: row.anyMarked
                onStepRequested: delta => row.focusCard(index + delta)
                damage: row.memberDamage ? (row.memberDamage[index] || "") : ""
                isReference: row.memberReference ? row.memberReference[index] === true : false
                // The summary is read from the file when first shown, not for every card built;
                // kept while the card shows the same file, so the summary fades out whole.
                onIsHoveringChanged: {
                    if (isHovering && metadata.length === 0)
                        metadata = row.viewModel.getFileMetadata(modelData)
                    row.cardHovered(modelData, isHovering)
                }
                onModelDataChanged: metadata = ""
                // Centred in the strip itself: the list's content item can be left with no
                // height after a row is reused, and cards anchored to it were drawn above the
                // strip, out of sight.
                y: Math.round((strip.height - strip.topMargin - strip.bottomMargin - height) / 2)
                onToggleSelection: {
                    takeFocusQuietly()
                    row.viewModel.toggleSelection(modelData)
                }
                onDeleteRequested: {
                    const byKeyboard = row.keyboardIsOn(this)
                    takeFocusQuietly()
                    row.cardDeleting(row.index, index, row.fileUrls.filter(url => String(url) !== String(modelData)), byKeyboard)
                    row.results.deleteFile(row.index, modelData)
                }
                onKeepRequested: {
                    takeFocusQuietly()
                    row.results.keepOnly(row.index, modelData)
                }
                onPreviewRequested: {
                    takeFocusQuietly()
                    row.results.togglePreview(row.index, modelData)
                }
                onShowInFilesRequested: FileManager.showItem(modelData)
            }
        }
    }
}
