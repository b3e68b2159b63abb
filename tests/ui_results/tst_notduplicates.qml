import QtQuick
import QtTest
import Lumasift
import LumasiftTest

Item {
    id: root
    width: 1100
    height: 800

    Component {
        id: screen
        ResultsView {
            anchors.fill: parent
            viewModel: Fixture.viewModel
        }
    }

    TestCase {
        name: "NotDuplicates"
        when: windowShown

        property var view: null
        readonly property var vm: Fixture.viewModel

        function showResults(memberCounts) {
            Fixture.publish(memberCounts)
            tryVerify(() => vm.state === AppState.Results)
            view = createTemporaryObject(screen, root)
            verify(view)
            waitForRendering(view)
        }

        function find(parent, name) {
            const item = findChild(parent, name)
            verify(item, name)
            return item
        }

        function cleanup() {
            vm.reset()
            view = null
        }

        // Tab from the top of the screen until `name` has the keyboard; false when Tab never
        // gets there.
        function tabTo(name) {
            view.Window.window.contentItem.forceActiveFocus()
            for (let i = 0; i < 60; ++i) {
                keyClick(Qt.Key_Tab)
                const item = view.Window.activeFocusItem
                if (item && item.objectName === name)
                    return item
            }
            return null
        }

        // The group's action hides it with its marks, the header counts it; the count is a link
        // reached by Tab, its list is worked with the keyboard, and Return on a group shows it
        // again at the end of the results.
        function test_hideAndShowAgainByKeyboard() {
            showResults([2, 3])
            const list = find(view, "groupList")
            compare(list.count, 2)
            const row = list.itemAtIndex(0)
            const members = row.fileUrls
            mouseClick(find(row, "selectAllButton"))
            verify(vm.selectedCount > 0)
            const button = find(row, "notDuplicatesButton")
            compare(button.Accessible.name, "Not Duplicates")
            mouseClick(button)
            tryCompare(list, "count", 1)
            compare(vm.selectedCount, 0)
            compare(Fixture.groupOf(members[0]), "")

            const link = tabTo("hiddenGroupsLink")
            verify(link, "Tab never reached the hidden groups' link")
            compare(link.text, "1 group hidden as not duplicates")
            compare(link.Accessible.name, "1 group hidden as not duplicates")
            keyClick(Qt.Key_Return)
            const dialog = find(view, "hiddenGroupsDialog")
            tryVerify(() => dialog.opened)
            compare(dialog.background.Accessible.name, "1 group hidden as not duplicates")
            const hiddenList = find(dialog.contentItem, "hiddenGroupsList")
            tryVerify(() => hiddenList.activeFocus)
            compare(hiddenList.Accessible.name, "Groups hidden as not duplicates")
            compare(hiddenList.count, 1)
            const showAgain = find(hiddenList.itemAtIndex(0), "showAgainButton")
            verify(showAgain.Accessible.name.startsWith("Show "), showAgain.Accessible.name)
            keyClick(Qt.Key_Return)
            // Shown again; with nothing left hidden the list closes and the link goes.
            tryCompare(list, "count", 2)
            tryVerify(() => !dialog.visible)
            verify(!link.visible)
            compare(Fixture.groupSize(members[0]), members.length)
        }

        // With every group hidden the empty screen still offers them; "Show Again" brings one back.
        function test_everyGroupHidden() {
            showResults([2])
            const list = find(view, "groupList")
            mouseClick(find(list.itemAtIndex(0), "notDuplicatesButton"))
            tryVerify(() => find(view, "emptyScreen").visible)
            const link = find(view, "emptyHiddenGroupsLink")
            verify(link.visible)
            compare(link.Accessible.name, "1 group hidden as not duplicates")
            mouseClick(link)
            // The empty screen's own list is the one that opens.
            const open = find(view, "emptyHiddenGroupsDialog")
            tryVerify(() => open.opened)
            const showAgain = find(find(open.contentItem, "hiddenGroupsList").itemAtIndex(0), "showAgainButton")
            mouseClick(showAgain)
            tryVerify(() => !find(view, "emptyScreen").visible)
            tryCompare(list, "count", 1)
            tryVerify(() => !open.visible)
        }

        // "Not Duplicates" on the two compared: in a set of three they are set aside as a pair,
        // the set keeps the other copy with the first of them, and the comparison closes.
        function test_notDuplicatesOnTheComparedPair() {
            showResults([3])
            const list = find(view, "groupList")
            const members = list.itemAtIndex(0).fileUrls
            // The two marked are the two compared.
            mouseClick(find(list.itemAtIndex(0), "selectAllButton"))
            compare(vm.selectedCount, 2)
            mouseClick(find(view, "compareButton"))
            const popup = find(view, "compareView")
            tryVerify(() => popup.opened)
            const button = find(popup.contentItem, "compareNotDuplicatesButton")
            compare(button.Accessible.name, "Not Duplicates")
            mouseClick(button)
            tryVerify(() => !popup.visible)
            compare(vm.hiddenGroups.length, 1)
            compare(Fixture.groupSize(members[0]), 2)
            compare(Fixture.groupSize(members[1]), 2)
            compare(Fixture.groupOf(members[2]), "")
            // The copy set aside is no longer marked; the one still shown keeps its mark.
            compare(vm.selectedCount, 1)
            verify(find(view, "hiddenGroupsLink").visible)
        }

        // While a deletion runs the set cannot be hidden: the button waits for it.
        function test_waitsForADeletion() {
            showResults([2, 2])
            Fixture.holdDeletions()
            const list = find(view, "groupList")
            const row = list.itemAtIndex(0)
            mouseClick(find(row, "selectAllButton"))
            vm.deleteSelectedFiles()
            tryVerify(() => vm.busy)
            verify(!find(list.itemAtIndex(1), "notDuplicatesButton").enabled)
            Fixture.releaseDeletions()
            tryVerify(() => !vm.busy)
            tryVerify(() => find(list.itemAtIndex(0), "notDuplicatesButton").enabled)
        }
    }
}
