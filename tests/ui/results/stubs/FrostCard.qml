import QtQuick
import QtQuick.Controls
Pane { property real cornerRadius; padding: 0 }
