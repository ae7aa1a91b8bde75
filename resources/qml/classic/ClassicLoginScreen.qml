import QtQuick 2.7
import QtQuick.Window 2.0
import QtQuick.Controls 2.0
import QtQuick.Layouts 1.3
import KelvoranCustom 1.0

Rectangle {
    id: loginWidget
    objectName: "loginWidget"
    color: "#22262f"
    property var model: qmlMainModel.loginModel
    readonly property int margin: 5

    onVisibleChanged: {
        if (visible && qmlMainModel.isAccessibility)
            username.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: loginWidget.margin
        anchors.rightMargin: loginWidget.margin
        spacing: 8

        Image {
            Layout.topMargin: 20
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 217
            Layout.preferredHeight: 55
            source: "qrc:images/kelvoranlogo_20170502.png"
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

        Text {
            objectName: "usernameLabel"
            color: "white"
            text: "Username"
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 25
            color: "white"
            TextInput {
                id: username
                objectName: "username"
                anchors.fill: parent
                anchors.leftMargin: 4
                verticalAlignment: TextInput.AlignVCenter
                color: "black"
                clip: true
                focus: loginWidget.model.focusUserName
                Accessible.role: Accessible.EditableText
                Accessible.name: loginWidget.model.authFail
                                 ? "Login Failed please provide correct credentials. Enter Username"
                                 : "Enter Username " + loginWidget.model.username
                Accessible.description: "Enter Username"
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
        }

        Text {
            objectName: "passwordLabel"
            color: "white"
            text: "Password"
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 25
            color: "white"
            TextInput {
                id: password
                objectName: "password"
                anchors.fill: parent
                anchors.leftMargin: 4
                verticalAlignment: TextInput.AlignVCenter
                color: "black"
                clip: true
                echoMode: TextInput.Password
                passwordCharacter: "*"
                // Copied, not bound: the field writes the model on every key.
                Component.onCompleted: text = loginWidget.model.password
                Connections {
                    target: loginWidget.model
                    function onPasswordChanged() {
                        if (password.text !== loginWidget.model.password)
                            password.text = loginWidget.model.password
                    }
                }
                Accessible.role: Accessible.StaticText
                Accessible.name: "Password"
                Accessible.passwordEdit: echoMode === TextInput.Password
                onTextChanged: loginWidget.model.password = text
                Keys.onReturnPressed: loginWidget.model.emitLogin()
                Keys.onEnterPressed: loginWidget.model.emitLogin()
                KeyNavigation.tab: rememberCredentials
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 35

            CheckBox {
                id: rememberCredentials
                objectName: "rememberCredentials"
                checked: loginWidget.model.rememberCredentials
                // The style puts its box before the text only for a check box
                // that has a text; without one the box sits over the caption.
                text: "Remember Credentials"
                contentItem: Text {
                    objectName: "rememberCredentialsText"
                    leftPadding: rememberCredentials.indicator.width + rememberCredentials.spacing
                    verticalAlignment: Text.AlignVCenter
                    text: rememberCredentials.text
                    color: "white"
                }
                Accessible.role: Accessible.CheckBox
                Accessible.name: "Remember Credentials"
                Accessible.description: "Check this to remember Credentials"
                ToolTip.delay: 1000
                ToolTip.timeout: 3000
                ToolTip.visible: hovered
                ToolTip.text: "Remember Credentials"
                onClicked: {
                    loginWidget.model.rememberCredentials = checked
                    checked = Qt.binding(function() { return loginWidget.model.rememberCredentials })
                }
                KeyNavigation.tab: forgotPassLink
            }
            Item { Layout.fillWidth: true }
            Text {
                id: forgotPassLink
                objectName: "forgotPassLink"
                horizontalAlignment: Text.AlignRight
                textFormat: Text.RichText
                text: loginWidget.model.forgotPasswordLink
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: "Forgot Password"
                Accessible.description: "Forgot Password"
                onLinkActivated: qmlMainModel.openLink(link)
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
                KeyNavigation.tab: loginButton
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 10

            Rectangle {
                id: loginButton
                objectName: "loginButton"
                implicitWidth: loginRow.implicitWidth * 2
                implicitHeight: loginRow.implicitHeight * 2
                radius: 8
                activeFocusOnTab: true
                color: loginArea.pressed ? "#49505c" : "#15181D"
                border.width: activeFocus ? 2 : 0
                border.color: qmlMainModel.kelvoranGreenColor
                Accessible.role: Accessible.Button
                Accessible.name: "Login"
                Accessible.description: "Login"
                Accessible.onPressAction: loginWidget.model.emitLogin()
                Row {
                    id: loginRow
                    anchors.centerIn: parent
                    spacing: 4
                    Image {
                        width: 15
                        height: 15
                        anchors.verticalCenter: parent.verticalCenter
                        source: "qrc:faicons/correct-symbol-green.png"
                    }
                    Text {
                        objectName: "login"
                        text: "Login"
                        color: "white"
                        font.pointSize: 12
                    }
                }
                MouseArea {
                    id: loginArea
                    anchors.fill: parent
                    onClicked: loginWidget.model.emitLogin()
                }
                Keys.onReturnPressed: loginWidget.model.emitLogin()
                Keys.onSpacePressed: loginWidget.model.emitLogin()
                KeyNavigation.tab: abortButton
            }
            Rectangle {
                id: abortButton
                objectName: "abortButton"
                implicitWidth: abortRow.implicitWidth * 2
                implicitHeight: abortRow.implicitHeight * 2
                radius: 8
                activeFocusOnTab: true
                color: abortArea.pressed ? "#49505c" : "#15181D"
                border.width: activeFocus ? 2 : 0
                border.color: qmlMainModel.kelvoranGreenColor
                Accessible.role: Accessible.Button
                Accessible.name: loginWidget.model.abortString
                Accessible.description: loginWidget.model.abortString
                Accessible.onPressAction: loginWidget.model.emitAbort()
                Row {
                    id: abortRow
                    anchors.centerIn: parent
                    spacing: 4
                    Image {
                        width: 15
                        height: 15
                        anchors.verticalCenter: parent.verticalCenter
                        source: "qrc:faicons/remove-symbol-red.png"
                    }
                    Text {
                        objectName: "abort"
                        text: loginWidget.model.abortString
                        color: "white"
                        font.pointSize: 12
                    }
                }
                MouseArea {
                    id: abortArea
                    anchors.fill: parent
                    onClicked: loginWidget.model.emitAbort()
                }
                Keys.onReturnPressed: loginWidget.model.emitAbort()
                Keys.onSpacePressed: loginWidget.model.emitAbort()
                KeyNavigation.tab: username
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
}
