import QtQuick 2.7
import QtQuick.Window 2.0
import QtQuick.Controls 2.0
import QtQuick.Layouts 1.3
import KelvoranCustom 1.0

// The loading screen of the modern theme: the steps of the running start-up
// in a drawer, the round disconnect button and the server being connected.
Rectangle {
    id: loadingWidget
    objectName: "loadingWidget"

    property var loadingModel: qmlMainModel.loadingModel
    property int layoutLeftMargin: 20
    property int layoutRightMargin: 20
    property int layoutRowHeight: 25
    property int layoutShadowHeight: 36
    property int layoutNotifcationRowHeight: 30
    property int layoutSectionSpacing: 20
    property int layoutSectionSpacingSmall: 5
    property string colorBoxShader: "#272c4a"
    property string backgroundColor: "#0c0e27"
    property string colorLabels: "#9ba1b0"
    property string colorPressed: "#4a5282"
    property int tooltipDelay: 1000
    property int tooltipTimeout: 3000
    property int iconSizeWidth: 20
    property int iconSizeHeight: 20

    visible: qmlMainModel.showScreen === 3
    color: backgroundColor

    Image {
        anchors.fill: parent
        source: "qrc:images/background.svg"
        fillMode: Image.PreserveAspectFit
    }

    // The round button: a press counts only inside the circle.
    Item {
        id: disconnectButtonArea
        width: 200
        height: 200
        anchors.centerIn: parent

        Image {
            id: ring
            objectName: "disconnectRing"
            anchors.fill: parent
            sourceSize: Qt.size(200, 200)
            source: "qrc:images/disconnect_btn_background.svg"

            // Pulses while the screen is shown: every screen stays loaded,
            // and a hidden one that moves keeps the window drawing.
            SequentialAnimation on scale {
                objectName: "pulse"
                loops: Animation.Infinite
                running: ring.visible
                NumberAnimation { from: 1.0; to: 1.06; duration: 1500; easing.type: Easing.OutQuad }
                NumberAnimation { from: 1.06; to: 1.0; duration: 1500; easing.type: Easing.OutQuad }
            }
        }

        Image {
            id: disconnectButton
            objectName: "disconnect"
            width: 200
            height: 200
            sourceSize: Qt.size(200, 200)
            source: disconnectMouseArea.pressed ? "qrc:images/disconnect_btn_pressed.svg"
                : disconnectMouseArea.containsMouse ? "qrc:images/disconnect_btn_hover.svg"
                : "qrc:images/disconnect_btn.svg"
        }

        MouseArea {
            id: disconnectMouseArea
            objectName: "disconnectMouseArea"
            anchors.fill: disconnectButton
            hoverEnabled: true

            function isInsideCircle(x, y) {
                var radius = disconnectButton.width / 2
                var dx = x - radius
                var dy = y - radius
                return dx * dx + dy * dy < radius * radius
            }

            cursorShape: isInsideCircle(mouseX, mouseY) ? Qt.PointingHandCursor : Qt.ArrowCursor
            onPressed: mouse.accepted = isInsideCircle(mouse.x, mouse.y)
            onClicked: loadingModel.onDisconnectClicked()
        }
    }

    // Hidden under the open drawer: its rows are not to be read through it.
    Column {
        id: header
        visible: !drawer.opened
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right

        Item {
            objectName: "showMoreRow"
            width: parent.width
            height: 30

            Row {
                anchors.centerIn: parent
                spacing: 8

                Text {
                    objectName: "showMoreIcon"
                    font.family: "FontAwesome"
                    textFormat: Text.RichText
                    text: "&#xf078;"
                    color: "white"
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "showMoreText"
                    text: "Show Details"
                    font.pointSize: 11
                    color: "white"
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            MouseArea {
                objectName: "showMoreMouseArea"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: loadingModel.showLoadingDrawer = true
            }
        }

        Item {
            width: parent.width
            // The provider's logo is higher than the built-in one.
            height: qmlMainModel.showCustomLogo ? 60 : 25

            Image {
                objectName: "logo"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 5
                width: 180
                height: 20
                sourceSize: Qt.size(180, 20)
                source: "qrc:images/kelvorannewlogo_flat.svg"
                visible: !qmlMainModel.showCustomLogo
            }
            QmlImageCustom {
                objectName: "customLogo"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 5
                width: 217
                height: 55
                image: qmlMainModel.customLogo
                visible: qmlMainModel.showCustomLogo
            }
        }

        Text {
            objectName: "version"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qmlMainModel.version
            font.pointSize: 8
            font.bold: true
            color: "#727374"

            MouseArea {
                id: versionMouseArea
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
            }
            ToolTip.visible: versionMouseArea.containsMouse && qmlMainModel.versionToolTip !== ""
            ToolTip.text: qmlMainModel.versionToolTip
            ToolTip.delay: tooltipDelay
            ToolTip.timeout: tooltipTimeout
        }
    }

    // Server box, warning bar and notice bars from the bottom up.
    Column {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: layoutSectionSpacingSmall

        Rectangle {
            objectName: "serverBox"
            width: parent.width * 0.98
            height: 50
            radius: 20
            anchors.left: parent.left
            anchors.leftMargin: 4
            color: colorBoxShader

            Image {
                id: flagImage
                objectName: "flag"
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 35
                height: 35
                sourceSize: Qt.size(35, 35)
                source: "qrc" + loadingModel.flagSvg
            }
            Column {
                anchors.left: flagImage.right
                anchors.leftMargin: 10
                anchors.right: statusRow.left
                anchors.verticalCenter: parent.verticalCenter

                Text {
                    objectName: "country"
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: loadingModel.country
                    font.family: "Sans Serif"
                    font.pointSize: 12
                    color: "white"
                }
                Text {
                    objectName: "city"
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: loadingModel.city
                    font.pointSize: 10
                    color: "#6b6f72"
                }
            }
            Row {
                id: statusRow
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                Text {
                    objectName: "status"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Connecting"
                    color: "orange"
                    font.bold: true
                }
                Text {
                    objectName: "fastatus"
                    anchors.verticalCenter: parent.verticalCenter
                    font.family: "FontAwesome"
                    textFormat: Text.RichText
                    text: "&#xf111;"
                    color: "orange"
                    font.bold: true
                }
                Image {
                    objectName: "favorite"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 25
                    height: 25
                    sourceSize: Qt.size(25, 25)
                    source: loadingModel.favorite ? "qrc:images/activeHeart.svg"
                                                  : "qrc:images/inActiveHeart.svg"
                    MouseArea {
                        objectName: "favoriteMouseArea"
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            if (loadingModel.favorite) {
                                loadingModel.favorite = false
                                loadingModel.unsetServerAsFavorite()
                            } else {
                                loadingModel.favorite = true
                                loadingModel.setServerAsFavorite()
                            }
                        }
                    }
                }
            }
        }

        // Keeps its place when off, so the box above does not move.
        Rectangle {
            objectName: "timeoutWarningBar"
            width: parent.width
            // A long warning grows the bar rather than spilling over the box.
            height: loadingModel.timeoutWarning ? Math.max(27, warningText.implicitHeight + 4) : 27
            radius: 15
            color: loadingModel.timeoutWarning ? "red" : "transparent"

            Text {
                id: warningText
                objectName: "timeoutWarning"
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: loadingModel.timeoutWarningText
                color: "black"
                font.bold: true
                visible: loadingModel.timeoutWarning
            }
        }

        Rectangle {
            objectName: "dueDateBar"
            width: parent.width
            height: layoutNotifcationRowHeight
            color: "#FFA500"
            visible: qmlMainModel.nextDueDateWarningVisible

            Text {
                objectName: "dueDateText"
                anchors.centerIn: parent
                textFormat: Text.RichText
                text: qmlMainModel.nextDueDateWarningText
                color: "white"
                onLinkActivated: qmlMainModel.openLink(link)
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
        }

        Rectangle {
            objectName: "updateBar"
            width: parent.width
            height: layoutNotifcationRowHeight
            color: "#FFA500"
            visible: qmlMainModel.updateAvailable

            Text {
                objectName: "updateText"
                anchors.centerIn: parent
                textFormat: Text.RichText
                text: qmlMainModel.updateText
                color: "white"
                onLinkActivated: qmlMainModel.openLink(link)
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
        }
    }

    // Slides in from the top while the window shows this screen and the model asks for it.
    Rectangle {
        id: drawer
        objectName: "loadingDrawer"

        property bool opened: loadingModel.showLoadingDrawer && qmlMainModel.showScreen === 3
        // Ends above the round button, pulse included: the user must be able
        // to disconnect however many steps the list holds.
        property real maximumHeight: disconnectButtonArea.y - disconnectButtonArea.height * 0.03 - 6

        width: parent.width
        height: drawerContent.height + 10
        y: opened ? 0 : -height
        visible: y > -height
        color: "transparent"

        Behavior on y { NumberAnimation { duration: 200 } }

        Rectangle {
            anchors.fill: parent
            color: "#181b36"
            opacity: 0.9
        }
        // The drawer takes the presses that land on it.
        MouseArea { anchors.fill: parent }

        Column {
            id: drawerContent
            width: parent.width
            spacing: 1

            Item {
                width: parent.width
                height: 30

                Row {
                    id: closeRow
                    anchors.centerIn: parent
                    spacing: 8

                    Text {
                        objectName: "closeDrawerIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        font.family: "FontAwesome"
                        font.pointSize: 15
                        textFormat: Text.RichText
                        text: "&#xf077;"
                        color: activeFocus ? "skyblue" : "white"
                    }
                    Text {
                        objectName: "closeDrawerText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Close"
                        font.pointSize: 11
                        color: "white"
                    }
                }
                MouseArea {
                    objectName: "closeDrawerMouseArea"
                    anchors.fill: closeRow
                    anchors.margins: -10
                    cursorShape: Qt.PointingHandCursor
                    onClicked: loadingModel.showLoadingDrawer = false
                }
            }

            Row {
                x: 40
                spacing: 8
                visible: loadingModel.stealth
                Image { objectName: "stealthIcon"; width: 24; height: 24; source: "qrc:images/ic_stealth.png" }
                Text {
                    objectName: "stealthLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Stealth Connection"
                    color: colorLabels
                }
            }
            Row {
                x: 40
                spacing: 8
                visible: loadingModel.enableSSLInfo
                Image { objectName: "sslInfoIcon"; width: 24; height: 24; sourceSize: Qt.size(24, 24); source: "qrc:images/ssl_info.svg" }
                Text {
                    objectName: "sslInfoLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "SSL Connection"
                    color: colorLabels
                }
            }
            Row {
                x: 40
                spacing: 8
                visible: loadingModel.isObsTCP
                Image { objectName: "obsTCPIcon"; width: 24; height: 24; sourceSize: Qt.size(24, 24); source: "qrc:images/obfuscated_icon.svg" }
                Text {
                    objectName: "obsTCPLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "ObsTCP Connection"
                    color: colorLabels
                }
            }

            Item { width: 1; height: 10 }

            // Scrolls once the steps outgrow the drawer, the newest in sight.
            Flickable {
                id: stepList
                objectName: "stepList"
                width: parent.width
                height: Math.max(0, Math.min(steps.height,
                    drawer.maximumHeight - 10 - y - skipRow.height - 1))
                contentWidth: width
                contentHeight: steps.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                onContentHeightChanged: contentY = Math.max(0, contentHeight - height)
                onHeightChanged: contentY = Math.max(0, contentHeight - height)

                Column {
                    id: steps
                    width: parent.width
                    spacing: 1

                    Repeater {
                        objectName: "KelvoranProgressMessageGUI"
                        model: loadingModel.messageList

                        Rectangle {
                            objectName: "messageRect"
                            width: drawerContent.width
                            height: layoutShadowHeight
                            radius: 15
                            color: colorBoxShader

                            Text {
                                objectName: "messageLabel"
                                anchors.left: parent.left
                                anchors.leftMargin: 20
                                anchors.verticalCenter: parent.verticalCenter
                                textFormat: Text.PlainText
                                text: modelData.label
                                font.pointSize: 12
                                color: "white"
                            }
                            Text {
                                objectName: "fontAwesome"
                                anchors.right: parent.right
                                anchors.rightMargin: 20
                                anchors.verticalCenter: parent.verticalCenter
                                font.family: "FontAwesome"
                                font.pointSize: 12
                                textFormat: Text.RichText
                                text: modelData.icon
                                color: modelData.iconColor
                            }
                            MouseArea {
                                id: messageMouseArea
                                anchors.fill: parent
                                anchors.margins: -10
                                hoverEnabled: true
                                acceptedButtons: Qt.NoButton
                            }
                            ToolTip.visible: messageMouseArea.containsMouse && modelData.showToolTip
                            ToolTip.text: modelData.toolTip
                            ToolTip.delay: tooltipDelay
                            ToolTip.timeout: tooltipTimeout
                        }
                    }
                }
            }

            Item {
                id: skipRow
                width: parent.width
                height: skipButton.visible ? skipButton.height + 5 : 0

                Rectangle {
                    id: skipButton
                    objectName: "skip"
                    anchors.right: parent.right
                    anchors.rightMargin: 40
                    anchors.top: parent.top
                    width: 100
                    height: 40
                    radius: 15
                    color: skipMouseArea.pressed ? colorPressed : colorBoxShader
                    visible: loadingModel.skip
                    enabled: loadingModel.skip

                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 15
                            height: 15
                            source: "qrc:faicons/skip.png"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Continue"
                            font.pointSize: 12
                            font.bold: true
                            color: "white"
                        }
                    }
                    MouseArea {
                        id: skipMouseArea
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: loadingModel.onSkipClicked()
                    }
                }
            }
        }
    }
}
