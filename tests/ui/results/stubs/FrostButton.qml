import QtQuick
import QtQuick.Controls
Button { property bool primary: true; property string symbol }
