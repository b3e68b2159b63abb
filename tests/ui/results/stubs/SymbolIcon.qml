import QtQuick
Item { property string symbol; property color color; property bool accent; property real size: 16; width: size; height: size }
