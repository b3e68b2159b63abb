import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Lumasift

// The application's own folder chooser, for desktops without a portal to show theirs: the
// subfolders of the folder being shown, "Parent Folder" to go up, and "Open". "Open" takes
// the marked subfolder, or the folder being shown when none is marked, since a folder that
// holds only photos (the usual case) has no subfolder to mark.
//
// Keyboard: Tab moves between the controls; in the list the arrow keys mark a subfolder,
// Return goes into it and Backspace goes up; Escape cancels.
Dialog {
    id: picker

    // The folder being shown.
    property url folder
    // The marked row of the list, -1 for none.
    property int markedRow: -1
    readonly property bool dark: ThemeSettings.dark
    readonly property url markedFolder: markedRow >= 0 && markedRow < folderModel.count
                                        ? folderModel.get(markedRow, "fileUrl") : ""
    readonly property url chosenFolder: markedRow >= 0 ? markedFolder : folder
    readonly property bool atRoot: displayPath(folder) === "/"
    readonly property alias folderList: list

    signal folderChosen(url folder)

    // Shows `start`'s subfolders, with nothing marked.
    function openAt(start) {
        showFolder(start)
        open()
    }

    function showFolder(url) {
        markedRow = -1
        folder = url
        list.positionViewAtBeginning()
    }

    function goUp() {
        // Read when asked: the model's parentFolder does not announce its changes reliably.
        const parent = folderModel.parentFolder
        if (!atRoot && String(parent).length > 0)
            showFolder(parent)
    }

    function enterMarked() {
        if (markedRow >= 0)
            showFolder(markedFolder)
    }

    function choose() {
        const chosen = chosenFolder
        close()
        folderChosen(chosen)
    }

    // The path as the user knows it, without the file URL's scheme.
    function displayPath(url) {
        const text = url.toString()
        return text.startsWith("file://") ? decodeURIComponent(text.substring(7)) : text
    }

    title: AppConstants.strings.selectFolder
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, parent ? parent.width - 80 : 560)
    height: Math.min(480, parent ? parent.height - 80 : 480)
    padding: 16
    closePolicy: Popup.CloseOnEscape

    onOpened: list.forceActiveFocus()

    palette.windowText: FrostTheme.primaryText(dark)
    palette.text: FrostTheme.primaryText(dark)

    background: Rectangle {
        radius: 12
        color: picker.dark ? "#1f2130" : "#f4f5fa"
        border.width: 1
        border.color: picker.dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.12)
    }

    header: ColumnLayout {
        spacing: 10

        Label {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: picker.title
            font.pixelSize: FrostTheme.title3Size
            font.bold: true
            color: FrostTheme.primaryText(picker.dark)
            Accessible.role: Accessible.Heading
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 8

            FrostButton {
                id: upButton
                objectName: "parentFolderButton"
                primary: false
                enabled: !picker.atRoot
                symbol: "arrow.up"
                text: qsTr("Parent Folder")
                font.pixelSize: FrostTheme.captionSize
                leftPadding: 10
                rightPadding: 10
                topPadding: 5
                bottomPadding: 5
                onClicked: picker.goUp()
            }
            Label {
                objectName: "folderPath"
                Layout.fillWidth: true
                text: picker.displayPath(picker.folder)
                elide: Text.ElideMiddle
                font.pixelSize: FrostTheme.captionSize
                color: FrostTheme.secondaryText(picker.dark)
                Accessible.role: Accessible.StaticText
                Accessible.name: qsTr("Folder: %1").arg(text)
            }
        }
    }

    contentItem: Rectangle {
        radius: 8
        color: picker.dark ? Qt.rgba(1, 1, 1, 0.05) : "white"
        border.width: list.activeFocus ? 2 : 1
        border.color: list.activeFocus ? FrostTheme.accentStart
                                       : (picker.dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.1))

        ListView {
            id: list
            objectName: "folderList"
            anchors.fill: parent
            anchors.margins: 2
            clip: true
            activeFocusOnTab: true
            boundsBehavior: Flickable.StopAtBounds
            // The list's own current item is not used: a row is marked only when the user
            // marks one, so "Open" on a fresh folder takes the folder itself.
            currentIndex: picker.markedRow
            highlightFollowsCurrentItem: false
            ScrollBar.vertical: ScrollBar { }
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Subfolders of %1").arg(picker.displayPath(picker.folder))

            model: FolderListModel {
                id: folderModel
                folder: picker.folder
                showFiles: false
                showHidden: false
                showDotAndDotDot: false
                sortCaseSensitive: false
            }

            Keys.onDownPressed: picker.markedRow = Math.min(picker.markedRow + 1, folderModel.count - 1)
            Keys.onUpPressed: picker.markedRow = Math.max(picker.markedRow - 1, folderModel.count > 0 ? 0 : -1)
            Keys.onReturnPressed: picker.enterMarked()
            Keys.onEnterPressed: picker.enterMarked()
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Backspace) {
                    picker.goUp()
                    event.accepted = true
                }
            }

            delegate: ItemDelegate {
                id: row
                required property int index
                required property string fileName
                readonly property bool marked: index === picker.markedRow

                width: ListView.view.width
                focusPolicy: Qt.NoFocus
                text: fileName
                Accessible.role: Accessible.ListItem
                Accessible.name: fileName
                Accessible.selected: marked
                onClicked: picker.markedRow = index
                onDoubleClicked: picker.showFolder(folderModel.get(index, "fileUrl"))

                // A marked row is filled with a deeper shade of the accent and lettered in white
                // (contrast above 4.5:1); the others keep the dialog's text colour, so every
                // row reads in both themes.
                background: Rectangle {
                    color: row.marked ? Qt.darker(FrostTheme.accentStart, 1.25)
                                      : (row.hovered ? (picker.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04))
                                                     : "transparent")
                }
                contentItem: Row {
                    spacing: 8
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "folder.fill"
                        size: 16
                        color: row.marked ? "white" : FrostTheme.accentStart
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.fileName
                        font.pixelSize: FrostTheme.bodySize
                        color: row.marked ? "white" : FrostTheme.primaryText(picker.dark)
                    }
                }
            }

            Label {
                anchors.centerIn: parent
                visible: folderModel.status === FolderListModel.Ready && folderModel.count === 0
                text: qsTr("No subfolders. \"Open\" scans this folder.")
                font.pixelSize: FrostTheme.captionSize
                color: FrostTheme.secondaryText(picker.dark)
            }
        }
    }

    footer: RowLayout {
        spacing: 12

        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.bottomMargin: 16
            objectName: "chosenFolder"
            text: qsTr("Scans: %1").arg(picker.displayPath(picker.chosenFolder))
            elide: Text.ElideMiddle
            font.pixelSize: FrostTheme.captionSize
            color: FrostTheme.secondaryText(picker.dark)
        }
        FrostButton {
            objectName: "cancelButton"
            Layout.bottomMargin: 16
            primary: false
            text: qsTr("Cancel")
            leftPadding: 16
            rightPadding: 16
            topPadding: 6
            bottomPadding: 6
            onClicked: picker.close()
        }
        FrostButton {
            objectName: "openButton"
            Layout.bottomMargin: 16
            Layout.rightMargin: 16
            primary: true
            text: qsTr("Open")
            leftPadding: 20
            rightPadding: 20
            topPadding: 6
            bottomPadding: 6
            onClicked: picker.choose()
        }
    }
}
