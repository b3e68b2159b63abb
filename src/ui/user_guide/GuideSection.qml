import QtQuick
import QtQuick.Layouts
import Lumasift

// One card of the user guide; its children are stacked from the leading edge.
FrostCard {
    id: section

    default property alias content: column.data

    cornerRadius: 16
    padding: 24

    ColumnLayout {
        id: column
        width: section.availableWidth
        spacing: 12
    }
}
