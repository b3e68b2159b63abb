import QtQuick
import QtTest
import Lumasift
import LumasiftTest

// The window: which screen each state shows, the alert, the menu commands' enabled states
// and the guide sheet.
TestCase {
    id: test
    name: "Shell"
    when: windowShown

    property var window: null
    property var vm: null

    function init() {
        Harness.clearStoredTheme()
        vm = Harness.createViewModel()
        const component = Qt.createComponent("qrc:/qt/qml/Lumasift/ui/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = createTemporaryObject(component, test, { viewModel: vm })
        verify(window)
    }

    function cleanup() {
        Harness.releaseAll()
    }

    function screenName() {
        return window.screen.item ? window.screen.item.objectName : ""
    }

    function findChildNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children !== undefined ? item.children : []
        for (let i = 0; i < children.length; ++i) {
            const found = findChildNamed(children[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item) {
            const found = findChildNamed(item.contentItem, name)
            if (found)
                return found
        }
        return null
    }

    function test_windowBasics() {
        compare(window.title, "Lumasift")
        compare(window.minimumWidth, 800)
        compare(window.minimumHeight, 600)
    }

    function test_screenFollowsState() {
        compare(screenName(), "dashboard")
        vm.startScanning("file:///pictures")
        compare(screenName(), "scanning")
        Harness.report(0.5, "a.jpg")
        Harness.finish(2)
        tryCompare(vm, "state", AppState.Results)
        compare(screenName(), "resultsHost")
        vm.reset()
        compare(screenName(), "dashboard")
    }

    function test_alertShowsTheErrorAndOkClearsIt() {
        verify(!window.errorAlert.visible)
        vm.startScanning("file:///pictures")
        vm.cancelScanning()
        compare(screenName(), "dashboard")
        tryCompare(window.errorAlert, "opened", true)
        compare(window.errorAlert.title, "Error")
        const message = findChildNamed(window.errorAlert.contentItem, "alertMessage")
        verify(message)
        compare(message.text, "The scan operation was cancelled.")
        const ok = findChildNamed(window.errorAlert.footer, "alertOkButton")
        verify(ok)
        compare(ok.text, "OK")
        mouseClick(ok)
        compare(vm.hasError, false)
        tryCompare(window.errorAlert, "visible", false)
    }

    function test_alertDismissedAnyOtherWayClearsTheError() {
        Harness.setError(vm, "disk on fire")
        tryCompare(window.errorAlert, "opened", true)
        const message = findChildNamed(window.errorAlert.contentItem, "alertMessage")
        compare(message.text, "An unrecoverable error occurred: disk on fire")
        window.errorAlert.close()
        compare(vm.hasError, false)
    }

    function test_newScanDisabledWhileScanning() {
        verify(window.newScanAction.enabled)
        compare(window.newScanAction.text, "New Scan")
        compare(String(window.newScanAction.shortcut), "Ctrl+N")
        vm.startScanning("file:///pictures")
        verify(!window.newScanAction.enabled)
        Harness.finish(1)
        tryCompare(vm, "state", AppState.Results)
        verify(window.newScanAction.enabled)
        window.newScanAction.trigger()
        compare(vm.state, AppState.Idle)
    }

    function test_undoDeleteDisabledWithEmptyHistory() {
        compare(vm.deletionHistoryCount, 0)
        compare(window.undoDeleteAction.text, "Undo Delete")
        compare(String(window.undoDeleteAction.shortcut), "Ctrl+Z")
        verify(!window.undoDeleteAction.enabled)
    }

    // Help opens the user guide (there is no web page to open), and About shows the build's
    // one version, as the start screen does.
    function test_helpAndAboutCommands() {
        compare(window.helpAction.text, "Lumasift Help")
        verify(window.helpAction.enabled)
        window.helpAction.trigger()
        verify(vm.showUserGuide)
        tryCompare(window.guideSheet, "opened", true)
        window.guideSheet.close()
        compare(vm.showUserGuide, false)

        verify(/^[0-9]+(\.[0-9]+)+$/.test(AppConstants.appVersion), AppConstants.appVersion)
        compare(findChildNamed(window.screen.item, "footerVersion").text, "Lumasift v" + AppConstants.appVersion)
        compare(window.aboutAction.text, "About Lumasift")
        window.aboutAction.trigger()
        tryCompare(window.aboutDialog, "opened", true)
        compare(findChildNamed(window.aboutDialog.contentItem, "aboutVersion").text, "Version " + AppConstants.appVersion)
        compare(findChildNamed(window.aboutDialog.contentItem, "aboutCredits").text,
                "Developed by Ondravel\nA smart duplicate photo finder for Linux")
        window.aboutDialog.close()
    }

    // The developer's name on the start screen opens the About window.
    function test_developerLinkOpensAbout() {
        compare(screenName(), "dashboard")
        const link = findChildNamed(window.screen.item, "developerLink")
        verify(link)
        // The link sits at the foot of the start screen, below the fold of a small window.
        const scroll = findChildNamed(window.screen.item, "startScroll")
        scroll.contentY = scroll.contentHeight - scroll.height
        waitForRendering(scroll)
        mouseClick(link)
        tryCompare(window.aboutDialog, "opened", true)
        window.aboutDialog.close()
        tryCompare(window.aboutDialog, "visible", false)
    }

    function test_guideSheetFollowsShowUserGuide() {
        verify(!window.guideSheet.visible)
        vm.showUserGuide = true
        tryCompare(window.guideSheet, "opened", true)
        compare(window.guideSheet.width, 600)
        compare(window.guideSheet.height, 500)
        window.guideSheet.close()
        compare(vm.showUserGuide, false)
    }

    function test_themeFollowsPreference() {
        ThemeSettings.theme = AppTheme.Dark
        verify(window.dark)
        compare(Harness.storedTheme(), "Dark")
        ThemeSettings.theme = AppTheme.Light
        verify(!window.dark)
        ThemeSettings.theme = AppTheme.System
        compare(window.dark, ThemeSettings.systemDark)
    }
}
