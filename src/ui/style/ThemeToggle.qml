import QtQuick
import Lumasift

// Follow the system, always light, always dark: the choice is stored at once and the whole
// window follows it.
FrostSegmentedControl {
    id: toggle

    accessibleName: qsTr("Appearance")
    model: ThemeSettings.themes.map(theme => ({
        symbol: ThemeSettings.symbol(theme),
        name: ThemeSettings.rawValue(theme) === "System" ? qsTr("System")
            : ThemeSettings.rawValue(theme) === "Light" ? qsTr("Light") : qsTr("Dark")
    }))
    currentIndex: ThemeSettings.themeIndex
    onActivated: index => ThemeSettings.themeIndex = index
}
