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

        // Clicks a header control once the header has laid out its controls anew: a change of
        // the selection shows or hides some, and they move on the next polish.
        function clickHeader(control) {
            waitForItemPolished(findChild(view, "headerControls"))
            mouseClick(control)
        }

        function find(name) {
            const item = findChild(view, name)
            verify(item, name)
            return item
        }

        // The preview is a window of its own and takes the keyboard when it opens; the
        // screen's keys need the test's window back.
        function activate() {
            const window = root.Window.window
            window.requestActivate()
            tryVerify(() => window.active)
        }

        function cleanup() {
            vm.quickLookCoordinator.dismiss()
            activate()
            view = null
            root.width = 1100
            root.height = 800
        }

        // The row and the card (their positions in their lists) an item lies in: -1 where none.
        function placeOf(item) {
            let row = -1
            let card = -1
            for (let p = item; p; p = p.parent) {
                if (p.objectName === "itemCard" && card < 0)
                    card = p.index
                if (p.objectName === "groupRow" && row < 0)
                    row = p.index
            }
            return { row: row, card: card }
        }

        function isInside(item, outer) {
            for (let p = item; p; p = p.parent) {
                if (p === outer)
                    return true
            }
            return false
        }

        // Whether `item` lies whole inside the visible part of `flickable`.
        function shownIn(item, flickable) {
            const r = item.mapToItem(flickable, 0, 0, item.width, item.height)
            return r.x >= -0.5 && r.y >= -0.5 && r.x + r.width <= flickable.width + 0.5 && r.y + r.height <= flickable.height + 0.5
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
            clickHeader(find("clearSelectionButton"))
            compare(vm.selectedCount, 0)
        }

        // A file in a reference folder is its group's keeper, carries the lock, and is marked
        // neither by the group's and the header's actions nor by a click or the keyboard; its
        // Trash is disabled and Delete on its card does nothing.
        function test_referenceFilesAreLocked() {
            const deletions = vm.deletionHistoryCount
            Fixture.publishWithReference(3)
            tryVerify(() => vm.state === AppState.Results)
            view = createTemporaryObject(screen, root)
            waitForRendering(view)
            let all = []
            tryVerify(() => (all = cards()).length === 3)
            const ref = all.find(card => card.isReference)
            verify(ref)
            compare(placeOf(ref).card, 0)
            verify(findChild(ref, "referenceBadge").visible)
            verify(!findChild(ref, "trashButton").enabled)
            tryVerify(() => ref.isSuggested, 5000)
            compare(findChild(ref, "keeperReasonText").text, "Best copy · in a reference folder")

            mouseClick(findChild(view, "selectAllButton"))
            compare(vm.selectedCount, 2)
            verify(!ref.isSelected)
            clickHeader(find("clearSelectionButton"))
            const suggested = find("selectSuggestedButton")
            tryVerify(() => suggested.enabled, 5000)
            mouseClick(suggested)
            compare(vm.selectedCount, 2)
            verify(!ref.isSelected)
            clickHeader(find("clearSelectionButton"))

            mouseClick(findChild(ref, "thumbnailArea"))
            verify(!ref.isSelected)
            ref.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            verify(!ref.isSelected)
            keyClick(Qt.Key_Delete)
            wait(50)
            verify(!vm.busy)
            verify(Fixture.exists(ref.url))
            compare(vm.deletionHistoryCount, deletions)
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

            clickHeader(clear)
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
            clickHeader(find("clearSelectionButton"))
            compare(marked(), [])

            compare(all[0].metadata, "")
            mouseMove(all[0], all[0].width / 2, 100)
            tryVerify(() => all[0].metadata.length > 0)
        }

        function test_spaceTogglesThePreviewOfTheSelection() {
            showResults([2])
            const coordinator = vm.quickLookCoordinator
            mouseMove(root, 2, 2) // over the header, not a card
            wait(50)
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
            tryVerify(() => !vm.busy)
            verify(!Fixture.exists(selected))
            compare(vm.selectedCount, 0)
            compare(view.results.totalDuplicates, 2)
        }

        // With nothing marked, Space previews the card under the pointer, opened at that card
        // among its group's files.
        function test_spacePreviewsTheCardAtHand() {
            showResults([2, 3]) // largest first: the set of three leads
            const coordinator = vm.quickLookCoordinator
            const list = find("groupList")
            const row = list.itemAtIndex(0)
            const strip = findChild(row, "cardStrip")
            tryVerify(() => strip.itemAtIndex(2) !== null)
            const hovered = strip.itemAtIndex(2)
            mouseMove(hovered, hovered.width / 2, 100)
            tryVerify(() => hovered.isHovering)
            wait(150) // the list gives the keyboard back 0.1 s after it appears
            keyClick(Qt.Key_Space)
            tryVerify(() => coordinator.panelVisible)
            compare(coordinator.count, 3)
            compare(String(coordinator.previewURLs[2]), String(hovered.url))
            compare(coordinator.panelIndex, 2)
            coordinator.dismiss()
            mouseMove(root, 2, 2)
        }

        // With nothing marked, Space on a card that has the keyboard previews that card, even
        // with the pointer resting on another.
        function test_spacePreviewsTheFocusedCard() {
            showResults([3])
            const coordinator = vm.quickLookCoordinator
            const strip = findChild(find("groupList").itemAtIndex(0), "cardStrip")
            tryVerify(() => strip.itemAtIndex(2) !== null)
            mouseMove(strip.itemAtIndex(0), strip.itemAtIndex(0).width / 2, 100)
            const focused = strip.itemAtIndex(2)
            focused.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryVerify(() => coordinator.panelVisible)
            compare(String(coordinator.previewURLs[coordinator.panelIndex]), String(focused.url))
            coordinator.dismiss()
            mouseMove(root, 2, 2)
        }

        // Delete on a card with the keyboard trashes that card's file when nothing is marked;
        // with files marked it deletes those, whichever card has the keyboard.
        function test_deleteActsOnTheFocusedCard() {
            showResults([3])
            const strip = findChild(find("groupList").itemAtIndex(0), "cardStrip")
            tryVerify(() => strip.itemAtIndex(1) !== null)
            const second = strip.itemAtIndex(1)
            const url = second.url
            second.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Delete)
            tryVerify(() => !Fixture.exists(url))
            tryCompare(view.results, "totalDuplicates", 2)

            tryVerify(() => strip.count === 2 && strip.itemAtIndex(1) !== null)
            const first = strip.itemAtIndex(0)
            const kept = first.url
            vm.toggleSelection(strip.itemAtIndex(1).url)
            const marked = vm.selectedFiles[0]
            first.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Delete)
            tryVerify(() => !Fixture.exists(marked))
            verify(Fixture.exists(kept))
        }

        // Tab walks the header, then every group in its order (its button, then each card and
        // the card's controls, left to right), then the footer, and scrolls each stop into
        // view; Shift+Tab walks back. The window is as small as it gets, so most stops start
        // out of view.
        function test_tabOrderWithScrolling() {
            root.width = 800
            root.height = 600
            showResults([3, 2, 4, 2, 3])
            tryVerify(() => find("selectSuggestedButton").enabled, 5000)
            wait(150)
            const list = find("groupList")
            const header = findChild(view, "headerControls")
            let last = { row: -1, card: -1 }
            let seenHeader = 0
            let reachedFooter = false
            const rowsSeen = {}
            for (let i = 0; i < 200 && !reachedFooter; ++i) {
                keyClick(Qt.Key_Tab)
                waitForItemPolished(list)
                const item = view.Window.activeFocusItem
                verify(item, "Tab " + i + " left the keyboard nowhere")
                if (isInside(item, list)) {
                    const place = placeOf(item)
                    verify(place.row >= 0, "stop " + i + " is in no group")
                    verify(place.row > last.row || (place.row === last.row && place.card >= last.card),
                           "stop " + i + " went back from " + JSON.stringify(last) + " to " + JSON.stringify(place))
                    // Scrolled into view by the next frame (which a loaded machine may draw late).
                    tryVerify(() => shownIn(item, list), 3000, "stop " + i + " (" + item + ") is out of the list's view")
                    const strip = findChild(list.itemAtIndex(place.row), "cardStrip")
                    if (place.card >= 0)
                        tryVerify(() => shownIn(item, strip), 3000, "stop " + i + " is out of its strip's view")
                    rowsSeen[place.row] = true
                    last = place
                } else if (isInside(item, header)) {
                    verify(last.row < 0, "the header came after the groups")
                    ++seenHeader
                } else {
                    reachedFooter = true
                }
            }
            verify(seenHeader >= 2)
            verify(reachedFooter, "Tab never reached the footer")
            compare(Object.keys(rowsSeen).length, 5)
            compare(last.row, 4)

            // Back into the last group, at its last card's last control.
            keyClick(Qt.Key_Backtab)
            waitForItemPolished(list)
            const back = view.Window.activeFocusItem
            verify(isInside(back, list))
            compare(placeOf(back).row, 4)
            tryVerify(() => shownIn(back, list), 3000, "the last group's control is out of the list's view")
        }

        // From 800 pixels up every header control is shown whole, beside or below the title,
        // with the counts and the "Compared the first…" line; nothing overlaps.
        function test_headerFitsEveryWidth_data() {
            return [
                { tag: "800, nothing marked", width: 800, mark: false },
                { tag: "800, files marked", width: 800, mark: true },
                { tag: "1000, files marked", width: 1000, mark: true },
                { tag: "1440, files marked", width: 1440, mark: true },
            ]
        }
        function test_headerFitsEveryWidth(data) {
            root.width = data.width
            showResults([3, 2])
            if (data.mark)
                mouseClick(findChild(view, "selectAllButton"))
            const names = ["sortMenu", "selectSuggestedButton", "newScanButton"].concat(data.mark ? ["clearSelectionButton", "deleteButton"] : [])
            const counts = find("countsLine")
            compare(counts.text, "5 files in 2 groups \u00b7 3 copies can be removed, keeping one of each")
            waitForRendering(view)
            const headerLayout = find("headerLayout")
            const title = counts.mapToItem(view, 0, 0, counts.implicitWidth, counts.height)
            for (const name of names) {
                const control = find(name)
                verify(control.visible, name)
                const r = control.mapToItem(view, 0, 0, control.width, control.height)
                verify(r.x >= 0 && r.x + r.width <= view.width, name + " is cut: " + JSON.stringify(r))
                verify(r.y >= 0 && r.y + r.height <= find("groupList").mapToItem(view, 0, 0).y, name + " leaves the header")
                const overlaps = r.x < title.x + title.width && title.x < r.x + r.width && r.y < title.y + title.height && title.y < r.y + r.height
                verify(!overlaps, name + " lies over the counts")
                verify(control.width >= control.implicitWidth - 0.5, name + " is squeezed")
            }
            verify(counts.visible && counts.width >= counts.implicitWidth - 0.5)
        }

        // A group with more cards than fit shows a scroll bar, and the arrow keys walk its
        // cards, bringing each into view.
        function test_wideGroupScrollsByKeyboard() {
            root.width = 800
            showResults([12])
            const strip = findChild(find("groupList").itemAtIndex(0), "cardStrip")
            const bar = findChild(strip, "stripScrollBar") || strip.ScrollBar.horizontal
            verify(bar.visible)
            verify(bar.size < 1)
            tryVerify(() => strip.itemAtIndex(0) !== null)
            strip.itemAtIndex(0).forceActiveFocus(Qt.TabFocusReason)
            for (let i = 1; i <= 11; ++i) {
                keyClick(Qt.Key_Right)
                waitForItemPolished(strip)
                const card = view.Window.activeFocusItem
                compare(card.objectName, "itemCard")
                compare(card.index, i)
                // In view by the next frame at the latest (which a loaded machine may draw late).
                tryVerify(() => shownIn(card, strip), 3000, "card " + i + " is out of view")
            }
            verify(strip.contentX > 0)
            verify(bar.position > 0)
            // A group whose cards fit has no bar.
            showResults([2])
            verify(!findChild(find("groupList").itemAtIndex(0), "stripScrollBar").visible)
        }

        // A card trashed from the keyboard hands the keyboard on, with its ring, to the card now
        // at its place in its set, or to the first card of the set now at its place when the
        // set went with it. Trashed by a click, the keyboard goes to that set itself (no card:
        // Delete must not trash a file the user did not point at).
        function test_trashingACardHandsTheKeyboardOn_data() {
            return [
                { tag: "first of three, by keyboard", members: 3, card: 0, keyboard: true, to: 0 },
                { tag: "last of three, by keyboard", members: 3, card: 2, keyboard: true, to: 1 },
                { tag: "one of a pair, by keyboard", members: 2, card: 1, keyboard: true, to: 0 },
                { tag: "one of a pair, by a click", members: 2, card: 0, keyboard: false },
            ]
        }
        function test_trashingACardHandsTheKeyboardOn(data) {
            showResults([2, 3, 2])
            const list = find("groupList")
            tryVerify(() => list.itemAtIndex(2) !== null)
            let row = 0
            while (list.itemAtIndex(row).fileUrls.length !== data.members)
                ++row
            const strip = () => findChild(list.itemAtIndex(row), "cardStrip")
            tryVerify(() => strip().itemAtIndex(data.card) !== null)
            const card = strip().itemAtIndex(data.card)
            const url = card.url
            const stays = data.members > 2 // a set keeps at least two files
            const other = list.itemAtIndex(row).fileUrls.find(u => String(u) !== String(url))
            if (data.keyboard) {
                card.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Delete)
            } else {
                mouseClick(findChild(card, "trashButton"))
            }
            tryVerify(() => !Fixture.exists(url))
            tryCompare(list, "count", stays ? 3 : 2)
            const focused = () => view.Window.activeFocusItem
            const expectedRow = () => stays ? view.results.rowOf(other) : row
            if (data.keyboard) {
                // Once the card has gone: until then it keeps the keyboard.
                tryVerify(() => {
                    const f = focused()
                    return f && f.objectName === "itemCard" && String(f.url) !== String(url)
                            && placeOf(f).row === expectedRow() && f.index === data.to
                }, 3000, "the keyboard is on " + focused() + " at " + JSON.stringify(placeOf(focused())))
                verify(!focused().pointerFocus, "no ring")
                tryVerify(() => shownIn(focused(), list))
            } else {
                tryVerify(() => focused() && focused().objectName === "groupRow" && placeOf(focused()).row === expectedRow(),
                          3000, "the keyboard is on " + focused())
                const left = cards().map(c => c.url).filter(u => Fixture.exists(u))
                keyClick(Qt.Key_Delete)
                wait(200)
                for (const u of left)
                    verify(Fixture.exists(u), "Delete after a click trashed " + u)
            }
        }

        // The marked files trashed from the keyboard (Delete in the list, or the header's button)
        // take away the control that had the keyboard; it goes on, with its ring, to the first
        // card of the set at the top of the list.
        function test_trashingMarkedFilesHandsTheKeyboardOn_data() {
            return [
                { tag: "Delete on a set's button", fromHeader: false },
                { tag: "the header's Delete button", fromHeader: true },
            ]
        }
        function test_trashingMarkedFilesHandsTheKeyboardOn(data) {
            showResults([2, 3, 2])
            const list = find("groupList")
            tryVerify(() => list.itemAtIndex(0) !== null)
            const selectAll = findChild(list.itemAtIndex(0), "selectAllButton")
            const marked = list.itemAtIndex(0).fileUrls.slice(1)
            selectAll.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryCompare(vm, "selectedCount", marked.length)
            if (data.fromHeader) {
                const button = find("deleteButton")
                tryVerify(() => button.visible)
                button.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
            } else {
                keyClick(Qt.Key_Delete)
            }
            tryVerify(() => marked.every(url => !Fixture.exists(url)))
            const focused = () => view.Window.activeFocusItem
            tryVerify(() => focused() && focused().objectName === "itemCard" && placeOf(focused()).row === 0 && focused().index === 0,
                      3000, "the keyboard is on " + focused())
            verify(!focused().pointerFocus)
            verify(Fixture.exists(focused().url))
        }

        // A comparison opened from the keyboard gives it back to its Compare button when closed;
        // when "Not Duplicates" there took the set away, to the Compare button of the set now at
        // its place.
        function test_closedComparisonGivesTheKeyboardBack_data() {
            return [
                { tag: "Done", button: "closeCompareButton", members: 3, gone: false },
                { tag: "Escape", button: "", members: 3, gone: false },
                { tag: "Not Duplicates on a pair", button: "compareNotDuplicatesButton", members: 2, gone: true },
            ]
        }
        function test_closedComparisonGivesTheKeyboardBack(data) {
            showResults([2, 3, 2])
            const list = find("groupList")
            tryVerify(() => list.itemAtIndex(2) !== null)
            let row = 0
            while (list.itemAtIndex(row).fileUrls.length !== data.members)
                ++row
            const members = list.itemAtIndex(row).fileUrls
            const button = findChild(list.itemAtIndex(row), "compareButton")
            button.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            const compare = find("compareView")
            tryVerify(() => compare.opened)
            if (data.button.length > 0) {
                const action = findChild(compare.contentItem, data.button)
                tryVerify(() => action.enabled)
                action.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
            } else {
                keyClick(Qt.Key_Escape)
            }
            tryVerify(() => !compare.visible)
            tryCompare(list, "count", data.gone ? 2 : 3)
            const focused = () => view.Window.activeFocusItem
            const expected = () => findChild(list.itemAtIndex(data.gone ? Math.min(row, list.count - 1) : view.results.rowOf(members[0])), "compareButton")
            tryVerify(() => focused() === expected(), 3000, "the keyboard is on " + focused())
            verify(focused().visualFocus)
        }

        // "Not Duplicates" pressed from the keyboard hands the keyboard on to the same button of
        // the set that takes the hidden one's place (the one before, for the last), with its
        // focus ring; the last set hidden leaves it on the empty screen. A click leaves the
        // keyboard in the list, as any set action does, so Delete still reaches it.
        function test_notDuplicatesHandsTheKeyboardOn() {
            showResults([2, 3, 2, 2])
            const list = find("groupList")
            const buttonOf = row => findChild(list.itemAtIndex(row), "notDuplicatesButton")
            const focused = () => view.Window.activeFocusItem
            tryVerify(() => list.itemAtIndex(1) !== null && buttonOf(0).enabled)

            // By a click: the keyboard is on the set now first, and Tab goes on from there.
            mouseClick(buttonOf(0))
            tryCompare(list, "count", 3)
            tryVerify(() => focused() === list.itemAtIndex(0), 3000, "the click left the keyboard on " + focused())
            keyClick(Qt.Key_Tab)
            verify(isInside(focused(), list.itemAtIndex(0)), "Tab went to " + focused())
            verify(focused().visualFocus)

            const steps = [
                { row: 0, count: 2, to: 0 },
                { row: 1, count: 1, to: 0 },
            ]
            for (const step of steps) {
                tryVerify(() => list.itemAtIndex(step.row) !== null && buttonOf(step.row).enabled)
                buttonOf(step.row).forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
                tryCompare(list, "count", step.count)
                tryVerify(() => focused() === buttonOf(step.to), 3000, "after hiding set " + step.row + " the keyboard is on " + focused())
                verify(focused().visualFocus)
            }

            keyClick(Qt.Key_Space)
            tryVerify(() => find("emptyScreen").visible)
            tryCompare(focused(), "objectName", "emptyHiddenGroupsLink")
        }

        Component {
            id: marginStrip
            ListView {
                width: 300
                height: 100
                orientation: ListView.Horizontal
                topMargin: 16
                bottomMargin: 16
                leftMargin: 16
                rightMargin: 16
                model: 8
                delegate: Rectangle {
                    required property int index
                    width: 80
                    height: 90
                    y: 30 // reaches below the strip's view
                }
            }
        }

        // Bringing a card into view scrolls a horizontal strip sideways only: it has no height
        // of its own to scroll through, and moving it up to its margin hid its cards.
        function test_revealScrollsAStripSidewaysOnly() {
            const list = createTemporaryObject(marginStrip, root)
            waitForItemPolished(list)
            const startY = list.contentY
            tryVerify(() => list.itemAtIndex(3) !== null)
            KeyboardFocus.reveal(list.itemAtIndex(3))
            verify(list.contentX > -16, "the strip did not scroll to the card")
            compare(list.contentY, startY)
        }

        function markAll(memberUrls) {
            for (const url of memberUrls)
                vm.toggleSelection(url)
        }

        // Marking every copy of a picture and pressing Delete asks first, with Cancel as the
        // default: Return cancels and nothing moves. Confirming moves them all.
        function test_deletingEveryCopyAsksFirst() {
            showResults([3, 2])
            const urls = cards().map(card => card.url)
            const members = urls.filter(url => Fixture.groupOf(url) === Fixture.groupOf(urls[0]))
            compare(members.length, Fixture.groupSize(urls[0]))
            markAll(members)
            clickHeader(find("deleteButton"))
            const dialog = find("deleteConfirmation")
            tryVerify(() => dialog.opened)
            compare(find("confirmationText").text,
                    "Move all " + members.length + " copies of \u201c" + Fixture.nameOf(members[0]) + "\u201d to the Trash? No copy will be left.")
            tryVerify(() => find("cancelDeletionButton").activeFocus)
            keyClick(Qt.Key_Return)
            tryVerify(() => !dialog.visible)
            wait(50)
            verify(!vm.busy)
            for (const url of members)
                verify(Fixture.exists(url))
            compare(vm.selectedCount, members.length)

            clickHeader(find("deleteButton"))
            tryVerify(() => dialog.opened)
            // The keyboard reaches the other answer.
            keyClick(Qt.Key_Tab)
            tryVerify(() => find("confirmDeletionButton").activeFocus)
            keyClick(Qt.Key_Return)
            tryVerify(() => !vm.busy && !dialog.visible)
            for (const url of members)
                verify(!Fixture.exists(url))
        }

        // Deleting part of a set asks nothing.
        function test_deletingSomeCopiesAsksNothing() {
            showResults([3])
            const urls = cards().map(card => card.url)
            markAll([urls[0], urls[1]])
            clickHeader(find("deleteButton"))
            verify(!find("deleteConfirmation").visible)
            tryVerify(() => !vm.busy)
            verify(!Fixture.exists(urls[0]) && !Fixture.exists(urls[1]) && Fixture.exists(urls[2]))
        }

        // After a deletion the Undo bar says what went; its Undo brings every file of that
        // deletion back byte for byte, and only those.
        function test_undoBarUndoesTheWholeDeletion() {
            showResults([3, 3])
            const deletionsBefore = vm.deletionHistoryCount
            const all = cards().map(card => card.url)
            const first = all.filter(url => Fixture.groupOf(url) === Fixture.groupOf(all[0]))
            const second = all.filter(url => Fixture.groupOf(url) !== Fixture.groupOf(all[0]))
            const urls = first.concat(second)
            compare(urls.length, 6)
            const sums = urls.map(url => Fixture.checksum(url))
            // An earlier deletion from a card, which the bar's Undo must leave alone.
            const earlier = urls[5]
            view.results.deleteFile(Fixture.rowOf(view.results, earlier), earlier)
            tryVerify(() => !vm.busy)
            verify(!Fixture.exists(earlier))
            const batch = [urls[0], urls[1], urls[3]]
            markAll(batch)
            clickHeader(find("deleteButton"))
            tryVerify(() => !vm.busy)
            const bar = find("undoBar")
            tryVerify(() => bar.visible)
            compare(find("undoBarText").text, vm.undoBarText)
            verify(vm.undoBarText.startsWith("3 files moved to the Trash ("), vm.undoBarText)
            mouseClick(find("undoBatchButton"))
            tryVerify(() => !vm.busy)
            verify(!bar.visible)
            for (let i = 0; i < urls.length; ++i) {
                if (urls[i] === earlier) {
                    verify(!Fixture.exists(urls[i]))
                    continue
                }
                verify(Fixture.exists(urls[i]), urls[i])
                compare(Fixture.checksum(urls[i]), sums[i])
            }
            // The earlier deletion stays undoable on its own.
            compare(vm.deletionHistoryCount, deletionsBefore + 1)
        }

        // While the store holds a deletion the screen says busy, keeps drawing, and changes
        // nothing; when the store lets go, the list follows.
        function test_busyWhileADeletionIsHeld() {
            showResults([3])
            const urls = cards().map(card => card.url)
            Fixture.holdDeletions()
            vm.toggleSelection(urls[0])
            clickHeader(find("deleteButton"))
            verify(vm.busy)
            verify(!find("deleteButton").enabled)
            tryVerify(() => Fixture.deletionHeld())
            waitForRendering(view)
            verify(Fixture.exists(urls[0]))
            compare(view.results.totalDuplicates, 3)
            Fixture.releaseDeletions()
            tryVerify(() => !vm.busy)
            verify(!Fixture.exists(urls[0]))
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
