import QtQuick
import QtTest
import Lumasift
import LumasiftTest

// Keyboard and screen readers, screen by screen: Tab walks every control of the screen, every
// stop of that walk is named for screen readers, and no control that can be clicked is left
// out of it. The controls are found by walking the screen, not from a list, so a control added
// later is held to the same rules. Then a table of keys that must work on the focused control.
TestCase {
    id: test
    name: "Keyboard"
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
        window.requestActivate()
        tryCompare(window, "active", true)
    }

    function cleanup() {
        Harness.releaseAll()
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
        return null
    }

    // Puts the window into a screen and returns { root, start }: the item tree to search for
    // controls and the item Tab starts from.
    function showScreen(screen) {
        switch (screen) {
        case "dashboard":
            break
        case "scanning":
            vm.startScanning("file:///pictures")
            Harness.report(0.3, "a.jpg")
            tryCompare(vm, "currentFile", "a.jpg")
            break
        case "results":
        case "empty results":
            vm.startScanning("file:///pictures")
            Harness.finish(screen === "results" ? 2 : 0)
            tryCompare(vm, "state", AppState.Results)
            // Let the list build its rows and cards, and hand the keyboard back to the window
            // as it does shortly after it appears.
            wait(200)
            break
        case "user guide":
            vm.showUserGuide = true
            tryCompare(window.guideSheet, "opened", true)
            return { root: window.guideSheet.contentItem.parent, start: window.guideSheet.contentItem }
        case "keep rules":
            vm.showKeepRules = true
            tryCompare(window.keepRulesSheet, "opened", true)
            // The list makes its rows as it lays out; every row's buttons are stops.
            tryVerify(() => window.keepRulesSheet.ruleList.itemAtIndex(vm.keepRuleList.count - 1))
            return { root: window.keepRulesSheet.contentItem.parent, start: window.keepRulesSheet.contentItem }
        case "error alert":
            Harness.setError(vm, "disk on fire")
            tryCompare(window.errorAlert, "opened", true)
            return { root: window.errorAlert.contentItem.parent, start: window.errorAlert.contentItem }
        case "about":
            window.aboutDialog.open()
            tryCompare(window.aboutDialog, "opened", true)
            return { root: window.aboutDialog.contentItem.parent, start: window.aboutDialog.contentItem }
        case "folder picker": {
            const picker = window.screen.item.folderPicker
            picker.openAt(Harness.makeFolders(["a", "b"]))
            tryCompare(picker, "opened", true)
            return { root: picker.contentItem.parent, start: picker.contentItem }
        }
        }
        return { root: window.screen.item, start: window.contentItem }
    }

    // The items Tab visits from `start`, in order, once round.
    function tabChain(start) {
        const chain = []
        let item = start.nextItemInFocusChain(true)
        while (item && item !== start && chain.indexOf(item) < 0 && chain.length < 500) {
            chain.push(item)
            item = item.nextItemInFocusChain(true)
        }
        return chain
    }

    function describe(item) {
        return (item.objectName ? item.objectName + " " : "") + String(item)
            + (item.text !== undefined ? " \"" + item.text + "\"" : "")
    }

    // Something a pointer can operate: a control that can be clicked or that chooses.
    function isControl(item) {
        return item.focusPolicy !== undefined && item.contentModel === undefined
            && (typeof item.clicked === "function" || typeof item.activated === "function")
    }

    function isAncestor(ancestor, item) {
        for (let p = item ? item.parent : null; p; p = p.parent) {
            if (p === ancestor)
                return true
        }
        return false
    }

    function ancestorInChain(item, chain) {
        for (let p = item.parent; p; p = p.parent) {
            if (chain.indexOf(p) >= 0)
                return p
        }
        return null
    }

    function shownControls(item, found) {
        if (!item || !item.visible || item.opacity === 0 || item.Accessible.ignored)
            return found
        if (isControl(item) && item.enabled)
            found.push(item)
        for (let i = 0; i < item.children.length; ++i)
            shownControls(item.children[i], found)
        return found
    }

    function test_tabChain_data() {
        return [
            { tag: "dashboard" }, { tag: "scanning" }, { tag: "results" }, { tag: "empty results" },
            { tag: "user guide" }, { tag: "error alert" }, { tag: "about" }, { tag: "folder picker" },
            { tag: "keep rules" },
        ]
    }
    function test_tabChain(data) {
        const screen = showScreen(data.tag)
        Harness.announceScreenReader()
        const chain = tabChain(screen.start)
        verify(chain.length > 0, "nothing on the " + data.tag + " screen takes the keyboard")

        for (const item of chain) {
            verify(item.activeFocusOnTab, describe(item) + " is in the chain without activeFocusOnTab")
            verify(item.Accessible.name.length > 0, describe(item) + " has no name for screen readers")
            verify(item.Accessible.role !== Accessible.NoRole, describe(item) + " has no role for screen readers")
        }

        // A control reached through a container that takes the arrow keys (the segments of a
        // segmented control, the rows of a list) need not be a stop of its own.
        for (const control of shownControls(screen.root, [])) {
            if (chain.indexOf(control) >= 0)
                continue
            const holder = ancestorInChain(control, chain)
            const byArrows = holder && control.focusPolicy === Qt.NoFocus
                && (holder.Accessible.role === Accessible.PageTabList || holder.Accessible.role === Accessible.List)
            verify(byArrows, describe(control) + " cannot be reached with Tab")
            verify(control.Accessible.name.length > 0, describe(control) + " has no name for screen readers")
        }

        // Tab itself goes the way the chain says (the first stops are enough to show it). A
        // stop that is a focus scope, such as the group list, hands the keyboard on to its
        // current row, which screen readers then announce.
        chain[0].forceActiveFocus(Qt.TabFocusReason)
        tryVerify(() => chain[0].activeFocus)
        for (let i = 1; i < Math.min(chain.length, 6); ++i) {
            keyClick(Qt.Key_Tab)
            const focused = window.activeFocusItem
            verify(focused === chain[i] || isAncestor(chain[i], focused),
                   "Tab from " + describe(chain[i - 1]) + " went to " + (focused ? describe(focused) : "nothing")
                   + ", not " + describe(chain[i]))
            verify(focused.Accessible.name.length > 0, describe(focused) + " has no name for screen readers")
        }
    }

    function firstCard() {
        const list = findChildNamed(window.screen.item, "groupList")
        tryVerify(() => list.count > 0 && list.itemAtIndex(0))
        return list.itemAtIndex(0)
    }

    function test_keysOperateTheFocusedControl_data() {
        return [
            { tag: "Space opens the user guide from its link", screen: "dashboard", control: "userGuideLink", key: Qt.Key_Space,
              check: () => vm.showUserGuide },
            { tag: "Return opens the user guide from its link", screen: "dashboard", control: "userGuideLink", key: Qt.Key_Return,
              check: () => vm.showUserGuide },
            { tag: "Return opens the keep rules from their link", screen: "dashboard", control: "keepRulesLink", key: Qt.Key_Return,
              check: () => vm.showKeepRules },
            { tag: "Space opens the keep rules from the results", screen: "results", control: "keepRulesButton", key: Qt.Key_Space,
              check: () => vm.showKeepRules },
            { tag: "Right chooses the next scan mode", screen: "dashboard", control: "modePicker", key: Qt.Key_Right,
              check: () => vm.scanMode === ScanMode.Similar },
            { tag: "Return cancels the scan", screen: "scanning", control: "cancelButton", key: Qt.Key_Return,
              check: () => vm.state === AppState.Idle },
            { tag: "Space marks a file", screen: "results", control: "selectionControl", key: Qt.Key_Space,
              check: () => vm.selectedCount === 1 },
            { tag: "Return marks a file", screen: "results", control: "selectionControl", key: Qt.Key_Return,
              check: () => vm.selectedCount === 1 },
            { tag: "Return selects all duplicates of a set", screen: "results", control: "selectAllButton", key: Qt.Key_Return,
              check: () => vm.selectedCount === 1 },
            { tag: "Return starts over from the empty screen", screen: "empty results", control: "scanAnotherFolderButton",
              key: Qt.Key_Return, check: () => vm.state === AppState.Idle },
        ]
    }
    function test_keysOperateTheFocusedControl(data) {
        showScreen(data.screen)
        const root = data.screen === "results" && data.control !== "keepRulesButton" ? firstCard() : window.screen.item
        const control = findChildNamed(root, data.control)
        verify(control, data.control)
        control.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(() => control.activeFocus)
        keyClick(data.key)
        tryVerify(data.check, 2000, data.tag)
    }

    // With one file marked, Space on another card's mark marks that one too: the screen's
    // space-bar preview gives way to the focused control.
    function test_spaceMarksASecondFile() {
        showScreen("results")
        const list = findChildNamed(window.screen.item, "groupList")
        tryVerify(() => list.count > 1 && list.itemAtIndex(1))
        const first = findChildNamed(list.itemAtIndex(0), "selectionControl")
        const second = findChildNamed(list.itemAtIndex(1), "selectionControl")
        first.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        compare(vm.selectedCount, 1)
        second.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        compare(vm.selectedCount, 2)
    }
}
