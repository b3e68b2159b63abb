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
            card.isSuggested = true
            card.suggestedReason = "Oldest"
            verify(badge.visible)
            compare(badge.Accessible.name, "Best copy")
            compare(badge.Accessible.description, "Oldest")
            mouseMove(badge, badge.width / 2, badge.height / 2)
            tryCompare(findChild(card, "bestCopyToolTip"), "visible", true, 2000)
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
