import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Lumasift

// The start screen: pick the scan mode, then the folders to scan (picker or drop; any of them
// can be a reference folder, whose files are never deleted) or the photo library.
Item {
    id: root

    required property AppViewModel viewModel
    // Where the header's icon comes from; when it cannot be loaded the "photo.stack" symbol
    // stands in.
    property url appIconSource: "qrc:/qt/qml/Lumasift/ui/style/AppIcon.svg"
    // True while a drag that carries file URLs hovers over the screen.
    property bool isTargeted: false
    readonly property bool dark: ThemeSettings.dark
    readonly property color secondaryText: FrostTheme.secondaryText(dark)
    readonly property alias folderPicker: folderPicker

    // Every dropped folder joins the list of folders to scan; what is not a local folder is
    // left out there. Returns whether the drop is accepted.
    function acceptDroppedUrls(urls) {
        if (!urls || urls.length === 0)
            return false
        root.viewModel.scanFolders.addAll(urls)
        return true
    }

    // A text/uri-list as text: one URL per line, lines starting with '#' are comments.
    function parseUriList(text) {
        if (!text)
            return []
        return text.split(/\r?\n/).map(line => line.trim()).filter(line => line.length > 0 && !line.startsWith("#"))
    }

    // The developer's name opens the About window, which the window owns.
    signal aboutRequested()

    Rectangle {
        objectName: "dropHighlight"
        anchors.fill: parent
        color: FrostTheme.accentStart
        opacity: root.isTargeted ? 0.1 : 0
    }

    DropArea {
        id: dropArea
        anchors.fill: parent
        // Only drags that carry a URI list get here, so every one of them brings file URLs.
        keys: ["text/uri-list"]
        onEntered: root.isTargeted = true
        onExited: root.isTargeted = false
        onDropped: drop => {
            root.isTargeted = false
            if (root.acceptDroppedUrls(drop.urls.length > 0 ? drop.urls : root.parseUriList(drop.getDataAsString("text/uri-list"))))
                drop.accept(Qt.CopyAction)
        }
    }

    // The desktop's own chooser where a portal shows it, else the application's picker; both
    // open where the last scan was, or in Pictures the first time.
    function selectFolder() {
        if (DesktopIntegration.nativeFolderDialog) {
            folderDialog.currentFolder = root.viewModel.folderPickerStartFolder
            folderDialog.open()
        } else {
            folderPicker.openAt(root.viewModel.folderPickerStartFolder)
        }
    }

    FolderDialog {
        id: folderDialog
        title: AppConstants.strings.selectFolder
        onAccepted: root.viewModel.scanFolders.add(selectedFolder)
    }
    FolderPicker {
        id: folderPicker
        objectName: "folderPicker"
        onFolderChosen: folder => root.viewModel.scanFolders.add(folder)
    }

    Flickable {
        id: flick
        objectName: "startScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 2 * column.anchors.margins)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 20
            spacing: 16

            // Header
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 12

                Item {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 96
                    implicitHeight: 96

                    Image {
                        id: appIcon
                        objectName: "appIcon"
                        anchors.fill: parent
                        source: root.appIconSource
                        sourceSize: Qt.size(192, 192)
                        fillMode: Image.PreserveAspectFit
                        visible: false
                    }
                    DropShadow {
                        anchors.fill: appIcon
                        source: appIcon
                        visible: appIcon.status === Image.Ready
                        radius: 8
                        samples: 17
                        color: Qt.rgba(0, 0, 0, 0.33)
                        transparentBorder: true
                    }
                    SymbolIcon {
                        objectName: "appIconFallback"
                        anchors.centerIn: parent
                        visible: appIcon.status !== Image.Ready
                        symbol: AppConstants.icons.appIcon
                        size: 72
                        accent: true
                    }
                }

                GradientLabel {
                    Layout.alignment: Qt.AlignHCenter
                    text: AppConstants.strings.appName
                    font.pixelSize: 36
                    font.bold: true
                }

                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: AppConstants.strings.aboutDescription
                    font.pixelSize: FrostTheme.title3Size
                    color: root.secondaryText
                }
            }

            // What the application does
            FrostCard {
                Layout.alignment: Qt.AlignHCenter
                cornerRadius: 20
                padding: 20

                ColumnLayout {
                    spacing: 10

                    Repeater {
                        model: [AppConstants.strings.exactDuplicatesFeature,
                                qsTr("Safe deletion - files moved to Trash"),
                                qsTr("Multi-select for batch operations")]

                        RowLayout {
                            required property string modelData
                            spacing: 8

                            SymbolIcon {
                                symbol: "checkmark.circle.fill"
                                color: "#34c759"
                                size: 16
                            }
                            Label {
                                text: parent.modelData
                                font.pixelSize: FrostTheme.bodySize
                            }
                        }
                    }
                }
            }

            // Scan mode and the ways to start a scan
            FrostCard {
                Layout.alignment: Qt.AlignHCenter
                cornerRadius: 24
                topPadding: 20
                bottomPadding: 20
                leftPadding: 32
                rightPadding: 32

                ColumnLayout {
                    spacing: 20

                    ColumnLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 10

                        FrostSegmentedControl {
                            id: modePicker
                            objectName: "modePicker"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: 300
                            accessibleName: qsTr("Scan Mode")
                            model: [{ text: root.viewModel.scanModeText(ScanMode.Exact) },
                                    { text: root.viewModel.scanModeText(ScanMode.Similar) }]
                            currentIndex: root.viewModel.scanMode === ScanMode.Similar ? 1 : 0
                            onActivated: index => root.viewModel.scanMode = index === 1 ? ScanMode.Similar : ScanMode.Exact
                        }

                        RowLayout {
                            id: modeDescription
                            objectName: "modeDescription"
                            readonly property bool similar: root.viewModel.scanMode === ScanMode.Similar
                            Layout.preferredWidth: 300
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            spacing: 8

                            SymbolIcon {
                                objectName: "modeSymbol"
                                symbol: modeDescription.similar ? "sparkles" : "bolt.fill"
                                color: modeDescription.similar ? "#007aff" : "#34c759"
                                size: 14
                            }
                            ColumnLayout {
                                Layout.preferredHeight: 32
                                spacing: 2

                                Label {
                                    objectName: "modeLine1"
                                    text: modeDescription.similar ? AppConstants.strings.similarModeDescription
                                                                  : qsTr("Finds identical files using fast hashing.")
                                    font.pixelSize: FrostTheme.captionSize
                                    color: root.secondaryText
                                }
                                Label {
                                    objectName: "modeLine2"
                                    text: modeDescription.similar ? qsTr("Takes extra time to process.")
                                                                  : qsTr("100% accurate and reliable.")
                                    font.pixelSize: FrostTheme.captionSize
                                    color: root.secondaryText
                                }
                            }
                            Item { Layout.fillWidth: true }
                        }

                        // The similar mode's own switches. In exact mode (which reads every file and
                        // compares bytes) they keep their place, so the card does not jump under the
                        // pointer when the mode changes.
                        ColumnLayout {
                            objectName: "similarOptions"
                            Layout.alignment: Qt.AlignHCenter
                            enabled: modeDescription.similar
                            opacity: enabled ? 1 : 0
                            Accessible.ignored: !enabled
                            spacing: 0

                            // Folder scans in similar mode examine the first 500 images unless asked for all.
                            CheckBox {
                                id: compareEveryImage
                                objectName: "compareEveryImage"
                                text: qsTr("Compare every image")
                                checked: root.viewModel.compareEveryImage
                                onToggled: root.viewModel.compareEveryImage = checked
                                font.pixelSize: FrostTheme.captionSize
                                palette.windowText: root.secondaryText
                                topPadding: 2
                                bottomPadding: 2
                                focusPolicy: Qt.StrongFocus
                                Accessible.role: Accessible.CheckBox
                                Accessible.name: text
                                Accessible.checkable: true
                                Accessible.checked: checked
                            }

                            // Cropped, overlaid and framed copies are checked by local features: slower.
                            CheckBox {
                                objectName: "findPartialCopies"
                                text: qsTr("Find cropped and overlaid copies (slower)")
                                checked: root.viewModel.findPartialCopies
                                onToggled: root.viewModel.findPartialCopies = checked
                                font.pixelSize: FrostTheme.captionSize
                                palette.windowText: root.secondaryText
                                topPadding: 2
                                bottomPadding: 2
                                focusPolicy: Qt.StrongFocus
                                Accessible.role: Accessible.CheckBox
                                Accessible.name: text
                                Accessible.checkable: true
                                Accessible.checked: checked
                            }
                        }
                    }

                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 260
                        Layout.preferredHeight: 1
                        color: root.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.1)
                    }

                    ColumnLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 12

                        // The folders to scan, each with its reference mark and its Remove.
                        ColumnLayout {
                            objectName: "folderList"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: 420
                            visible: root.viewModel.scanFolders.count > 0
                            spacing: 6

                            Repeater {
                                model: root.viewModel.scanFolders

                                delegate: RowLayout {
                                    id: folderRow
                                    objectName: "folderRow"
                                    required property int index
                                    required property string path
                                    required property bool reference
                                    Layout.fillWidth: true
                                    spacing: 8

                                    SymbolIcon {
                                        symbol: folderRow.reference ? "lock.fill" : "folder.fill"
                                        size: 14
                                        accent: true
                                    }
                                    Label {
                                        objectName: "folderPath"
                                        Layout.fillWidth: true
                                        text: folderRow.path
                                        // The folder's own name is what tells the rows apart.
                                        elide: Text.ElideLeft
                                        font.pixelSize: FrostTheme.bodySize
                                        HoverHandler { id: pathHover }
                                        ToolTip.visible: pathHover.hovered && truncated
                                        ToolTip.text: folderRow.path
                                    }
                                    CheckBox {
                                        objectName: "referenceCheck"
                                        text: qsTr("Reference")
                                        checked: folderRow.reference
                                        onToggled: root.viewModel.scanFolders.setReference(folderRow.index, checked)
                                        font.pixelSize: FrostTheme.captionSize
                                        palette.windowText: root.secondaryText
                                        focusPolicy: Qt.StrongFocus
                                        Accessible.role: Accessible.CheckBox
                                        Accessible.name: qsTr("Reference folder, never delete from %1").arg(folderRow.path)
                                        Accessible.checkable: true
                                        Accessible.checked: checked
                                        HoverHandler { id: referenceHover }
                                        ToolTip.visible: referenceHover.hovered
                                        ToolTip.delay: 300
                                        ToolTip.text: qsTr("Never delete from here: its files are compared, and always kept.")
                                    }
                                    LinkButton {
                                        objectName: "removeFolderButton"
                                        symbol: "xmark"
                                        text: qsTr("Remove")
                                        Accessible.name: qsTr("Remove %1 from the folders to scan").arg(folderRow.path)
                                        onClicked: root.viewModel.scanFolders.remove(folderRow.index)
                                    }
                                }
                            }
                        }

                        RowLayout {
                            Layout.alignment: Qt.AlignHCenter
                            spacing: 12

                            FrostButton {
                                objectName: "selectFolderButton"
                                primary: root.viewModel.scanFolders.count === 0
                                Layout.preferredWidth: 200
                                text: qsTr("Add Folder…")
                                symbol: AppConstants.icons.folderPlus
                                font.pixelSize: FrostTheme.headlineSize
                                font.weight: Font.DemiBold
                                topPadding: 12
                                bottomPadding: 12
                                leftPadding: 16
                                rightPadding: 16
                                onClicked: root.selectFolder()
                            }
                            FrostButton {
                                objectName: "scanFoldersButton"
                                Layout.preferredWidth: 200
                                visible: root.viewModel.scanFolders.count > 0
                                text: root.viewModel.scanFolders.scanButtonText
                                symbol: "magnifyingglass"
                                font.pixelSize: FrostTheme.headlineSize
                                font.weight: Font.DemiBold
                                topPadding: 12
                                bottomPadding: 12
                                leftPadding: 16
                                rightPadding: 16
                                onClicked: root.viewModel.startFolderScan()
                            }
                        }
                        FrostButton {
                            objectName: "scanPhotosButton"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: 280
                            text: AppConstants.strings.scanLibrary
                            symbol: AppConstants.icons.photoCopies
                            font.pixelSize: FrostTheme.headlineSize
                            font.weight: Font.DemiBold
                            topPadding: 12
                            bottomPadding: 12
                            leftPadding: 16
                            rightPadding: 16
                            onClicked: root.viewModel.startPhotosScanning()
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: 4
                            text: AppConstants.strings.dragDropPrompt
                            font.pixelSize: FrostTheme.captionSize
                            color: root.secondaryText
                        }
                    }
                }
            }

            Item { Layout.fillHeight: true }

            // Footer
            FrostCard {
                Layout.alignment: Qt.AlignHCenter
                cornerRadius: 20
                padding: 20

                ColumnLayout {
                    spacing: 16

                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 20

                        ThemeToggle {
                            objectName: "themeToggle"
                            implicitWidth: 120
                            implicitHeight: 24
                            symbolSize: 14
                        }
                        LinkButton {
                            objectName: "userGuideLink"
                            text: AppConstants.strings.userGuide
                            symbol: "book.fill"
                            onClicked: root.viewModel.showUserGuide = true
                        }
                        LinkButton {
                            objectName: "keepRulesLink"
                            text: qsTr("Keep Rules")
                            symbol: "list.number"
                            Accessible.description: qsTr("Choose which copy of each set is kept")
                            onClicked: root.viewModel.showKeepRules = true
                        }
                    }

                    ColumnLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 4

                        Label {
                            objectName: "footerVersion"
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTr("%1 v%2").arg(AppConstants.strings.appName).arg(AppConstants.appVersion)
                            font.pixelSize: FrostTheme.caption2Size
                            color: root.secondaryText
                        }
                        RowLayout {
                            Layout.alignment: Qt.AlignHCenter
                            spacing: 4

                            Label {
                                text: qsTr("Developed by")
                                font.pixelSize: FrostTheme.caption2Size
                                color: root.secondaryText
                            }
                            LinkButton {
                                objectName: "developerLink"
                                text: AppConstants.strings.developerName
                                fontSize: FrostTheme.caption2Size
                                Accessible.description: qsTr("About Lumasift")
                                onClicked: root.aboutRequested()
                            }
                        }
                    }
                }
            }
        }
    }
}
