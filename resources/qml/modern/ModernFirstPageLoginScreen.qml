import QtQuick 2.7
import QtQuick.Window 2.0
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.3
import KelvoranCustom 1.0

Rectangle {
    id: loginWidget
    objectName: "loginWidget"
    color: "#0c0e27"
    property var model: qmlMainModel.firstPageLoginMode
    readonly property int margin: 5
    readonly property real fieldWidth: (width - 2 * margin) * 0.9

    Image {
        anchors.fill: parent
        source: "qrc:images/background.svg"
        fillMode: Image.PreserveAspectFit
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: loginWidget.margin
        anchors.rightMargin: loginWidget.margin
        spacing: 10

        Image {
            Layout.topMargin: 20
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 180
            Layout.preferredHeight: 20
            sourceSize.width: 180
            sourceSize.height: 20
            source: "qrc:images/kelvorannewlogo_flat.svg"
            visible: !qmlMainModel.showCustomLogo
        }
        QmlImageCustom {
            Layout.topMargin: 20
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 217
            Layout.preferredHeight: 55
            image: qmlMainModel.customLogo
            visible: qmlMainModel.showCustomLogo
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qmlMainModel.version
            textFormat: Text.PlainText
            font.pointSize: 8
            font.bold: true
            color: "#6b6f72"
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: failedText.implicitHeight + 10
            color: "red"
            visible: loginWidget.model.authFail
            Text {
                id: failedText
                objectName: "authFailed"
                anchors.centerIn: parent
                width: parent.width - 10
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font.bold: true
                color: "black"
                text: "Login failed! Wrong username or password."
            }
        }

        TextField {
            id: username
            objectName: "username"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: loginWidget.fieldWidth
            Layout.preferredHeight: 25
            color: "white"
            placeholderText: "Username"
            focus: loginWidget.model.focusUserName
            background: Rectangle {
                color: "transparent"
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 2
                    color: "white"
                }
            }
            // The model reads the name trimmed: only a change beyond white
            // space is copied back, so blanks can still be typed.
            Component.onCompleted: text = loginWidget.model.username
            Connections {
                target: loginWidget.model
                function onUsernameChanged() {
                    if (username.text.trim() !== loginWidget.model.username)
                        username.text = loginWidget.model.username
                }
            }
            onTextChanged: loginWidget.model.username = text
            Keys.onReturnPressed: loginWidget.model.emitLogin()
            Keys.onEnterPressed: loginWidget.model.emitLogin()
            KeyNavigation.tab: password
        }

        TextField {
            id: password
            objectName: "password"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: loginWidget.fieldWidth
            Layout.preferredHeight: 25
            color: "white"
            echoMode: TextInput.Password
            passwordCharacter: "*"
            placeholderText: "Password"
            // Copied, not bound: the field writes the model on every key.
            Component.onCompleted: text = loginWidget.model.password
            Connections {
                target: loginWidget.model
                function onPasswordChanged() {
                    if (password.text !== loginWidget.model.password)
                        password.text = loginWidget.model.password
                }
            }
            background: Rectangle {
                color: "transparent"
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 2
                    color: "white"
                }
            }
            onTextChanged: loginWidget.model.password = text
            Keys.onReturnPressed: loginWidget.model.emitLogin()
            Keys.onEnterPressed: loginWidget.model.emitLogin()
            KeyNavigation.tab: loginButton
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: loginWidget.fieldWidth
            Layout.maximumWidth: loginWidget.fieldWidth
            Layout.preferredHeight: 35

            Item { Layout.fillWidth: true }
            Text {
                objectName: "forgotPassLink"
                horizontalAlignment: Text.AlignRight
                textFormat: Text.RichText
                text: loginWidget.model.forgotPasswordLink
                onLinkActivated: qmlMainModel.openLink(link)
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: loginWidget.fieldWidth
            spacing: 10

            Rectangle {
                id: loginButton
                Layout.alignment: Qt.AlignRight
                width: 100
                height: 30
                radius: 15
                activeFocusOnTab: true
                color: loginArea.pressed ? "#7ec200" : "#b2f43b"
                border.width: activeFocus ? 2 : 0
                border.color: "white"
                Text {
                    objectName: "login"
                    anchors.centerIn: parent
                    text: "Login"
                    font.pointSize: 12
                }
                MouseArea {
                    id: loginArea
                    anchors.fill: parent
                    onClicked: loginWidget.model.emitLogin()
                }
                Keys.onReturnPressed: loginWidget.model.emitLogin()
                Keys.onSpacePressed: loginWidget.model.emitLogin()
            }
            Rectangle {
                Layout.alignment: Qt.AlignRight
                width: 100
                height: 30
                radius: 15
                activeFocusOnTab: true
                color: abortArea.pressed ? "#b84606" : "#ff5c00"
                border.width: activeFocus ? 2 : 0
                border.color: "white"
                Text {
                    objectName: loginWidget.model.abortString
                    anchors.centerIn: parent
                    text: loginWidget.model.abortString
                    font.pointSize: 12
                }
                MouseArea {
                    id: abortArea
                    anchors.fill: parent
                    onClicked: confirmation.open()
                }
                Keys.onReturnPressed: confirmation.open()
                Keys.onSpacePressed: confirmation.open()
            }
        }

        Item {
            objectName: "busyArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 140
            BusyIndicator {
                id: busy
                anchors.horizontalCenter: parent.horizontalCenter
                width: 80
                height: 80
                running: loginWidget.model.showIndicator
                visible: loginWidget.model.showIndicator
                palette.dark: "#b2f43b"
            }
            Text {
                objectName: "gettingConfiguration"
                anchors.top: busy.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                visible: loginWidget.model.showIndicator
                color: "white"
                text: "Getting Configuration"
            }
        }

        Item { Layout.fillHeight: true }

        Text {
            objectName: "signUpLabel"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 5
            color: "white"
            textFormat: Text.StyledText
            text: qmlMainModel.newAccountLink
            onLinkActivated: qmlMainModel.openLink(link)
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            color: "#FFA500"
            visible: qmlMainModel.updateAvailable
            Text {
                anchors.centerIn: parent
                color: "white"
                textFormat: Text.StyledText
                text: qmlMainModel.updateText
                onLinkActivated: qmlMainModel.openLink(link)
            }
        }
    }

    Popup {
        id: confirmation
        objectName: "confirmation"
        modal: true
        x: (loginWidget.width - width) / 2
        y: (loginWidget.height - height) / 2
        width: 220
        height: 100
        closePolicy: Popup.NoAutoClose
        background: Rectangle { color: "#0c0e27"; border.color: "white" }
        contentItem: ColumnLayout {
            spacing: 6
            Text {
                Layout.alignment: Qt.AlignHCenter
                font.pixelSize: 13
                color: "white"
                text: "Dedicated IPs will not be downloaded"
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                font.pixelSize: 13
                color: "white"
                text: "Please re-login to get DedicatedIPs"
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 20
                Button {
                    objectName: "buttonDismiss"
                    implicitWidth: 50
                    implicitHeight: 25
                    contentItem: Text { text: "Ok"; color: "white"; font.pointSize: 12; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                    background: Rectangle { radius: 4; color: parent.activeFocus ? "#6e7275" : "#15223d" }
                    onClicked: {
                        loginWidget.model.emitAbort()
                        confirmation.close()
                    }
                }
                Button {
                    objectName: "buttonCancel"
                    implicitWidth: 50
                    implicitHeight: 25
                    contentItem: Text { text: "Cancel"; color: "white"; font.pointSize: 12; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                    background: Rectangle { radius: 4; color: parent.activeFocus ? "#6e7275" : "#15223d" }
                    onClicked: confirmation.close()
                }
            }
        }
    }
}
