import QtQuick 2.12
import QtQuick.Controls 2.12

// An option check box at the row's left margin; disabled it is dimmed
// and grey.
CheckBox {
    id: check
    property string toolTip: ""
    anchors.left: parent.left
    anchors.leftMargin: 20
    anchors.verticalCenter: parent.verticalCenter
    opacity: enabled ? 1.0 : 0.3
    Accessible.role: Accessible.CheckBox
    indicator: Rectangle {
        x: check.leftPadding
        y: (check.height - height) / 2
        width: 20
        height: 20
        color: check.enabled ? "#0AFFFFFF" : "grey"
        Image {
            anchors.fill: parent
            source: check.checked ? "qrc:images/qml-check-square.png" : "qrc:images/qml-square.png"
        }
    }
    contentItem: Text {
        leftPadding: check.indicator.width + check.spacing
        verticalAlignment: Text.AlignVCenter
        text: check.text
        color: check.enabled ? "white" : "grey"
    }
    ToolTip.visible: hovered && toolTip !== ""
    ToolTip.text: toolTip
    ToolTip.delay: 1500
    ToolTip.timeout: 3000
}
