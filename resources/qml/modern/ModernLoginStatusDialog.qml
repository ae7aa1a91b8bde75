import QtQuick 2.7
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
    background: Rectangle { color: "#0c0e27" }
    onOpened: okButton.forceActiveFocus()
    Column {
        anchors.fill: parent
        spacing: 10
        Text {
            objectName: "statusDialogText"
            width: parent.width
            height: parent.height - okButton.height - 10
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            text: qmlMainModel.connectModel.loginStatusError
            font.pixelSize: 13
            color: "white"
        }
        Button {
            id: okButton
            objectName: "statusDialogButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 50
            height: 25
            text: "Ok"
            background: Rectangle {
                radius: 4
                color: okButton.activeFocus ? "#6e7275" : "#15223d"
            }
            contentItem: Text {
                text: okButton.text
                color: "white"
                font.pointSize: Qt.platform.os === "osx" ? 14 : 12
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: dialog.close()
        }
    }
}
