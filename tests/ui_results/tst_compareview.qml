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
        name: "CompareView"
        when: windowShown

        property var view: null
        readonly property var vm: Fixture.viewModel

        function find(parent, name) {
            const item = findChild(parent, name)
            verify(item, name)
            return item
        }

        // Results with one set of `count` copies, and the comparison opened from its row.
        function openCompare(count) {
            Fixture.publish([count])
            tryVerify(() => vm.state === AppState.Results)
            view = createTemporaryObject(screen, root)
            verify(view)
            waitForRendering(view)
            const button = find(view, "compareButton")
            compare(button.Accessible.name, "Compare side by side")
            mouseClick(button)
            const popup = find(view, "compareView")
            tryVerify(() => popup.opened)
            tryVerify(() => !popup.model.loading)
            return popup
        }

        function cleanup() {
            vm.reset()
            view = null
        }

        function test_opensOnTheKeeperAndTheNext() {
            const popup = openCompare(3)
            const group = vm.selectedFiles // nothing marked yet
            compare(group.length, 0)
            const model = popup.model
            verify(String(model.leftUrl).length > 0)
            verify(String(model.leftUrl) !== String(model.rightUrl))
            compare(model.rows.length, 7)
            // The copies differ in width (64, 65, 66 pixels), so the dimensions are pointed out.
            compare(model.rows[0].label, "Dimensions")
            verify(model.rows[0].differs)
            compare(model.stepText, "Copy 1 of 2")
        }

        function test_zoomKeys() {
            const model = openCompare(2).model
            compare(model.zoom, 1)
            keyClick(Qt.Key_1)
            compare(model.zoomText, "100 %")
            keyClick(Qt.Key_Plus)
            compare(model.zoomText, "125 %")
            keyClick(Qt.Key_Equal)
            compare(model.zoomText, "156 %")
            keyClick(Qt.Key_Minus)
            compare(model.zoomText, "125 %")
            // The test pictures are smaller than the viewport: 100 % is as small as they get.
            keyClick(Qt.Key_Minus)
            keyClick(Qt.Key_Minus)
            compare(model.zoomText, "100 %")
            keyClick(Qt.Key_0)
            compare(model.zoom, 1)
        }

        // Zoomed past the viewport the arrows pan; at fit they step through the other copies,
        // as Page Up and Page Down always do.
        function test_arrowsPanOrStep() {
            const model = openCompare(3)
            const m = model.model
            const left = String(m.leftUrl)
            const first = String(m.rightUrl)
            keyClick(Qt.Key_Right)
            const second = String(m.rightUrl)
            verify(second !== first)
            compare(String(m.leftUrl), left)
            compare(m.stepText, "Copy 2 of 2")
            keyClick(Qt.Key_PageDown)
            compare(String(m.rightUrl), first)
            keyClick(Qt.Key_PageUp)
            compare(String(m.rightUrl), second)

            // The tiny test pictures need a deep zoom before they outgrow the viewport.
            while (!m.canPan && m.zoomText !== "800 %")
                keyClick(Qt.Key_Plus)
            verify(m.canPan)
            const before = m.leftRect.x
            keyClick(Qt.Key_Right)
            verify(m.leftRect.x < before)
            compare(String(m.rightUrl), second)
        }

        function test_spaceFlipsInPlace() {
            const popup = openCompare(2)
            const m = popup.model
            const left = String(m.leftUrl)
            const right = String(m.rightUrl)
            keyClick(Qt.Key_Space)
            verify(m.flipped)
            compare(String(m.leftUrl), right)
            compare(String(m.rightUrl), left)
            // The results screen's own Space (the preview) stays out of it.
            verify(!vm.quickLookCoordinator.panelVisible)
            keyClick(Qt.Key_Space)
            compare(String(m.leftUrl), left)
        }

        function test_keepThisMarksTheOther() {
            const popup = openCompare(3)
            const m = popup.model
            const keepRight = find(popup.contentItem, "keepRightButton")
            verify(keepRight.Accessible.name.startsWith("Keep "))
            mouseClick(keepRight)
            compare(vm.selectedCount, 1)
            verify(vm.isSelected(m.leftUrl))
            verify(m.leftMarked)
            verify(!m.rightMarked)
            tryVerify(() => find(popup.contentItem, "leftSide").marked)
            // And back: keeping the left unmarks it and marks the right.
            mouseClick(find(popup.contentItem, "keepLeftButton"))
            compare(vm.selectedCount, 1)
            verify(vm.isSelected(m.rightUrl))
        }

        // Tab reaches every control of the comparison, each named for screen readers, and
        // stays inside it.
        function test_everyControlByKeyboard() {
            const popup = openCompare(3)
            const reached = {}
            for (let i = 0; i < 30; ++i) {
                keyClick(Qt.Key_Tab)
                const item = root.Window.activeFocusItem
                verify(item)
                verify(isInside(item, popup.contentItem), "focus left the comparison")
                if (item.objectName.length > 0) {
                    reached[item.objectName] = true
                    verify(item.Accessible.name.length > 0, item.objectName)
                }
            }
            for (const name of ["previousButton", "nextButton", "zoomOutButton", "zoomInButton", "fitButton",
                                "actualSizeButton", "flipButton", "closeCompareButton", "keepLeftButton", "keepRightButton"])
                verify(reached[name], name)
            // Return on a focused Keep This keeps that side.
            const keepLeft = find(popup.contentItem, "keepLeftButton")
            keepLeft.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            verify(vm.isSelected(popup.model.rightUrl))
            verify(!vm.isSelected(popup.model.leftUrl))
        }

        function isInside(item, outer) {
            for (let p = item; p; p = p.parent) {
                if (p === outer)
                    return true
            }
            return false
        }

        function test_escapeCloses() {
            const popup = openCompare(2)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !popup.visible)
            verify(!popup.model.active)
            // Opened again, it starts at fit on the first two.
            mouseClick(find(view, "compareButton"))
            tryVerify(() => popup.opened)
            compare(popup.model.zoom, 1)
            mouseClick(find(popup.contentItem, "closeCompareButton"))
            tryVerify(() => !popup.visible)
        }
    }
}
