import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// The card of one file of a group: its thumbnail with the selection control, its name, path,
// dimensions and size, and "Keep This" / "Trash". Hovering the thumbnail shows the preview pill
// and the file's summary. The card changes no data itself; it reports what the user asked for.
// The card itself takes the keyboard: Return marks it, Delete trashes it (or the marked files,
// when there are any), Left and Right go to the cards beside it; the screen previews it on Space.
Item {
    id: card

    required property url url
    property bool isSelected: false
    property string metadata
    // Set on the card of the copy the group suggests keeping, with why, in words
    // ("Best copy · most pixels (4000 × 3000)"), which the card shows below its details.
    property bool isSuggested: false
    property string suggestedReason
    // A file in a reference folder: never marked, never trashed; a lock badge says so.
    property bool isReference: false
    // "4032 × 3024 · 2.4 MB"; empty until it has been read.
    property string details
    // Why the file's decode reported damage; the card then carries a "Damaged" badge.
    property string damage
    readonly property bool dark: ThemeSettings.dark
    readonly property bool isHovering: hover.hovered
    readonly property color accent: FrostTheme.accentStart
    readonly property string fileName: {
        const path = card.filePath
        return path.substring(path.lastIndexOf("/") + 1)
    }
    readonly property string filePath: {
        const path = FilePaths.displayPath(card.url)
        return path.length > 0 ? path : card.url.toString()
    }

    signal toggleSelection()
    signal deleteRequested()
    signal keepRequested()
    signal previewRequested()
    signal showInFilesRequested()
    // Left (-1) or Right (+1) on the focused card.
    signal stepRequested(int delta)

    implicitWidth: 200
    implicitHeight: column.implicitHeight
    scale: isSelected ? 1.02 : 1.0
    Accessible.role: Accessible.ListItem
    Accessible.name: fileName
    Accessible.description: details.length > 0 ? filePath + ", " + details : filePath
    Accessible.selected: isSelected
    activeFocusOnTab: true

    Keys.onReturnPressed: card.toggleSelection()
    Keys.onEnterPressed: card.toggleSelection()
    Keys.onLeftPressed: card.stepRequested(-1)
    Keys.onRightPressed: card.stepRequested(1)
    // With files marked, Delete is the screen's (it deletes them); otherwise it trashes this one.
    Keys.onDeletePressed: event => {
        if (card.deleteMarked) {
            event.accepted = false
            return
        }
        if (!card.isReference)
            card.deleteRequested()
    }
    // Whether Delete should reach the screen's deletion of the marked files.
    property bool deleteMarked: false
    // Set while the card holds the keyboard because it was clicked: no ring is drawn then.
    property bool pointerFocus: false
    onActiveFocusChanged: if (!activeFocus) pointerFocus = false

    // Gives the card the keyboard after a click on it, so Delete and Space act on it, without
    // the ring a keyboard user follows. A card that has the keyboard keeps it as it is.
    function takeFocusQuietly() {
        if (card.activeFocus)
            return
        card.pointerFocus = true
        card.forceActiveFocus(Qt.MouseFocusReason)
    }

    Behavior on scale { SpringAnimation { spring: 4.5; damping: 0.35; epsilon: 0.001 } }

    // The shadow: coloured and lifted when selected, faint otherwise. Nothing in the card is
    // drawn through a mask or an offscreen layer: the picture arrives with its top corners
    // rounded and the action row rounds its own, so a list of many cards stays cheap to draw.
    SoftShadow {
        id: shadow
        x: 0
        y: card.isSelected ? 4 : 1
        width: parent.width
        height: parent.height
        cornerRadius: 16
        spread: card.isSelected ? 8 : 3
        color: card.isSelected ? Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.3) : Qt.rgba(0, 0, 0, 0.08)
        Behavior on color { ColorAnimation { duration: 300 } }
    }

    Rectangle {
        id: background
        anchors.fill: parent
        radius: 16
        color: shadow.over(card.dark ? Qt.rgba(0.17, 0.18, 0.26, 0.62) : Qt.rgba(1, 1, 1, 0.62))
    }

    Item {
        id: content
        anchors.fill: parent

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0

            Item {
                id: thumbnailArea
                Layout.preferredWidth: 200
                Layout.preferredHeight: 200
                Layout.alignment: Qt.AlignHCenter
                clip: true

                HoverHandler { id: hover }

                UniversalImageView {
                    anchors.fill: parent
                    url: card.url
                    topCornerRadius: 16
                }

                // A click anywhere on the picture (the summary included) toggles the mark.
                MouseArea {
                    anchors.fill: parent
                    objectName: "thumbnailArea"
                    onClicked: card.toggleSelection()
                }

                // Where the mark would be, a reference file carries its lock.
                Rectangle {
                    objectName: "referenceBadge"
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 8
                    visible: card.isReference
                    width: referenceRow.implicitWidth + 14
                    height: referenceRow.implicitHeight + 8
                    radius: height / 2
                    color: Qt.rgba(0.1, 0.1, 0.14, 0.72)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.35)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: qsTr("Reference")
                    Accessible.description: qsTr("In a reference folder: never deleted")

                    Row {
                        id: referenceRow
                        anchors.centerIn: parent
                        spacing: 4
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "lock.fill"
                            size: 11
                            color: "white"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Reference")
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                    }
                    HoverHandler { id: referenceHover }
                    ToolTip {
                        visible: referenceHover.hovered
                        delay: 300
                        text: qsTr("In a reference folder: never deleted")
                    }
                }

                AbstractButton {
                    id: selectionControl
                    objectName: "selectionControl"
                    anchors.top: parent.top
                    anchors.right: parent.right
                    visible: !card.isReference
                    padding: 8
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: card.isSelected ? qsTr("Unmark %1").arg(card.fileName) : qsTr("Mark %1").arg(card.fileName)
                    Accessible.checkable: true
                    Accessible.checked: card.isSelected
                    Accessible.role: Accessible.CheckBox
                    onClicked: card.toggleSelection()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()

                    contentItem: Item {
                        implicitWidth: 28
                        implicitHeight: 28
                        SoftShadow {
                            anchors.fill: circle
                            anchors.topMargin: 1
                            anchors.bottomMargin: -1
                            cornerRadius: 14
                            spread: 2
                            color: Qt.rgba(0, 0, 0, 0.2)
                        }
                        Rectangle {
                            id: circle
                            anchors.fill: parent
                            radius: 14
                            color: card.dark ? Qt.rgba(0.1, 0.1, 0.14, 0.55) : Qt.rgba(1, 1, 1, 0.45)
                        }
                        FocusRing {
                            cornerRadius: 14
                            shown: selectionControl.visualFocus
                        }
                        SymbolIcon {
                            anchors.centerIn: parent
                            size: 20
                            symbol: card.isSelected ? "checkmark.circle.fill" : "circle"
                            accent: card.isSelected
                            color: "white"
                        }
                    }
                }

                // The preview pill, bottom-leading, while the pointer is over the picture.
                AbstractButton {
                    id: pill
                    objectName: "previewPill"
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    opacity: card.isHovering ? 1 : 0
                    visible: opacity > 0
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 6
                    bottomPadding: 6
                    focusPolicy: Qt.NoFocus
                    Accessible.name: qsTr("Space to Preview")
                    onClicked: card.previewRequested()
                    Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }

                    background: Rectangle {
                        radius: height / 2
                        color: Qt.rgba(0.1, 0.1, 0.14, 0.6)
                    }
                    contentItem: Row {
                        spacing: 6
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "eye.fill"
                            size: 12
                            color: "white"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Space to Preview")
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: "white"
                        }
                    }
                }

                // The badge of the suggested keeper, bottom-trailing, out of the way of the pill
                // and the summary; its tooltip says which rule chose it.
                Rectangle {
                    id: bestBadge
                    objectName: "bestCopyBadge"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    visible: card.isSuggested
                    width: badgeRow.implicitWidth + 14
                    height: badgeRow.implicitHeight + 6
                    radius: height / 2
                    color: Qt.rgba(0.1, 0.1, 0.14, 0.68)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.35)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: qsTr("Best copy")
                    Accessible.description: card.suggestedReason

                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 4
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "star.fill"
                            size: 10
                            accent: true
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Best copy")
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                    }
                    HoverHandler { id: badgeHover }
                    ToolTip {
                        objectName: "bestCopyToolTip"
                        visible: badgeHover.hovered && card.suggestedReason.length > 0
                        delay: 300
                        text: card.suggestedReason
                    }
                }

                // The badge of a damaged copy, above the keeper's badge when both are shown (every
                // copy damaged); its tooltip and description give the decoder's reason.
                Rectangle {
                    id: damagedBadge
                    objectName: "damagedBadge"
                    anchors.right: parent.right
                    anchors.bottom: bestBadge.visible ? bestBadge.top : parent.bottom
                    anchors.rightMargin: 8
                    anchors.bottomMargin: bestBadge.visible ? 4 : 8
                    visible: card.damage.length > 0
                    width: damagedRow.implicitWidth + 14
                    height: damagedRow.implicitHeight + 6
                    radius: height / 2
                    color: Qt.rgba(0.62, 0.12, 0.1, 0.85)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.35)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: qsTr("Damaged")
                    Accessible.description: card.damage

                    Row {
                        id: damagedRow
                        anchors.centerIn: parent
                        spacing: 4
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "exclamationmark.triangle.fill"
                            size: 10
                            color: "white"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Damaged")
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                    }
                    HoverHandler { id: damagedHover }
                    ToolTip {
                        objectName: "damagedToolTip"
                        visible: damagedHover.hovered
                        delay: 300
                        text: card.damage
                    }
                }

                // The summary, along the top; it takes no clicks, which reach the layers beneath.
                Rectangle {
                    id: summary
                    objectName: "summaryPanel"
                    x: 8
                    y: 8
                    width: Math.min(summaryText.implicitWidth + 20, parent.width - 16)
                    height: summaryText.implicitHeight + 20
                    radius: 8
                    color: Qt.rgba(0.11, 0.11, 0.13, 0.88)
                    opacity: card.isHovering && card.metadata.length > 0 ? 1 : 0
                    scale: card.isHovering ? 1 : 0.95
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                    Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }

                    Text {
                        id: summaryText
                        x: 10
                        y: 10
                        width: Math.min(implicitWidth, 200 - 36)
                        text: card.metadata
                        color: "white"
                        font.pixelSize: 11
                        lineHeightMode: Text.FixedHeight
                        lineHeight: font.pixelSize + 4
                        wrapMode: Text.Wrap
                    }
                }
            }

            // The name block.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 10
                Layout.bottomMargin: 8
                spacing: 6

                Text {
                    Layout.fillWidth: true
                    text: card.fileName
                    elide: Text.ElideMiddle
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: FrostTheme.primaryText(card.dark)
                }
                // The folder the file is in (its name is the line above). It loses whole folders
                // from its start, so the folders nearest the file, where two copies differ,
                // stay; the whole path is in the tooltip.
                Text {
                    id: pathLabel
                    objectName: "pathText"
                    Layout.fillWidth: true
                    text: width > 0 ? FilePaths.elide(FilePaths.folderText(card.url), font, width) : ""
                    font.pixelSize: 11
                    color: FrostTheme.secondaryText(card.dark)
                    HoverHandler { id: pathHover }
                    ToolTip {
                        objectName: "pathToolTip"
                        visible: pathHover.hovered
                        delay: 400
                        text: card.filePath
                    }
                }
                Text {
                    objectName: "detailsText"
                    Layout.fillWidth: true
                    // Always there, so every card of a strip has the same height.
                    text: card.details.length > 0 ? card.details : " "
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: FrostTheme.secondaryText(card.dark)
                }
                // Why this copy is the one to keep; the line is there on every card, so the
                // cards of a strip keep one height.
                Text {
                    id: keeperLine
                    objectName: "keeperReasonText"
                    Layout.fillWidth: true
                    text: card.isSuggested && card.suggestedReason.length > 0 ? card.suggestedReason : " "
                    // Two lines on every card, whether it is the keeper or not.
                    Layout.preferredHeight: 2 * (font.pixelSize + 4)
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    lineHeightMode: Text.FixedHeight
                    lineHeight: font.pixelSize + 4
                    verticalAlignment: Text.AlignTop
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: card.dark ? "#8c8cff" : "#4f4dc4"
                    HoverHandler { id: keeperHover }
                    ToolTip.visible: keeperHover.hovered && keeperLine.truncated
                    ToolTip.text: card.suggestedReason
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Qt.rgba(0.5, 0.5, 0.55, 0.25)
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 0

                CardAction {
                    objectName: "keepButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    symbol: "shield.checkered"
                    text: qsTr("Keep This")
                    tint: card.dark ? "#8c8cff" : "#5856d6"
                    corner: Qt.AlignLeft
                    cornerRadius: 16
                    Accessible.name: qsTr("Keep %1").arg(card.fileName)
                    onClicked: card.keepRequested()
                }
                Rectangle {
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 20
                    color: Qt.rgba(0.5, 0.5, 0.55, 0.25)
                }
                CardAction {
                    objectName: "trashButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    symbol: "trash"
                    text: qsTr("Trash")
                    tint: card.dark ? "#ff6961" : "#ff3b30"
                    corner: Qt.AlignRight
                    cornerRadius: showInFiles.visible ? 0 : 16
                    enabled: !card.isReference
                    opacity: enabled ? 1 : 0.4
                    Accessible.name: qsTr("Move %1 to the Trash").arg(card.fileName)
                    Accessible.description: card.isReference ? qsTr("In a reference folder: never deleted") : ""
                    onClicked: card.deleteRequested()
                }
                Rectangle {
                    visible: showInFiles.visible
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 20
                    color: Qt.rgba(0.5, 0.5, 0.55, 0.25)
                }
                // Only files have a place in the file manager; library photos do not.
                CardAction {
                    id: showInFiles
                    objectName: "showInFilesButton"
                    visible: card.url.toString().startsWith("file:")
                    Layout.preferredWidth: 34
                    symbol: "folder"
                    tint: FrostTheme.secondaryText(card.dark)
                    corner: Qt.AlignRight
                    cornerRadius: 16
                    Accessible.name: qsTr("Show %1 in Files").arg(card.fileName)
                    ToolTip.visible: hovered
                    ToolTip.delay: 500
                    ToolTip.text: qsTr("Show in Files")
                    onClicked: card.showInFilesRequested()
                }
            }
        }
    }

    // Tint and border over the whole card.
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: card.isSelected ? Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.1) : "transparent"
        border.width: card.isSelected ? 0 : 0.5
        border.color: Qt.rgba(1, 1, 1, 0.2)
        Behavior on color { ColorAnimation { duration: 300 } }
    }
    FocusRing {
        objectName: "cardFocusRing"
        cornerRadius: 16
        shown: card.activeFocus && !card.pointerFocus
    }

    // The gradient outline of a selected card, stroked inside the outline.
    GradientOutline {
        anchors.fill: parent
        cornerRadius: 16
        lineWidth: 2
        startColor: FrostTheme.accentStart
        endColor: FrostTheme.accentEnd
        opacity: card.isSelected ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }
}
