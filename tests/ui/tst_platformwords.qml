import QtQuick
import QtTest
import Lumasift
import LumasiftTest

// On Linux no screen speaks of another platform: every text shown on the start screen, the
// user guide and the About dialog is read, and the platform's own words are where they belong.
TestCase {
    id: test
    name: "PlatformWords"
    when: windowShown

    property var window: null
    property var vm: null

    readonly property var foreignWords: ["macOS", "Mac", "Apple", "iCloud", "Recently Deleted", "System Settings",
                                         "Photos app", "using AI", ".app"]

    function init() {
        vm = Harness.createViewModel()
        const component = Qt.createComponent("qrc:/qt/qml/Lumasift/ui/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = createTemporaryObject(component, test, { viewModel: vm })
        verify(window)
    }

    function texts(item, found) {
        if (!item)
            return found
        if (typeof item.text === "string" && item.text.length > 0)
            found.push(item.text)
        for (let i = 0; i < item.children.length; ++i)
            texts(item.children[i], found)
        return found
    }

    function test_screens_data() {
        return [
            { tag: "start screen", open: () => window.screen.item,
              expected: ["A smart duplicate photo finder for Linux", "Find exact duplicate images across your computer",
                         "Scan Shotwell Library"] },
            { tag: "start screen, similarity mode", open: () => { vm.scanMode = ScanMode.Similar; return window.screen.item },
              expected: ["Finds visually similar images by their content."] },
            { tag: "user guide", open: () => { vm.showUserGuide = true; return window.guideSheet.contentItem },
              expected: ["2. OR click 'Scan Shotwell Library' to scan your entire Shotwell library."] },
            { tag: "about", open: () => { window.aboutDialog.open(); return window.aboutDialog.contentItem },
              expected: ["Developed by Ondravel\nA smart duplicate photo finder for Linux"] },
        ]
    }
    function test_screens(data) {
        const root = data.open()
        wait(50)
        const shown = texts(root, [])
        verify(shown.length > 0)
        for (const text of shown) {
            for (const word of foreignWords)
                verify(!new RegExp("\\b" + word.replace(".", "\\.") + "\\b").test(text), "\"" + text + "\" says " + word)
        }
        for (const text of data.expected)
            verify(shown.indexOf(text) >= 0, "\"" + text + "\" is not shown")
    }
}
