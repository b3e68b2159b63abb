import QtQuick
import QtTest
import Lumasift
import LumasiftTest

// The scanning screen, driven by a scripted scan.
TestCase {
    id: test
    name: "ScanningView"
    when: windowShown
    visible: true
    width: 1000
    height: 760

    property var vm: null
    property var view: null

    Component {
        id: scanningComponent
        ScanningView { width: test.width; height: test.height }
    }

    function init() {
        vm = Harness.createViewModel()
        vm.startScanning("file:///pictures")
        view = createTemporaryObject(scanningComponent, test, { viewModel: vm })
        verify(view)
    }

    function cleanup() {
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

    function test_startOfAScan() {
        compare(vm.scanProgress, 0)
        verify(!findChildNamed(view, "statusLine").visible)
        compare(findChildNamed(view, "percentText").text, "0% Complete")
        compare(findChildNamed(view, "progressBar").value, 0)
        compare(findChildNamed(view, "progressBar").width, 360)
    }

    function test_percentage_data() {
        return [
            { tag: "0.0", fraction: 0.0, text: "0% Complete" },
            { tag: "0.456", fraction: 0.456, text: "45% Complete" },
            { tag: "0.999", fraction: 0.999, text: "99% Complete" },
            { tag: "1.0", fraction: 1.0, text: "100% Complete" },
        ]
    }
    function test_percentage(data) {
        Harness.report(data.fraction, "IMG_0001.jpg")
        tryCompare(vm, "currentFile", "IMG_0001.jpg")
        compare(findChildNamed(view, "percentText").text, data.text)
        compare(findChildNamed(view, "progressBar").value, data.fraction)
    }

    function test_statusLine() {
        Harness.report(0.1, "IMG_0001.jpg")
        const status = findChildNamed(view, "statusLine")
        tryCompare(status, "visible", true)
        compare(status.text, "IMG_0001.jpg")
        verify(!status.truncated)
        const longPath = "/home/alex/Pictures/" + "A very long folder name/".repeat(12) + "IMG_0002.jpg"
        Harness.report(0.2, longPath)
        tryCompare(vm, "currentFile", longPath)
        // The layout caps the line at 500 points on its next polish.
        tryVerify(() => status.width > 0 && status.width <= 500 && status.truncated)
        compare(status.lineCount, 1)
        compare(status.elide, Text.ElideMiddle)
    }

    function test_pulseStartsSmallAndFaded() {
        const glass = findChildNamed(view, "scanningSymbol")
        compare(glass.symbol, "magnifyingglass")
        verify(view.isAnimating)
        verify(glass.scale >= 0.9 && glass.scale <= 1.1)
        tryVerify(() => glass.scale > 0.95, 1500)
    }

    // Escape cancels a running scan wherever the keyboard is on the screen.
    function test_escapeCancels() {
        compare(vm.state, AppState.Scanning)
        keyClick(Qt.Key_Escape)
        tryCompare(vm, "state", AppState.Idle)
        verify(vm.hasError)
    }

    function test_cancel() {
        const cancel = findChildNamed(view, "cancelButton")
        compare(cancel.text, "Cancel Scan")
        mouseClick(cancel)
        compare(vm.state, AppState.Idle)
        compare(vm.appErrorText, "The scan operation was cancelled.")
    }
}
