import QtQuick
import QtTest
import Lumasift
import LumasiftTest

Item {
    id: root
    width: 400
    height: 500

    Component {
        id: cardComponent
        DuplicateItemView {
            x: 50
            y: 50
            url: Fixture.writeImage("card.png", 300, 200)
            metadata: "Name: card.png\nPath: /somewhere/card.png"
        }
    }
    Component {
        id: imageComponent
        UniversalImageView {
            width: 200
            height: 200
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "DuplicateItemView"
        when: windowShown

        function spies(card) {
            const result = {}
            for (const signalName of ["toggleSelection", "deleteRequested", "keepRequested", "previewRequested", "showInFilesRequested"])
                result[signalName] = createTemporaryObject(spyComponent, root, { target: card, signalName: signalName })
            return result
        }

        function test_eachClickCallsOneAction_data() {
            return [
                { tag: "selection control", target: "selectionControl", expected: "toggleSelection", hover: false },
                { tag: "thumbnail", target: "thumbnailArea", expected: "toggleSelection", hover: false },
                { tag: "summary panel passes the click on", target: "summaryPanel", expected: "toggleSelection", hover: true },
                { tag: "preview pill", target: "previewPill", expected: "previewRequested", hover: true },
                { tag: "keep", target: "keepButton", expected: "keepRequested", hover: false },
                { tag: "trash", target: "trashButton", expected: "deleteRequested", hover: false },
                { tag: "show in files", target: "showInFilesButton", expected: "showInFilesRequested", hover: false },
            ]
        }
        function test_eachClickCallsOneAction(data) {
            const card = createTemporaryObject(cardComponent, root)
            verify(card)
            const spy = spies(card)
            const target = findChild(card, data.target)
            verify(target, data.target)
            if (data.hover) {
                mouseMove(card, 100, 100)
                tryCompare(target, "opacity", 1)
            }
            // The pill's click lands on its centre; the halves of the action row at their edge,
            // away from the label.
            const x = data.target === "keepButton" ? 4 : data.target === "trashButton" ? target.width - 4 : target.width / 2
            mouseClick(target, x, target.height / 2)
            for (const name in spy)
                compare(spy[name].count, name === data.expected ? 1 : 0, name)
        }

        // The badge is on the suggested copy only, named for screen readers with its reason.
        function test_bestCopyBadge() {
            const card = createTemporaryObject(cardComponent, root)
            const badge = findChild(card, "bestCopyBadge")
            verify(badge)
            verify(!badge.visible)
            const line = findChild(card, "keeperReasonText")
            compare(line.text.trim(), "")
            card.isSuggested = true
            card.suggestedReason = "Best copy · oldest (3/4/19)"
            verify(badge.visible)
            compare(badge.Accessible.name, "Best copy")
            compare(badge.Accessible.description, "Best copy · oldest (3/4/19)")
            // The reason is there in words on the card, not only in the tooltip.
            compare(line.text, "Best copy · oldest (3/4/19)")
            verify(line.visible && line.width > 0)
            mouseMove(badge, badge.width / 2, badge.height / 2)
            tryCompare(findChild(card, "bestCopyToolTip"), "visible", true, 2000)
        }

        // A reference file's card carries the lock instead of the mark; Trash is disabled and
        // neither a click nor the Delete key asks for a deletion.
        function test_referenceLock() {
            const card = createTemporaryObject(cardComponent, root)
            const spy = spies(card)
            const lock = findChild(card, "referenceBadge")
            verify(!lock.visible)
            card.isReference = true
            verify(lock.visible)
            compare(lock.Accessible.name, "Reference")
            verify(!findChild(card, "selectionControl").visible)
            const trash = findChild(card, "trashButton")
            verify(!trash.enabled)
            mouseClick(trash, trash.width - 4, trash.height / 2)
            card.forceActiveFocus()
            keyClick(Qt.Key_Delete)
            compare(spy.deleteRequested.count, 0)
            card.isReference = false
            keyClick(Qt.Key_Delete)
            compare(spy.deleteRequested.count, 1)
        }

        // A damaged copy carries a "Damaged" badge with the decoder's reason, named for screen
        // readers; when every copy is damaged and this one is still the suggested keeper, both
        // badges show, one above the other.
        function test_damagedBadge() {
            const card = createTemporaryObject(cardComponent, root)
            const badge = findChild(card, "damagedBadge")
            verify(badge)
            verify(!badge.visible)
            card.damage = "Corrupt JPEG data: 11360 extraneous bytes before marker 0xd9"
            verify(badge.visible)
            compare(badge.Accessible.name, "Damaged")
            compare(badge.Accessible.description, card.damage)
            mouseMove(badge, badge.width / 2, badge.height / 2)
            tryCompare(findChild(card, "damagedToolTip"), "visible", true, 2000)
            card.isSuggested = true
            const best = findChild(card, "bestCopyBadge")
            verify(best.visible)
            verify(badge.mapToItem(card, 0, badge.height).y <= best.mapToItem(card, 0, 0).y)
        }

        // Show in Files is a keyboard control of a file's card; a library photo has no folder.
        function test_showInFilesByKeyboardAndOnlyForFiles() {
            const card = createTemporaryObject(cardComponent, root)
            const spy = spies(card)
            const button = findChild(card, "showInFilesButton")
            verify(button.visible)
            verify(button.Accessible.name.startsWith("Show card.png"))
            button.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(spy.showInFilesRequested.count, 1)
            const photo = createTemporaryObject(cardComponent, root, { url: "photos://asset?id=A%2FL0%2F001" })
            verify(!findChild(photo, "showInFilesButton").visible)
        }

        function test_hoverShowsThePillAndTheSummary() {
            const card = createTemporaryObject(cardComponent, root)
            const pill = findChild(card, "previewPill")
            const summary = findChild(card, "summaryPanel")
            compare(pill.opacity, 0)
            mouseMove(card, 100, 100)
            tryCompare(pill, "opacity", 1)
            tryCompare(summary, "opacity", 1)
            mouseMove(card, 100, card.height - 10) // the action row
            tryCompare(pill, "opacity", 0)
            tryCompare(summary, "opacity", 0)
        }

        // The folder loses whole folders from its start, so the ones nearest the file stay;
        // the tooltip has the whole path. The details line shows what was read.
        function test_pathAndDetails() {
            const deep = Fixture.writeImage("a-rather-long-folder-name/another-long-folder/Summer trip/IMG_0001.png", 40, 30)
            const card = createTemporaryObject(cardComponent, root, { url: deep, details: "40 \u00d7 30 \u00b7 1.2 kB" })
            const path = findChild(card, "pathText")
            const full = FilePaths.displayPath(deep)
            verify(full.endsWith("/Summer trip/IMG_0001.png"))
            tryVerify(() => path.text.length > 0)
            // The line shows the folder, its start given way; the name is on the line above.
            verify(path.text.startsWith("\u2026/"), path.text)
            verify(path.text.endsWith("/Summer trip"), path.text)
            verify(path.contentWidth <= path.width + 0.5)
            mouseMove(path, path.width / 2, path.height / 2)
            const tip = findChild(card, "pathToolTip")
            tryCompare(tip, "visible", true, 2000)
            compare(tip.text, full)
            compare(findChild(card, "detailsText").text, "40 \u00d7 30 \u00b7 1.2 kB")
            verify(card.Accessible.description.indexOf("40 \u00d7 30") >= 0)
        }

        // Keys on the focused card: Return marks it, Delete trashes it (or leaves the marked
        // files to the screen), Left and Right step; its ring shows for the keyboard only.
        function test_keysOnTheCard() {
            const card = createTemporaryObject(cardComponent, root)
            const spy = spies(card)
            const step = createTemporaryObject(spyComponent, root, { target: card, signalName: "stepRequested" })
            const ring = findChild(card, "cardFocusRing")
            verify(card.activeFocusOnTab)
            card.forceActiveFocus(Qt.TabFocusReason)
            verify(ring.visible)
            keyClick(Qt.Key_Return)
            compare(spy.toggleSelection.count, 1)
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Left)
            compare(step.count, 2)
            compare(step.signalArguments[0][0], 1)
            compare(step.signalArguments[1][0], -1)
            keyClick(Qt.Key_Delete)
            compare(spy.deleteRequested.count, 1)
            card.deleteMarked = true
            keyClick(Qt.Key_Delete)
            compare(spy.deleteRequested.count, 1)

            // A click gives the card the keyboard without the ring.
            card.focus = false
            verify(!card.activeFocus)
            card.takeFocusQuietly()
            verify(card.activeFocus)
            verify(!ring.visible)
        }

        function test_selectedCardIsLifted() {
            const card = createTemporaryObject(cardComponent, root)
            compare(card.scale, 1.0)
            card.isSelected = true
            tryCompare(card, "scale", 1.02, 3000)
        }

        function test_thumbnailStates_data() {
            return [
                { tag: "picture", url: Fixture.writeImage("thumb.png", 800, 600), loaded: true },
                { tag: "text file", url: Fixture.writeText("notes.png"), loaded: false },
                { tag: "asset without id", url: "photos://asset", loaded: false },
            ]
        }
        function test_thumbnailStates(data) {
            const view = createTemporaryObject(imageComponent, root, { url: data.url })
            verify(view)
            if (data.loaded) {
                tryVerify(() => view.hasPicture, 5000)
                verify(!view.hasError)
            } else {
                tryVerify(() => view.hasError, 5000)
            }
        }
    }
}
