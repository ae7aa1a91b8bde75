import QtQuick 2.12
import QtQuick.Controls 2.12

// Shows the login status while the model reports an error. Only its
// button closes it; the model's flag stays as it is.
Popup {
    id: dialog
    objectName: "statusDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 300
    height: 120
    modal: true
    closePolicy: Popup.NoAutoClose
    background: Rectangle { color: "#404859" }
    onOpened: dismissButton.forceActiveFocus()
    Column {
        anchors.fill: parent
        spacing: 10
        Text {
            objectName: "statusDialogText"
            width: parent.width
            height: parent.height - dismissButton.height - 10
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            text: qmlMainModel.connectModel.loginStatusError
            font.pixelSize: 13
        }
        Button {
            id: dismissButton
            objectName: "statusDialogButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 60
            height: 25
            text: "Dismiss"
            background: Rectangle {
                radius: 4
                color: dismissButton.activeFocus ? "#6e7275" : "#15223d"
            }
            contentItem: Text {
                text: dismissButton.text
                color: "white"
                font.pointSize: Qt.platform.os === "osx" ? 14 : 12
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: dialog.close()
            Keys.onReturnPressed: dialog.close()
        }
    }
}
