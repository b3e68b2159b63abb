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
        name: "ResultsView"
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

        function find(name) {
            const item = findChild(view, name)
            verify(item, name)
            return item
        }

        function cleanup() {
            vm.quickLookCoordinator.dismiss()
            view = null
        }

        function test_emptyScreenOffersANewScan() {
            showResults([])
            verify(find("emptyScreen").visible)
            verify(!find("groupList").visible)
            tryCompare(find("emptyCheckmark"), "scale", 1.0, 3000)
            mouseClick(find("scanAnotherFolderButton"))
            compare(vm.state, AppState.Idle)
        }

        // Select Suggested waits for the suggestions, then marks all but one copy of each set;
        // the copy left is the one with the badge.
        function test_selectSuggested() {
            showResults([2, 3])
            const button = find("selectSuggestedButton")
            tryVerify(() => button.enabled, 5000)
            compare(button.Accessible.name, "Select Suggested")
            mouseClick(button)
            compare(vm.selectedCount, 1 + 2)
            const cards = []
            const collect = item => {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.objectName === "itemCard")
                        cards.push(child)
                    collect(child)
                }
            }
            collect(find("groupList").contentItem)
            compare(cards.length, 5)
            let badges = 0
            for (const card of cards) {
                if (card.isSuggested) {
                    ++badges
                    verify(!card.isSelected)
                    verify(findChild(card, "bestCopyBadge").visible)
                } else {
                    verify(card.isSelected)
                }
            }
            compare(badges, 2)
            mouseClick(find("clearSelectionButton"))
            compare(vm.selectedCount, 0)
        }

        function test_headerActionsFollowTheSelection() {
            showResults([2, 3])
            const clear = find("clearSelectionButton")
            const del = find("deleteButton")
            const count = find("selectionCount")
            verify(!clear.visible && !del.visible && !count.visible)
            compare(find("groupsStatistic").value, "2")
            compare(find("totalStatistic").value, "5")

            const card = findChild(view, "selectionControl")
            verify(card)
            mouseClick(card)
            compare(vm.selectedCount, 1)
            verify(clear.visible && del.visible && count.visible)
            compare(del.text, "Delete 1")
            compare(find("selectionCountText").text, "1 selected")

            mouseClick(clear)
            compare(vm.selectedCount, 0)
            verify(!clear.visible && !del.visible && !count.visible)
        }

        function cards() {
            const found = []
            const walk = item => {
                if (item.objectName === "itemCard")
                    found.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(view)
            return found
        }

        // Each card's mark follows the selection however it changes, and only the cards whose
        // files changed are marked; the summary is read when the pointer first rests on a card.
        function test_cardMarksFollowTheSelection() {
            showResults([2, 3])
            const all = cards()
            compare(all.length, 5)
            const marked = () => all.filter(card => card.isSelected).map(card => card.url.toString()).sort()

            vm.toggleSelection(all[1].url)
            compare(marked(), [all[1].url.toString()])
            mouseClick(findChild(view, "selectAllButton"))
            compare(marked().length, vm.selectedCount)
            compare(marked(), vm.selectedFiles.map(url => url.toString()).sort())
            mouseClick(find("clearSelectionButton"))
            compare(marked(), [])

            compare(all[0].metadata, "")
            mouseMove(all[0], all[0].width / 2, 100)
            tryVerify(() => all[0].metadata.length > 0)
        }

        function test_spaceTogglesThePreviewOfTheSelection() {
            showResults([2])
            const coordinator = vm.quickLookCoordinator
            keyClick(Qt.Key_Space)
            verify(!coordinator.panelVisible) // nothing selected: nothing happens
            mouseClick(findChild(view, "selectionControl"))
            wait(150) // the list gives the keyboard back 0.1 s after it appears
            root.forceActiveFocus()
            keyClick(Qt.Key_Space)
            verify(coordinator.panelVisible)
            compare(coordinator.count, 1)
            coordinator.toggle([], 0) // the space bar while the window is open closes it
            verify(!coordinator.panelVisible)
        }

        function test_deleteKeyDeletesTheSelection() {
            showResults([3])
            mouseClick(findChild(view, "selectionControl"))
            const selected = vm.selectedFiles[0]
            verify(Fixture.exists(selected))
            const list = find("groupList")
            list.forceActiveFocus()
            keyClick(Qt.Key_Delete)
            verify(!Fixture.exists(selected))
            compare(vm.selectedCount, 0)
            compare(view.results.totalDuplicates, 2)
        }

        function test_sortMenuReordersTheGroups() {
            showResults([4, 2])
            // Largest first: the second group (2000 bytes) leads.
            compare(view.results.sortIndex, 0)
            compare(find("groupList").itemAtIndex(0).copiesText, "2 copies")
            view.results.sortIndex = 2 // Most Copies
            tryCompare(find("groupList").itemAtIndex(0), "copiesText", "4 copies")
        }
    }
}
