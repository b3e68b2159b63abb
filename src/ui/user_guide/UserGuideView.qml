import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumasift

// The help page: the two scan modes, how to scan, how to review and delete, and tips.
// "Done" or Return closes it through `dismissed`.
Item {
    id: root

    readonly property bool dark: ThemeSettings.dark

    signal dismissed()

    implicitWidth: 600
    implicitHeight: 500

    component BodyText: Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: FrostTheme.bodySize
        color: FrostTheme.primaryText(root.dark)
    }
    component SectionTitle: Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: FrostTheme.title2Size
        font.weight: Font.DemiBold
        color: FrostTheme.primaryText(root.dark)
    }

    FrostBackground { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header bar
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            color: root.dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(1, 1, 1, 0.55)

            RowLayout {
                id: header
                anchors.fill: parent
                anchors.margins: 12

                Label {
                    text: AppConstants.strings.userGuide
                    font.pixelSize: FrostTheme.title2Size
                    font.bold: true
                    color: FrostTheme.primaryText(root.dark)
                    Accessible.role: Accessible.Heading
                }
                Item { Layout.fillWidth: true }
                FrostButton {
                    objectName: "doneButton"
                    primary: true
                    text: qsTr("Done")
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 5
                    bottomPadding: 5
                    onClicked: root.dismissed()
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: root.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.1)
        }

        ScrollView {
            id: scroll
            objectName: "guideScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            clip: true

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 20

                Item { Layout.preferredHeight: 4 }

                GuideSection {
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24

                    Label {
                        text: qsTr("Getting Started")
                        font.pixelSize: FrostTheme.titleSize
                        font.bold: true
                        color: FrostTheme.primaryText(root.dark)
                        Accessible.role: Accessible.Heading
                    }
                    BodyText { text: qsTr("Lumasift helps you find and remove duplicate images to free up disk space.") }
                    SectionTitle { Layout.topMargin: 8; text: qsTr("Scanning Modes") }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        spacing: 10

                        BodyText { text: qsTr("1. Exact Match (Default)"); font.weight: Font.DemiBold }
                        BodyText { text: AppConstants.strings.exactMatchDesc }
                        BodyText { Layout.topMargin: 4; text: qsTr("2. Visual Similarity"); font.weight: Font.DemiBold }
                        BodyText { text: AppConstants.strings.similarMatchDesc }
                    }
                }

                GuideSection {
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24

                    SectionTitle { text: qsTr("How to Scan") }
                    BodyText { text: qsTr("1. Click 'Add Folder…' or drag & drop folders, then 'Scan'. Mark a folder 'Reference' to never delete from it.") }
                    BodyText { text: AppConstants.strings.scanLibraryGuideStep }
                    BodyText { text: qsTr("3. Wait for the scan to complete.") }
                    BodyText { text: qsTr("4. Review the results.") }
                    SectionTitle { Layout.topMargin: 8; text: qsTr("Reviewing & Deleting") }
                    BodyText { text: qsTr("\u2022 Select files to delete by clicking them.") }
                    BodyText { text: qsTr("\u2022 Use Multi-select by clicking multiple files.") }
                    BodyText { text: qsTr("\u2022 Press Spacebar to preview an image.") }
                    BodyText { text: qsTr("\u2022 Press Delete key to remove selected files.") }
                }

                GuideSection {
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24

                    SectionTitle { text: qsTr("Tips") }
                    BodyText { text: qsTr("\u2022 Always check the file path before deleting.") }
                    BodyText { text: qsTr("\u2022 Use 'Exact Match' for safe, automated cleanup.") }
                    BodyText { text: qsTr("\u2022 Use 'Visual Similarity' to find edited copies.") }
                }

                // The words a set of look-alike pictures is described with on the results screen.
                GuideSection {
                    objectName: "likenessSection"
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24

                    SectionTitle { text: qsTr("How Alike Are They?") }
                    BodyText { text: qsTr("A set found by Visual Similarity says in a word how far its pictures differ from the first one:") }
                    Repeater {
                        model: AppConstants.strings.likenessGuide
                        BodyText { required property string modelData; text: modelData }
                    }
                    BodyText { text: qsTr("Each card shows its picture's dimensions and file size, so the better copy is easy to keep.") }
                }

                Item { Layout.preferredHeight: 4 }
            }
        }
    }
}
