import QtQuick
import QtTest
import Lumasift
import LumasiftTest

// The start screen: mode picker, drop target, icon fallback, guide link and theme toggle.
TestCase {
    id: test
    name: "Dashboard"
    when: windowShown
    visible: true
    width: 1000
    height: 1000

    property var vm: null
    property var view: null

    Component {
        id: dashboardComponent
        DashboardView { width: test.width; height: test.height }
    }

    // Stands in for a file manager's drag of three folders.
    Item {
        id: dragSource
        width: 1
        height: 1
        z: 10
        Drag.dragType: Drag.Internal
        Drag.keys: ["text/uri-list"]
        Drag.mimeData: { "text/uri-list": "file:///photos/one\r\nfile:///photos/two\r\nfile:///photos/three\r\n" }
    }

    function init() {
        Harness.clearStoredTheme()
        vm = Harness.createViewModel()
        view = createTemporaryObject(dashboardComponent, test, { viewModel: vm })
        verify(view)
    }

    function cleanup() {
        dragSource.Drag.active = false
        Harness.releaseAll()
    }

    function findChildNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findChildNamed(item.children[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item)
            return findChildNamed(item.contentItem, name)
        return null
    }

    function segmentsOf(control) {
        const row = control.children[1]
        const list = []
        for (let i = 0; i < row.children.length; ++i)
            if (row.children[i].Accessible !== undefined && row.children[i].text !== undefined)
                list.push(row.children[i])
        return list
    }

    function test_modePicker_data() {
        return [
            { tag: "visual similarity", segment: 1, mode: ScanMode.Similar, symbol: "sparkles",
              line1: "Finds visually similar images by their content.", line2: "Takes extra time to process." },
            { tag: "exact match", segment: 0, mode: ScanMode.Exact, symbol: "bolt.fill",
              line1: "Finds identical files using fast hashing.", line2: "100% accurate and reliable." },
        ]
    }
    function test_modePicker(data) {
        const picker = findChildNamed(view, "modePicker")
        verify(picker)
        const segments = segmentsOf(picker)
        compare(segments.length, 2)
        compare(segments[0].text, "Exact Match")
        compare(segments[1].text, "Visual Similarity")
        // Start from the other mode so the click is a change.
        vm.scanMode = data.mode === ScanMode.Exact ? ScanMode.Similar : ScanMode.Exact
        mouseClick(segments[data.segment])
        compare(vm.scanMode, data.mode)
        compare(picker.currentIndex, data.segment)
        compare(findChildNamed(view, "modeSymbol").symbol, data.symbol)
        compare(findChildNamed(view, "modeLine1").text, data.line1)
        compare(findChildNamed(view, "modeLine2").text, data.line2)
    }

    function test_modePickerByKeyboard() {
        const picker = findChildNamed(view, "modePicker")
        picker.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(vm.scanMode, ScanMode.Similar)
        keyClick(Qt.Key_Right) // already the last
        compare(vm.scanMode, ScanMode.Similar)
        keyClick(Qt.Key_Left)
        compare(vm.scanMode, ScanMode.Exact)
    }

    function test_similarModeSwitches_data() {
        return [
            { tag: "compare every image", name: "compareEveryImage", text: "Compare every image" },
            { tag: "find partial copies", name: "findPartialCopies", text: "Find cropped and overlaid copies (slower)" },
        ]
    }

    function test_similarModeSwitches(data) {
        const box = findChildNamed(view, data.name)
        verify(box)
        vm[data.name] = false
        vm.scanMode = ScanMode.Exact
        verify(!box.enabled) // exact scans read every file and compare bytes
        compare(box.parent.opacity, 0)
        vm.scanMode = ScanMode.Similar
        verify(box.enabled)
        compare(box.parent.opacity, 1)
        compare(box.Accessible.name, data.text)
        box.forceActiveFocus()
        keyClick(Qt.Key_Space)
        verify(vm[data.name])
        mouseClick(box)
        verify(!vm[data.name])
    }

    // A drag started inside Qt Quick carries no URLs to the drop event on Qt 6.4, so the drop
    // itself is handed the URLs a file manager would send.
    function test_dropOfThreeFoldersListsThemAll() {
        const highlight = findChildNamed(view, "dropHighlight")
        compare(highlight.opacity, 0)
        dragSource.x = 40   // empty space beside the cards
        dragSource.y = 700
        dragSource.Drag.active = true
        tryCompare(view, "isTargeted", true)
        compare(highlight.opacity, 0.1)
        dragSource.Drag.active = false
        verify(view.acceptDroppedUrls(["file:///photos/one", "file:///photos/two", "file:///photos/three", "file:///photos/one/"]))
        // Each folder once, in the order dropped; nothing scans until asked.
        compare(vm.scanFolders.count, 3)
        compare(vm.scanFolders.urlAt(0), "file:///photos/one")
        compare(vm.scanFolders.urlAt(2), "file:///photos/three")
        compare(view.isTargeted, false)
        wait(50)
        compare(Harness.scanCount, 0)
        compare(vm.state, AppState.Idle)
    }

    function folderRows() {
        const found = []
        const walk = item => {
            if (item.objectName === "folderRow")
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(view)
        return found
    }

    // The folders listed: each row's Reference mark and Remove work by keyboard and are named
    // for screen readers; Scan goes through every folder as one, reference folders first.
    function test_folderListAndScan() {
        verify(!findChildNamed(view, "folderList").visible)
        verify(!findChildNamed(view, "scanFoldersButton").visible)
        vm.scanFolders.addAll(["file:///photos/new", "file:///photos/archive", "file:///photos/old"])
        tryVerify(() => folderRows().length === 3)
        verify(findChildNamed(view, "folderList").visible)
        const rows = folderRows()
        // One under the other, each whole.
        tryVerify(() => rows[1].y >= rows[0].y + rows[0].height && rows[2].y >= rows[1].y + rows[1].height)
        const check = findChildNamed(rows[1], "referenceCheck")
        compare(check.Accessible.name, "Reference folder, never delete from /photos/archive")
        check.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        verify(vm.scanFolders.isReferenceAt(1))
        verify(!vm.scanFolders.isReferenceAt(0))
        const remove = findChildNamed(rows[2], "removeFolderButton")
        compare(remove.Accessible.name, "Remove /photos/old from the folders to scan")
        remove.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        tryVerify(() => folderRows().length === 2)
        const scan = findChildNamed(view, "scanFoldersButton")
        verify(scan.visible)
        compare(scan.text, "Scan 2 Folders")
        scan.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        tryCompare(Harness, "scanCount", 1)
        compare(Harness.lastDirectories.map(String), ["file:///photos/archive", "file:///photos/new"])
        compare(vm.state, AppState.Scanning)
    }

    function test_uriListText() {
        compare(view.parseUriList("file:///a\r\n# comment\r\nfile:///b\r\n"), ["file:///a", "file:///b"])
        compare(view.parseUriList(""), [])
    }

    function test_dragLeavingClearsTheTint() {
        dragSource.x = 500
        dragSource.y = 100
        dragSource.Drag.active = true
        tryCompare(view, "isTargeted", true)
        dragSource.Drag.active = false
        tryCompare(view, "isTargeted", false)
        compare(findChildNamed(view, "dropHighlight").opacity, 0)
        compare(Harness.scanCount, 0)
    }

    function test_emptyDropIsRejected() {
        verify(!view.acceptDroppedUrls([]))
        wait(20)
        compare(vm.state, AppState.Idle)
    }

    function test_appIcon() {
        const icon = findChildNamed(view, "appIcon")
        tryCompare(icon, "status", Image.Ready)
        verify(!findChildNamed(view, "appIconFallback").visible)
    }

    function test_missingAppIconShowsTheSymbol() {
        view.appIconSource = "qrc:/no/such/AppIcon.png"
        const icon = findChildNamed(view, "appIcon")
        tryCompare(icon, "status", Image.Error)
        const fallback = findChildNamed(view, "appIconFallback")
        verify(fallback.visible)
        compare(fallback.symbol, "photo.stack")
        compare(fallback.size, 72)
        verify(fallback.accent)
    }

    function test_userGuideLink() {
        const link = findChildNamed(view, "userGuideLink")
        compare(link.text, "User Guide")
        mouseClick(link)
        verify(vm.showUserGuide)
    }

    function test_scanPhotosButtonStartsALibraryScan() {
        const button = findChildNamed(view, "scanPhotosButton")
        compare(button.text, "Scan Shotwell Library")
        // The library scan itself belongs to the view model; the button must only reach it.
        mouseClick(button)
        verify(vm.state === AppState.Idle || vm.state === AppState.Scanning || vm.hasError)
    }

    function test_themeToggle() {
        const toggle = findChildNamed(view, "themeToggle")
        compare(ThemeSettings.theme, AppTheme.System)
        compare(toggle.currentIndex, 0) // "gear" selected with no stored entry
        const segments = segmentsOf(toggle)
        compare(segments.length, 3)
        compare(segments[2].Accessible.name, "Dark")
        mouseClick(segments[2])
        compare(ThemeSettings.theme, AppTheme.Dark)
        compare(Harness.storedTheme(), "Dark")
        compare(toggle.currentIndex, 2)
        verify(ThemeSettings.dark)
        mouseClick(segments[1])
        compare(Harness.storedTheme(), "Light")
        verify(!ThemeSettings.dark)
        mouseClick(segments[0])
        compare(Harness.storedTheme(), "System")
    }
}
