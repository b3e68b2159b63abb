pragma Singleton
import QtQuick
QtObject {
    property color accentStart: Qt.rgba(0.39, 0.40, 0.95, 1)
    property color accentEnd: Qt.rgba(0.66, 0.33, 0.97, 1)
    function primaryText(dark) { return dark ? "#f2f3f7" : "#1d1d22" }
    function secondaryText(dark) { return dark ? "#a3a6b4" : "#5f6270" }
}
