import QtQuick
import QtTest
import Lumasift
import LumasiftTest

// The guide sheet: its texts, and Return or "Done" closing it.
TestCase {
    id: test
    name: "UserGuide"
    when: windowShown
    visible: true
    width: 1000
    height: 760

    property var vm: null
    property var sheet: null

    Component {
        id: sheetComponent
        UserGuideSheet { }
    }

    function init() {
        vm = Harness.createViewModel()
        sheet = createTemporaryObject(sheetComponent, test, { viewModel: vm })
        verify(sheet)
        vm.showUserGuide = true
        tryCompare(sheet, "opened", true)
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

    function texts(item, into) {
        if (item.text !== undefined && typeof item.text === "string" && item.text.length > 0
                && item.visible !== false && item.contentItem === undefined)
            into.push(item.text)
        for (let i = 0; i < item.children.length; ++i)
            texts(item.children[i], into)
        if (item.contentItem && item.contentItem !== item)
            texts(item.contentItem, into)
        return into
    }

    function test_closeKeys_data() {
        return [ { tag: "Return", key: Qt.Key_Return }, { tag: "Enter", key: Qt.Key_Enter } ]
    }
    function test_closeKeys(data) {
        keyClick(data.key)
        tryCompare(sheet, "visible", false)
        compare(vm.showUserGuide, false)
    }

    function test_doneCloses() {
        const done = findChildNamed(sheet.contentItem, "doneButton")
        compare(done.text, "Done")
        mouseClick(done)
        tryCompare(sheet, "visible", false)
        compare(vm.showUserGuide, false)
    }

    function test_fixedSize() {
        compare(sheet.width, 600)
        compare(sheet.height, 500)
    }

    function test_everyLineInOrder() {
        const all = texts(sheet.contentItem, [])
        const expected = [
            "User Guide", "Done",
            "Getting Started",
            "Lumasift helps you find and remove duplicate images to free up disk space.",
            "Scanning Modes",
            "1. Exact Match (Default)",
            AppConstants.strings.exactMatchDesc,
            "2. Visual Similarity",
            AppConstants.strings.similarMatchDesc,
            "How to Scan",
            "1. Click 'Add Folder…' or drag & drop folders, then 'Scan'. Mark a folder 'Reference' to never delete from it.",
            "2. OR click 'Scan Shotwell Library' to scan your entire Shotwell library.",
            "3. Wait for the scan to complete.",
            "4. Review the results.",
            "Reviewing & Deleting",
            "\u2022 Select files to delete by clicking them.",
            "\u2022 Use Multi-select by clicking multiple files.",
            "\u2022 Press Spacebar to preview an image.",
            "\u2022 Press Delete key to remove selected files.",
            "Tips",
            "\u2022 Always check the file path before deleting.",
            "\u2022 Use 'Exact Match' for safe, automated cleanup.",
            "\u2022 Use 'Visual Similarity' to find edited copies.",
        ]
        compare(AppConstants.strings.exactMatchDesc, "Finds files that are bit-for-bit identical. Safe to delete any copy.")
        compare(AppConstants.strings.similarMatchDesc, "Finds images that look similar but may have differences (size, format, edits).")
        // Every expected line appears, in this order.
        let at = 0
        for (const line of expected) {
            const found = all.indexOf(line, at)
            verify(found >= 0, "missing or out of order: " + line)
            at = found + 1
        }
    }
}
