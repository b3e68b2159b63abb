import QtQuick
Item { implicitWidth: 120; implicitHeight: 24 }
