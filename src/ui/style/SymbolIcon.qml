import QtQuick

// A symbol ("trash", "magnifyingglass", ...) drawn from the icon theme in one colour, or in
// the accent gradient when `accent` is set.
Image {
    id: icon

    property string symbol
    property color color: "black"
    property bool accent: false
    property real size: 16

    width: size
    height: size
    sourceSize: Qt.size(size, size)
    fillMode: Image.PreserveAspectFit
    source: symbol.length > 0
            ? "image://symbol/" + (accent ? "accent" : String(color).substring(1)) + "/" + symbol
            : ""
    Accessible.ignored: true
}
