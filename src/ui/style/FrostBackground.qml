import QtQuick
import QtQuick.Shapes
import Lumasift

// The window's backdrop: a soft diagonal gradient, light or dark with the appearance.
Item {
    id: root

    property bool dark: ThemeSettings.dark

    Shape {
        anchors.fill: parent

        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: root.width
                y2: root.height
                GradientStop {
                    position: 0
                    color: root.dark ? FrostTheme.darkBackgroundStart : FrostTheme.backgroundStart
                }
                GradientStop {
                    position: 1
                    color: root.dark ? FrostTheme.darkBackgroundEnd : FrostTheme.backgroundEnd
                }
            }
            startX: 0
            startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
        }
    }
}
