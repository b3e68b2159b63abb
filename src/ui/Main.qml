import QtQuick
import QtQuick.Controls
import Lumasift

// The one window: the screen for the view model's state on the frosted backdrop, the menu
// commands, the user guide sheet and the error alert.
ApplicationWindow {
    id: window

    required property AppViewModel viewModel
    readonly property bool dark: ThemeSettings.dark

    // The menu commands, reachable by tests and by the menu bar alike.
    readonly property alias newScanAction: newScanAction
    readonly property alias undoDeleteAction: undoDeleteAction
    readonly property alias helpAction: helpAction
    readonly property alias aboutAction: aboutAction
    readonly property alias screen: screen
    readonly property alias errorAlert: errorAlert
    readonly property alias guideSheet: guideSheet
    readonly property alias keepRulesSheet: keepRulesSheet
    readonly property alias aboutDialog: aboutDialog

    title: AppConstants.strings.appName
    width: 1000
    height: 840
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    color: dark ? FrostTheme.darkBackgroundStart : FrostTheme.backgroundStart

    // Controls that are not ours (menus, dialogs' frames, scroll bars) take their colours
    // from the palette, so it follows the appearance too.
    palette {
        window: dark ? "#1f2130" : "#f4f5fa"
        windowText: FrostTheme.primaryText(dark)
        text: FrostTheme.primaryText(dark)
        base: dark ? "#262838" : "#ffffff"
        alternateBase: dark ? "#2c2f40" : "#eef0f6"
        button: dark ? "#2c2f40" : "#eceef5"
        buttonText: FrostTheme.primaryText(dark)
        light: dark ? "#3a3d52" : "#ffffff"
        mid: dark ? "#4a4d63" : "#c8cbd6"
        dark: dark ? "#16171f" : "#9ea2b0"
        highlight: FrostTheme.accentStart
        // Qt's own delegates (menus, the sort list, Qt's file dialog) draw a highlighted row
        // on a pale blend of the highlight, so its text takes the label colour to stay legible.
        highlightedText: FrostTheme.primaryText(dark)
        placeholderText: FrostTheme.secondaryText(dark)
        toolTipBase: dark ? "#2c2f40" : "#ffffff"
        toolTipText: FrostTheme.primaryText(dark)
    }

    Action {
        id: newScanAction
        text: AppConstants.strings.newScan
        shortcut: "Ctrl+N"
        enabled: window.viewModel.state !== AppState.Scanning
        onTriggered: window.viewModel.reset()
    }
    Action {
        id: undoDeleteAction
        text: AppConstants.strings.undoDelete
        shortcut: "Ctrl+Z"
        enabled: window.viewModel.deletionHistoryCount > 0 && !window.viewModel.busy
        onTriggered: window.viewModel.undoLastDeletion()
    }
    Action {
        id: helpAction
        text: qsTr("Lumasift Help")
        onTriggered: window.viewModel.showUserGuide = true
    }
    Action {
        id: aboutAction
        text: qsTr("About Lumasift")
        onTriggered: aboutDialog.open()
    }
    Action {
        id: quitAction
        text: qsTr("Quit")
        shortcut: StandardKey.Quit
        onTriggered: Qt.quit()
    }

    menuBar: MenuBar {
        Menu {
            title: qsTr("&File")
            MenuItem { action: newScanAction }
            MenuSeparator { }
            MenuItem { action: quitAction }
        }
        Menu {
            title: qsTr("&Edit")
            MenuItem { action: undoDeleteAction }
        }
        Menu {
            title: qsTr("&Help")
            MenuItem { action: helpAction }
            MenuSeparator { }
            MenuItem { action: aboutAction }
        }
    }

    FrostBackground {
        anchors.fill: parent
        dark: window.dark
    }

    // The screen for the current state. A change of state replaces the screen, so each
    // screen's own presentation state starts afresh.
    Loader {
        id: screen
        anchors.fill: parent
        sourceComponent: window.viewModel.state === AppState.Scanning ? scanningScreen
                       : window.viewModel.state === AppState.Results ? resultsScreen
                       : dashboardScreen
    }

    Component {
        id: dashboardScreen
        DashboardView {
            objectName: "dashboard"
            viewModel: window.viewModel
            onAboutRequested: aboutDialog.open()
        }
    }
    Component {
        id: scanningScreen
        ScanningView { objectName: "scanning"; viewModel: window.viewModel }
    }
    Component {
        id: resultsScreen
        ResultsHost { objectName: "resultsHost"; viewModel: window.viewModel }
    }

    // The preview's space-bar handler, over the screens: invisible and never given the focus.
    QuickLookResponder {
        coordinator: window.viewModel.quickLookCoordinator
    }

    UserGuideSheet {
        id: guideSheet
        viewModel: window.viewModel
    }

    KeepRulesSheet {
        id: keepRulesSheet
        viewModel: window.viewModel
    }

    ErrorAlert {
        id: errorAlert
        viewModel: window.viewModel
    }

    AboutDialog {
        id: aboutDialog
    }
}
