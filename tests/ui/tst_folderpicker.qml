import QtQuick
import QtTest
import Qt.labs.folderlistmodel
import Lumasift
import LumasiftTest

// The application's own folder picker, opened from the start screen where no portal shows the
// desktop's chooser: what "Open" takes, keyboard moves, where it starts, and that a marked
// row reads in both themes.
TestCase {
    id: test
    name: "FolderPicker"
    when: windowShown

    property var window: null
    property var vm: null
    property var picker: null

    function init() {
        if (DesktopIntegration.nativeFolderDialog)
            skip("the desktop's own chooser is in use")
        Harness.clearStoredTheme()
        Harness.clearLastScanFolder()
        vm = Harness.createViewModel()
        const component = Qt.createComponent("qrc:/qt/qml/Lumasift/ui/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = createTemporaryObject(component, test, { viewModel: vm })
        verify(window)
        window.requestActivate()
        tryCompare(window, "active", true)
        picker = window.screen.item.folderPicker
        verify(picker)
    }

    function cleanup() {
        if (picker && picker.visible)
            picker.close()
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
        if (item.contentItem && item.contentItem !== item) {
            const found = findChildNamed(item.contentItem, name)
            if (found)
                return found
        }
        return null
    }

    // Buttons live in the popup's footer and header, which are not among its content's children.
    function pickerChild(name) {
        return findChildNamed(picker.contentItem, name) || findChildNamed(picker.header, name)
            || findChildNamed(picker.footer, name)
    }

    function openPickerAt(url) {
        picker.openAt(url)
        tryCompare(picker, "opened", true)
        tryVerify(() => picker.folderList.model.status === FolderListModel.Ready)
        tryCompare(picker.folderList, "count", picker.folderList.model.count)
    }

    function press(name) {
        const button = pickerChild(name)
        verify(button, name)
        mouseClick(button)
    }

    function test_open_data() {
        return [
            { tag: "subfolders but none marked: the folder being shown", subfolders: ["holiday/day1"], shown: "holiday", rows: 1, keys: [], adds: "holiday" },
            { tag: "a folder of photos only", subfolders: ["photos"], shown: "photos", rows: 0, keys: [], adds: "photos" },
            { tag: "a marked subfolder", subfolders: ["a", "b"], shown: "", rows: 2, keys: [Qt.Key_Down, Qt.Key_Down], adds: "b" },
            { tag: "Return enters, nothing marked inside", subfolders: ["a/inner", "b"], shown: "", rows: 2, keys: [Qt.Key_Down, Qt.Key_Return], adds: "a" },
            { tag: "Backspace goes up", subfolders: ["a/inner"], shown: "a", rows: 1, keys: [Qt.Key_Backspace], adds: "" },
        ]
    }
    function test_open(data) {
        const base = Harness.makeFolders(data.subfolders)
        verify(String(base).length > 0)
        openPickerAt(data.shown.length > 0 ? base + "/" + data.shown : base)
        compare(picker.markedRow, -1)
        tryCompare(picker.folderList, "count", data.rows)
        for (const key of data.keys) {
            keyClick(key)
            tryVerify(() => picker.folderList.model.status === FolderListModel.Ready)
        }
        press("openButton")
        tryCompare(picker, "visible", false)
        // The folder joins the list; the scan waits for "Scan".
        compare(vm.state, AppState.Idle)
        compare(vm.scanFolders.count, 1)
        compare(vm.scanFolders.urlAt(0), data.adds.length > 0 ? base + "/" + data.adds : base)
        compare(Harness.scanCount, 0)
    }

    function test_clickMarksAndOpenTakesTheMarkedRow() {
        const base = Harness.makeFolders(["first", "second"])
        openPickerAt(base)
        tryCompare(picker.folderList, "count", 2)
        // The rows are laid out, and their names filled in, after the count is known.
        let second = null
        tryVerify(() => {
            for (let i = 0; i < picker.folderList.count; ++i) {
                const row = picker.folderList.itemAtIndex(i)
                if (row && row.fileName === "second")
                    second = row
            }
            return second !== null
        })
        mouseClick(second)
        compare(picker.markedRow, second.index)
        press("openButton")
        tryCompare(vm.scanFolders, "count", 1)
        compare(vm.scanFolders.urlAt(0), base + "/second")
    }

    function test_cancelStartsNothing() {
        const base = Harness.makeFolders(["a"])
        openPickerAt(base)
        press("cancelButton")
        tryCompare(picker, "visible", false)
        compare(vm.state, AppState.Idle)
        compare(vm.scanFolders.count, 0)
        compare(Harness.scanCount, 0)
    }

    function test_selectFolderButtonOpensThePicker() {
        const button = findChildNamed(window.screen.item, "selectFolderButton")
        verify(button)
        button.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(() => button.activeFocus)
        keyClick(Qt.Key_Return)
        tryCompare(picker, "opened", true)
        compare(picker.folder, vm.folderPickerStartFolder)
    }

    function test_startsWhereTheLastScanWas() {
        const base = Harness.makeFolders(["last"])
        vm.startScanning(base + "/last")
        Harness.finish(0)
        tryCompare(vm, "state", AppState.Results)
        compare(vm.folderPickerStartFolder, base + "/last")
        vm.reset()
        picker = window.screen.item.folderPicker
        findChildNamed(window.screen.item, "selectFolderButton").clicked()
        tryCompare(picker, "opened", true)
        compare(picker.folder, base + "/last")
    }

    // WCAG's contrast ratio of two colours.
    function contrast(a, b) {
        function channel(c) { return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4) }
        function luminance(c) { return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b) }
        const la = luminance(a), lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }
    function blend(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1)
    }

    function test_markedRowIsLegible_data() {
        return [ { tag: "light", theme: AppTheme.Light }, { tag: "dark", theme: AppTheme.Dark } ]
    }
    function test_markedRowIsLegible(data) {
        ThemeSettings.theme = data.theme
        const base = Harness.makeFolders(["one", "two"])
        openPickerAt(base)
        tryCompare(picker.folderList, "count", 2)
        keyClick(Qt.Key_Down)
        compare(picker.markedRow, 0)
        tryVerify(() => picker.folderList.itemAtIndex(0))
        const row = picker.folderList.itemAtIndex(0)
        const label = row.contentItem.children[1]
        verify(contrast(label.color, row.background.color) >= 4.5,
               "marked row: " + label.color + " on " + row.background.color)
        // Qt's own delegates (the sort list, Qt's file dialog) put the highlighted text on a
        // pale blend of the highlight over the light colour.
        const palette = window.palette
        const qtRow = blend(palette.light, palette.highlight, 0.15)
        verify(contrast(palette.highlightedText, qtRow) >= 4.5,
               "Qt's highlighted row: " + palette.highlightedText + " on " + qtRow)
    }
}
