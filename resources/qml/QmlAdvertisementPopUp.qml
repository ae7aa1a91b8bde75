import QtQuick 2.12
import QtQuick.Controls 2.12

// The announcement pop-up. Title and text come from a web service: they are
// styled text without pictures, and their links go through the model.
Item {
    width: 200
    height: 350

    Rectangle {
        anchors.fill: parent
        color: "#0c0e27"
    }

    BorderImage {
        id: picture
        width: 200
        height: 54
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        source: qmlAdvertisementPopUpModel.imageSource
    }

    Text {
        id: title
        objectName: "adsTitle"
        width: 200
        height: 60
        anchors.top: picture.bottom
        anchors.topMargin: 21
        anchors.horizontalCenter: parent.horizontalCenter
        text: qmlAdvertisementPopUpModel.adsTitle
        textFormat: Text.StyledText
        color: "#FFFFFF"
        font.pixelSize: 16
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    Text {
        id: adsText
        objectName: "adsText"
        width: 200
        height: 100
        anchors.top: title.bottom
        anchors.topMargin: 1
        anchors.horizontalCenter: parent.horizontalCenter
        text: qmlAdvertisementPopUpModel.adsText
        textFormat: Text.StyledText
        color: "#FFFFFF"
        font.pixelSize: 12
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        onLinkActivated: qmlAdvertisementPopUpModel.openLink(link)

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    CheckBox {
        id: doNotShowAgain
        objectName: "doNotShowAgain"
        anchors.top: adsText.bottom
        anchors.topMargin: 1
        text: qsTr("<font color=\"#FFFFFF\">Do not show again</font>")
        checked: qmlAdvertisementPopUpModel.doNotShowAgainChecked
        onClicked: qmlAdvertisementPopUpModel.doNotShowAgainChecked = checked
        ToolTip.visible: hovered
        ToolTip.text: qsTr("Do not show again")
    }

    Rectangle {
        id: closeButton
        objectName: "closeButton"
        width: 90
        height: 30
        radius: 15
        anchors.top: doNotShowAgain.bottom
        anchors.topMargin: 1
        anchors.right: parent.right
        anchors.rightMargin: 1
        color: closeArea.pressed ? "#b84606" : "#ff5c00"
        activeFocusOnTab: true

        Text {
            anchors.centerIn: parent
            text: qsTr("Close")
            font.pointSize: 12
        }

        MouseArea {
            id: closeArea
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: qmlAdvertisementPopUpModel.closePopUp()
        }
    }
}
