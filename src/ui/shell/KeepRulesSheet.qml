import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Lumasift

// The keep rules as a sheet over the window: open while the view model's showKeepRules is
// true. The user adds a rule (a folder rule asks for its folder, a format rule takes the
// format chosen beside it), moves rules up and down, removes them, or restores the default
// list. Every change is saved at once, and the open results follow it.
//
// Keyboard: Tab moves through every control; in the list the arrow keys pick a rule,
// Alt+Up and Alt+Down move it, Delete removes it; Escape or Done closes the sheet.
Dialog {
    id: sheet

    required property AppViewModel viewModel
    readonly property KeepRuleList rules: viewModel.keepRuleList
    readonly property int chosenKind: kindBox.currentIndex
    readonly property bool dark: ThemeSettings.dark
    readonly property alias ruleList: list
    readonly property alias folderPicker: folderPicker

    objectName: "keepRulesSheet"
    title: qsTr("Keep Rules")
    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(620, parent ? parent.width - 60 : 620)
    height: Math.min(580, parent ? parent.height - 60 : 580)
    closePolicy: Popup.CloseOnEscape
    padding: 16

    palette.windowText: FrostTheme.primaryText(dark)
    palette.text: FrostTheme.primaryText(dark)

    function sync() {
        if (viewModel.showKeepRules && !visible)
            open()
        else if (!viewModel.showKeepRules && visible)
            close()
    }
    Component.onCompleted: sync()
    Connections {
        target: sheet.viewModel
        function onShowKeepRulesChanged() { sheet.sync() }
    }
    onClosed: viewModel.showKeepRules = false
    onOpened: {
        list.currentIndex = 0
        list.forceActiveFocus(Qt.TabFocusReason)
    }

    // Adds the rule chosen below; a folder rule asks for its folder first.
    function addChosen() {
        if (sheet.rules.needsFolder(chosenKind)) {
            if (DesktopIntegration.nativeFolderDialog) {
                folderDialog.currentFolder = viewModel.folderPickerStartFolder
                folderDialog.open()
            } else {
                folderPicker.openAt(viewModel.folderPickerStartFolder)
            }
            return
        }
        added(rules.add(chosenKind, formatBox.currentIndex))
    }
    function addFolder(folder) {
        added(rules.add(chosenKind, folder))
    }
    // The new rule is at the end: it becomes the current one, so keys can move it at once.
    function added(done) {
        if (done)
            list.currentIndex = rules.count - 1
    }
    function moveCurrent(delta) {
        if (list.currentIndex >= 0)
            list.currentIndex = rules.move(list.currentIndex, delta)
    }
    function removeAt(row) {
        rules.remove(row)
        list.currentIndex = Math.min(row, rules.count - 1)
    }

    background: Rectangle {
        // A dialog is no item: its background speaks for it.
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        radius: 12
        color: sheet.palette.window
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, sheet.dark ? 0.1 : 0.25)
    }

    FolderDialog {
        id: folderDialog
        title: qsTr("Choose the Folder")
        onAccepted: sheet.addFolder(selectedFolder)
    }
    FolderPicker {
        id: folderPicker
        objectName: "ruleFolderPicker"
        onFolderChosen: folder => sheet.addFolder(folder)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        Label {
            objectName: "keepRulesIntro"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("Which copy of each set is kept: the first rule that tells the copies apart decides. A copy in a reference folder is always kept, and a damaged copy never is.")
            color: FrostTheme.secondaryText(sheet.dark)
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 10
            color: sheet.dark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(0, 0, 0, 0.03)
            border.width: 1
            border.color: sheet.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.08)

            FocusRing {
                gap: 0
                cornerRadius: 10
                shown: list.activeFocus
            }

            ListView {
                id: list
                objectName: "keepRuleList"
                anchors.fill: parent
                anchors.margins: 6
                clip: true
                spacing: 2
                model: sheet.rules
                activeFocusOnTab: true
                keyNavigationEnabled: true
                highlightMoveDuration: 0
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Keep rules, in order")
                Accessible.description: qsTr("Alt+Up and Alt+Down move the rule, Delete removes it")
                Keys.onPressed: event => {
                    if ((event.key === Qt.Key_Up || event.key === Qt.Key_Down) && (event.modifiers & Qt.AltModifier)) {
                        sheet.moveCurrent(event.key === Qt.Key_Up ? -1 : 1)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Delete && list.currentIndex >= 0) {
                        sheet.removeAt(list.currentIndex)
                        event.accepted = true
                    }
                }

                delegate: Rectangle {
                    id: ruleRow
                    objectName: "keepRuleRow"
                    required property int index
                    required property string text
                    required property string name
                    readonly property bool current: ListView.isCurrentItem
                    width: ListView.view.width
                    height: rowLayout.implicitHeight + 8
                    radius: 8
                    color: current ? Qt.rgba(FrostTheme.accentStart.r, FrostTheme.accentStart.g, FrostTheme.accentStart.b,
                                             list.activeFocus ? 0.22 : 0.12)
                                   : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: qsTr("%1. %2").arg(index + 1).arg(text)
                    Accessible.selected: current

                    TapHandler {
                        onTapped: {
                            list.currentIndex = ruleRow.index
                            list.forceActiveFocus(Qt.MouseFocusReason)
                        }
                    }
                    RowLayout {
                        id: rowLayout
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 4
                        spacing: 6
                        Label {
                            text: (ruleRow.index + 1) + "."
                            font.weight: Font.DemiBold
                            Layout.preferredWidth: 22
                            color: FrostTheme.secondaryText(sheet.dark)
                        }
                        Label {
                            objectName: "keepRuleText"
                            Layout.fillWidth: true
                            text: ruleRow.text
                            elide: Text.ElideMiddle
                            textFormat: Text.PlainText
                            HoverHandler { id: textHover }
                            ToolTip.visible: textHover.hovered && truncated
                            ToolTip.text: ruleRow.text
                        }
                        RuleButton {
                            objectName: "moveUpButton"
                            symbol: "arrow.up"
                            enabled: ruleRow.index > 0
                            hint: qsTr("Move Up")
                            Accessible.name: qsTr("Move %1 up").arg(ruleRow.text)
                            onClicked: {
                                list.currentIndex = ruleRow.index
                                sheet.moveCurrent(-1)
                            }
                        }
                        RuleButton {
                            objectName: "moveDownButton"
                            symbol: "arrow.down"
                            enabled: ruleRow.index < sheet.rules.count - 1
                            hint: qsTr("Move Down")
                            Accessible.name: qsTr("Move %1 down").arg(ruleRow.text)
                            onClicked: {
                                list.currentIndex = ruleRow.index
                                sheet.moveCurrent(1)
                            }
                        }
                        RuleButton {
                            objectName: "removeRuleButton"
                            symbol: "xmark"
                            enabled: sheet.rules.count > 1
                            hint: qsTr("Remove")
                            Accessible.name: qsTr("Remove %1").arg(ruleRow.text)
                            onClicked: sheet.removeAt(ruleRow.index)
                        }
                    }
                }
            }
        }

        // The rule to add, with its format where it takes one.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ComboBox {
                id: kindBox
                objectName: "ruleKindBox"
                Layout.fillWidth: true
                model: sheet.rules.kindTexts
                Accessible.name: qsTr("Rule to add")
            }
            ComboBox {
                id: formatBox
                objectName: "ruleFormatBox"
                visible: sheet.rules.needsFormat(sheet.chosenKind)
                Layout.preferredWidth: 110
                model: sheet.rules.formatTexts
                Accessible.name: qsTr("Format to keep first")
            }
            FrostButton {
                objectName: "addRuleButton"
                primary: false
                symbol: "plus"
                text: sheet.rules.needsFolder(sheet.chosenKind) ? qsTr("Choose Folder…") : qsTr("Add Rule")
                Accessible.name: sheet.rules.needsFolder(sheet.chosenKind) ? qsTr("Choose the folder and add the rule")
                                                                          : qsTr("Add the rule")
                font.pixelSize: 13
                leftPadding: 12
                rightPadding: 12
                topPadding: 7
                bottomPadding: 7
                onClicked: sheet.addChosen()
            }
        }
    }

    footer: DialogButtonBox {
        padding: 16
        topPadding: 4
        background: null
        FrostButton {
            objectName: "restoreDefaultRulesButton"
            primary: false
            text: qsTr("Restore Defaults")
            enabled: !sheet.rules.isDefault
            font.pixelSize: 13
            leftPadding: 14
            rightPadding: 14
            topPadding: 7
            bottomPadding: 7
            DialogButtonBox.buttonRole: DialogButtonBox.ResetRole
            onClicked: sheet.rules.restoreDefaults()
        }
        FrostButton {
            objectName: "keepRulesDoneButton"
            text: qsTr("Done")
            font.pixelSize: 13
            leftPadding: 18
            rightPadding: 18
            topPadding: 7
            bottomPadding: 7
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    // A small symbol button of a rule's row, named for screen readers by its caller.
    component RuleButton: AbstractButton {
        id: button
        property string symbol
        property string hint
        implicitWidth: 28
        implicitHeight: 28
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        opacity: enabled ? 1 : 0.3
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        ToolTip.visible: hovered
        ToolTip.delay: 400
        ToolTip.text: hint
        background: Rectangle {
            radius: 6
            color: FrostTheme.primaryText(ThemeSettings.dark)
            opacity: button.down ? 0.16 : (button.hovered ? 0.08 : 0)
        }
        contentItem: Item {
            SymbolIcon {
                anchors.centerIn: parent
                symbol: button.symbol
                size: 14
                color: FrostTheme.primaryText(ThemeSettings.dark)
            }
        }
        FocusRing {
            gap: 0
            cornerRadius: 6
            shown: button.visualFocus
        }
    }
}
