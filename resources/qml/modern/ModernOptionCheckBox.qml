import QtQuick 2.7
import QtQuick.Controls 2.12

// An option check box at the row's left margin; disabled it is dimmed
// and grey.
CheckBox {
    id: check
    property string toolTip: ""
    // The option boxes draw SVG squares, the auto-connect box PNG ones.
    property bool squareIcons: true
    anchors.left: parent.left
    anchors.leftMargin: 20
    anchors.verticalCenter: parent.verticalCenter
    opacity: enabled ? 1.0 : 0.3
    indicator: Rectangle {
        x: check.leftPadding
        y: (check.height - height) / 2
        width: 20
        height: 20
        radius: 3
        color: check.enabled ? "#272c4a" : "grey"
        Image {
            anchors.fill: parent
            sourceSize: Qt.size(20, 20)
            source: check.squareIcons
                    ? (check.checked ? "qrc:images/qml-check-square.svg" : "qrc:images/qml-square.svg")
                    : (check.checked ? "qrc:images/qml-check-square.png" : "qrc:images/qml-square.png")
        }
    }
    contentItem: Text {
        leftPadding: check.indicator.width + check.spacing
        verticalAlignment: Text.AlignVCenter
        text: check.text
        font.pointSize: 11
        color: check.enabled ? "white" : "grey"
    }
    ToolTip.visible: hovered && toolTip !== ""
    ToolTip.text: toolTip
    ToolTip.delay: 1500
    ToolTip.timeout: 3000
}
