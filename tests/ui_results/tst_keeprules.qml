import QtQuick
import QtTest
import Lumasift
import LumasiftTest

// The Keep Rules sheet: opened from the start screen and from the results, edited with the
// keyboard, and the open results following each edit: the keeper card first, its reason, and
// the marks Select Suggested made.
Item {
    id: root
    width: 1100
    height: 800

    Component {
        id: resultsScreen
        ResultsView {
            anchors.fill: parent
            viewModel: Fixture.viewModel
        }
    }
    Component {
        id: startScreen
        DashboardView {
            anchors.fill: parent
            viewModel: Fixture.viewModel
        }
    }
    Component {
        id: sheetComponent
        KeepRulesSheet {
            viewModel: Fixture.viewModel
        }
    }

    TestCase {
        name: "KeepRulesSheet"
        when: windowShown

        readonly property var vm: Fixture.viewModel
        property var sheet: null
        property var list: null

        function init() {
            vm.keepRuleList.restoreDefaults()
            vm.showKeepRules = false
            sheet = createTemporaryObject(sheetComponent, root)
            verify(sheet)
            list = sheet.ruleList
        }
        function cleanup() {
            vm.showKeepRules = false
            vm.keepRuleList.restoreDefaults()
        }

        function findNamed(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            if (item.contentItem && item.contentItem !== item) {
                const found = findNamed(item.contentItem, name)
                if (found)
                    return found
            }
            const children = item.children !== undefined ? item.children : []
            for (let i = 0; i < children.length; ++i) {
                const found = findNamed(children[i], name)
                if (found)
                    return found
            }
            return null
        }
        function sheetControl(name) {
            const found = findNamed(sheet.contentItem, name) || findNamed(sheet.footer, name)
            verify(found, name)
            return found
        }

        function openSheet() {
            vm.showKeepRules = true
            tryVerify(() => sheet.opened)
        }
        // The rows as the sheet shows them.
        function ruleTexts() {
            const texts = []
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                tryVerify(() => list.itemAtIndex(i), 1000, "row " + i + " of " + list.count + ", list height " + list.height)
                const row = list.itemAtIndex(i)
                texts.push(findNamed(row, "keepRuleText").text)
            }
            return texts
        }

        function cards(view) {
            const found = []
            const collect = item => {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.objectName === "itemCard")
                        found.push(child)
                    collect(child)
                }
            }
            collect(findNamed(view, "groupList").contentItem)
            return found.sort((a, b) => a.index - b.index)
        }

        function test_opensFromTheStartScreenAndTheResults() {
            const start = createTemporaryObject(startScreen, root)
            const link = findNamed(start, "keepRulesLink")
            verify(link)
            compare(link.Accessible.name, "Keep Rules")
            mouseClick(link)
            tryVerify(() => sheet.opened)
            compare(sheet.title, "Keep Rules")
            // The list takes the keyboard, so the rules can be read and moved at once.
            verify(list.activeFocus)
            compare(ruleTexts(), ["Most pixels", "A name without copy marks", "Oldest (date taken)", "Largest file", "Shortest path"])
            keyClick(Qt.Key_Escape)
            tryVerify(() => !sheet.visible)
            compare(vm.showKeepRules, false)
            start.visible = false

            Fixture.publish([2])
            tryVerify(() => vm.state === AppState.Results)
            const results = createTemporaryObject(resultsScreen, root)
            const button = findNamed(results, "keepRulesButton")
            verify(button)
            waitForItemPolished(findNamed(results, "headerControls"))
            mouseClick(button)
            tryVerify(() => sheet.opened)
            mouseClick(sheetControl("keepRulesDoneButton"))
            tryVerify(() => !sheet.visible)
            compare(vm.showKeepRules, false)
        }

        // Keys alone: Alt+Down and Alt+Up move the current rule and it stays current, Delete
        // removes it, and Tab reaches the kind to add, the Add button, and Restore Defaults.
        function test_editWithTheKeyboard() {
            openSheet()
            list.currentIndex = 0
            keyClick(Qt.Key_Down, Qt.AltModifier)
            compare(ruleTexts().slice(0, 2), ["A name without copy marks", "Most pixels"])
            compare(list.currentIndex, 1)
            keyClick(Qt.Key_Down, Qt.AltModifier)
            compare(ruleTexts().slice(0, 3), ["A name without copy marks", "Oldest (date taken)", "Most pixels"])
            keyClick(Qt.Key_Up, Qt.AltModifier)
            keyClick(Qt.Key_Up, Qt.AltModifier)
            keyClick(Qt.Key_Up, Qt.AltModifier) // already first: nothing moves
            compare(list.currentIndex, 0)
            verify(vm.keepRuleList.isDefault)

            // The plain arrow keys only pick a rule.
            keyClick(Qt.Key_Down)
            compare(list.currentIndex, 1)
            keyClick(Qt.Key_Delete)
            compare(ruleTexts(), ["Most pixels", "Oldest (date taken)", "Largest file", "Shortest path"])
            compare(list.currentIndex, 1)

            // Add "Newest (date taken)": Tab to the kind, pick it with the arrow keys, Tab past
            // the row buttons to Add, press it with Space.
            const kindBox = sheetControl("ruleKindBox")
            const add = sheetControl("addRuleButton")
            let guard = 0
            while (!kindBox.activeFocus && guard++ < 30)
                keyClick(Qt.Key_Tab)
            verify(kindBox.activeFocus, "Tab never reached the kind to add")
            compare(kindBox.Accessible.name, "Rule to add")
            kindBox.currentIndex = 0
            for (let i = 0; i < 3; ++i)
                keyClick(Qt.Key_Down)
            compare(kindBox.currentText, "Newest (date taken)")
            keyClick(Qt.Key_Tab)
            verify(add.activeFocus)
            compare(add.text, "Add Rule")
            keyClick(Qt.Key_Space)
            compare(ruleTexts()[4], "Newest (date taken)")
            compare(list.currentIndex, 4)
            // The same rule again is not listed twice.
            keyClick(Qt.Key_Space)
            compare(list.count, 5)

            // A format rule offers the formats beside it.
            kindBox.currentIndex = 8
            const formats = sheetControl("ruleFormatBox")
            verify(formats.visible)
            formats.currentIndex = formats.find("HEIC")
            add.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(ruleTexts()[5], "HEIC first")

            // A folder rule asks for its folder first, and only then is added.
            kindBox.currentIndex = 4
            compare(add.text, "Choose Folder…")
            add.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            tryVerify(() => sheet.folderPicker.opened)
            compare(list.count, 6)
            sheet.folderPicker.close()
            sheet.folderPicker.folderChosen("file:///srv/photos/archive")
            compare(ruleTexts()[6], "In folder /srv/photos/archive")

            const restore = sheetControl("restoreDefaultRulesButton")
            verify(restore.enabled)
            restore.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            verify(vm.keepRuleList.isDefault)
            compare(list.count, 5)
            verify(!restore.enabled)
        }

        // The last rule cannot be removed, by its button or by Delete: some rule must decide.
        function test_lastRuleStays() {
            openSheet()
            while (list.count > 1)
                mouseClick(findNamed(list.itemAtIndex(0), "removeRuleButton"))
            compare(ruleTexts(), ["Shortest path"])
            verify(!findNamed(list.itemAtIndex(0), "removeRuleButton").enabled)
            list.forceActiveFocus()
            keyClick(Qt.Key_Delete)
            compare(list.count, 1)
        }

        // The open results follow every edit: the new keeper's card comes first with its
        // reason, and marks Select Suggested made move with the keeper; no new scan is made.
        function test_resultsFollowTheRules() {
            const copy = Fixture.writeImage("rules/IMG_7 copy.png", 120, 90)
            const original = Fixture.writeImage("rules/IMG_7.png", 60, 45)
            Fixture.publishGroup([original, copy])
            tryVerify(() => vm.state === AppState.Results)
            const view = createTemporaryObject(resultsScreen, root)
            const suggested = findNamed(view, "selectSuggestedButton")
            tryVerify(() => suggested.enabled, 5000)
            let shown = []
            tryVerify(() => (shown = cards(view)).length === 2)
            compare(shown[0].url, copy)
            verify(shown[0].isSuggested)
            compare(findNamed(shown[0], "keeperReasonText").text, "Best copy · most pixels (120 × 90)")
            mouseClick(suggested)
            verify(vm.isSelected(original))
            verify(!vm.isSelected(copy))

            // "A name without copy marks" goes first: the original is kept now.
            openSheet()
            list.currentIndex = 1
            keyClick(Qt.Key_Up, Qt.AltModifier)
            compare(vm.state, AppState.Results)
            tryVerify(() => (shown = cards(view)).length === 2 && shown[0].url === original)
            tryVerify(() => shown[0].isSuggested)
            compare(findNamed(shown[0], "keeperReasonText").text, "Best copy · name without copy marks")
            compare(findNamed(shown[1], "keeperReasonText").text, " ")
            verify(!vm.isSelected(original))
            verify(vm.isSelected(copy))

            // Restore Defaults brings the larger copy back first, with its marks.
            mouseClick(sheetControl("restoreDefaultRulesButton"))
            tryVerify(() => (shown = cards(view)).length === 2 && shown[0].url === copy)
            compare(findNamed(shown[0], "keeperReasonText").text, "Best copy · most pixels (120 × 90)")
            verify(vm.isSelected(original))
            verify(!vm.isSelected(copy))

            // Marks of the user's own (both copies) are left as they are.
            vm.toggleSelection(copy)
            openSheet()
            list.forceActiveFocus()
            list.currentIndex = 1
            keyClick(Qt.Key_Up, Qt.AltModifier)
            tryVerify(() => (shown = cards(view)).length === 2 && shown[0].url === original)
            verify(vm.isSelected(original))
            verify(vm.isSelected(copy))
        }
    }
}
