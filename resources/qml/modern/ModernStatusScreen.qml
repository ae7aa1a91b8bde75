import QtQuick 2.7
import QtQuick.Window 2.0
import QtQuick.Controls 2.0
import QtQuick.Layouts 1.3
import KelvoranCustom 1.0

// The status screen of the modern theme: the running connection's server,
// state and public address, its details in a drawer, the traffic and the
// round disconnect button.
Item {
    id: statusWidget
    objectName: "statusWidget"

    property var statusModel: qmlMainModel.statusModel
    property int layoutLeftMargin: 20
    property int layoutRightMargin: 20
    property int layoutRowHeight: 25
    property int layoutShadowHeight: 35
    property int layoutNotifcationRowHeight: 30
    property int layoutSectionSpacing: 20
    property int layoutSectionSpacingSmall: 5
    property string colorBoxShader: "#272c4a"
    property string backgroundColor: "#0c0e27"
    property string colorLabels: "#9ba1b0"
    property string colorAdditionalInfo: "#6b6f72"
    property int tooltipDelay: 1000
    property int tooltipTimeout: 3000
    property int iconSizeWidth: 20
    property int iconSizeHeight: 20
    property int pinnedIconWidth: 20

    visible: qmlMainModel.showScreen === 5

    Rectangle {
        objectName: "disconnect"
        anchors.fill: parent
        color: backgroundColor

        Image {
            anchors.fill: parent
            source: "qrc:images/background.svg"
            fillMode: Image.PreserveAspectFit
        }
    }

    // The round button: a press counts only inside the circle.
    Item {
        width: 200
        height: 200
        anchors.centerIn: parent

        Image {
            id: ring
            objectName: "disconnectRing"
            anchors.fill: parent
            sourceSize: Qt.size(200, 200)
            source: "qrc:images/disconnect_btn_background.svg"

            // Pulses while connecting and the screen is shown (a hidden
            // screen that moves keeps the window drawing); a cycle under way
            // ends at rest.
            SequentialAnimation on scale {
                objectName: "pulse"
                loops: Animation.Infinite
                alwaysRunToEnd: true
                running: ring.visible && statusModel.statusText !== "CONNECTED"
                NumberAnimation { from: 1.0; to: 1.06; duration: 1500; easing.type: Easing.OutQuad }
                NumberAnimation { from: 1.06; to: 1.0; duration: 1500; easing.type: Easing.OutQuad }
            }
        }

        Image {
            id: disconnectButton
            objectName: "disconnectButton"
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
            onClicked: statusModel.emitStopOpenVpn()
        }
    }

    // Hidden under the open drawer: its rows are not to be read through it.
    Column {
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
                    anchors.verticalCenter: parent.verticalCenter
                    font.family: "FontAwesome"
                    textFormat: Text.RichText
                    text: "&#xf078;"
                    color: "white"
                }
                Text {
                    objectName: "showMoreText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Connection Details"
                    font.pointSize: 11
                    color: "white"
                }
            }
            MouseArea {
                objectName: "showMoreMouseArea"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: statusModel.showStatusDrawer = true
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
            color: "#6b6f72"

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

    Column {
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
                source: statusModel.flagSvg === "" ? "qrc:images/empty_img.png"
                                                   : "qrc" + statusModel.flagSvg
            }
            Column {
                anchors.left: flagImage.right
                anchors.leftMargin: 10
                anchors.right: stateColumn.left
                anchors.verticalCenter: parent.verticalCenter

                Text {
                    objectName: "country"
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: statusModel.country
                    font.pointSize: 12
                    color: "white"
                }
                Text {
                    objectName: "city"
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: statusModel.city
                    font.pointSize: 10
                    color: colorAdditionalInfo
                }
            }
            Column {
                id: stateColumn
                anchors.right: heart.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter

                Row {
                    anchors.right: parent.right
                    spacing: 6
                    Text {
                        objectName: "status"
                        textFormat: Text.PlainText
                        text: statusModel.statusText
                        color: statusModel.statusColor
                        font.bold: true
                    }
                    Text {
                        objectName: "fastatus"
                        font.family: "FontAwesome"
                        textFormat: Text.RichText
                        text: "&#xf111;"
                        color: statusModel.statusIconColor
                    }
                }
                Row {
                    anchors.right: parent.right
                    spacing: 6
                    Text {
                        objectName: "publicIp"
                        width: 100
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignRight
                        textFormat: Text.RichText
                        text: "<font color=\"white\">" + statusModel.publicIp + "</font>"
                        onLinkActivated: qmlMainModel.openLink(link)
                        MouseArea {
                            id: publicIpMouseArea
                            anchors.fill: parent
                            hoverEnabled: true
                            acceptedButtons: Qt.NoButton
                            cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
                        }
                        ToolTip.visible: publicIpMouseArea.containsMouse && statusModel.toolTipPublicIp !== ""
                        ToolTip.text: statusModel.toolTipPublicIp
                        ToolTip.delay: tooltipDelay
                        ToolTip.timeout: tooltipTimeout
                    }
                    Image {
                        objectName: "refreshPublicIp"
                        width: 16
                        height: 16
                        source: "qrc:faicons/refresh-page-option-gray.png"
                        focus: true
                        opacity: activeFocus ? 0.5 : 1.0
                        Keys.onReturnPressed: statusModel.emitRefreshPublicIp()
                        Keys.onSpacePressed: statusModel.emitRefreshPublicIp()
                        MouseArea {
                            id: refreshMouseArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: statusModel.emitRefreshPublicIp()
                        }
                        ToolTip.visible: refreshMouseArea.containsMouse
                        ToolTip.text: "Detect Public IP again"
                        ToolTip.delay: tooltipDelay
                        ToolTip.timeout: tooltipTimeout
                    }
                }
            }
            Image {
                id: heart
                objectName: "favorite"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 25
                height: 25
                sourceSize: Qt.size(25, 25)
                source: statusModel.favorite ? "qrc:images/activeHeart.svg"
                                             : "qrc:images/inActiveHeart.svg"
                MouseArea {
                    objectName: "favoriteMouseArea"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        if (statusModel.favorite) {
                            statusModel.favorite = false
                            statusModel.unsetServerAsFavorite()
                        } else {
                            statusModel.favorite = true
                            statusModel.setServerAsFavorite()
                        }
                    }
                }
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            bottomPadding: 10
            Text { objectName: "fasent"; font.family: "FontAwesome"; textFormat: Text.RichText; text: "&#xf062;"; color: "#677885" }
            Text { objectName: "sent"; textFormat: Text.PlainText; text: statusModel.sentByte; color: colorAdditionalInfo }
            Item { width: 10; height: 1 }
            Text { objectName: "fareceived"; font.family: "FontAwesome"; textFormat: Text.RichText; text: "&#xf063;"; color: "#677885" }
            Text { objectName: "received"; textFormat: Text.PlainText; text: statusModel.receivedByte; color: colorAdditionalInfo }
        }

        Rectangle {
            objectName: "advertisementBar"
            width: parent.width
            height: Math.max(layoutNotifcationRowHeight, advertisementText.implicitHeight + 6)
            color: "#FFA500"
            visible: qmlMainModel.advertisementVisible

            Text {
                id: advertisementText
                objectName: "advertisementText"
                anchors.centerIn: parent
                width: parent.width - 40
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.RichText
                text: qmlMainModel.advertisementText
                color: "white"
                onLinkActivated: qmlMainModel.openLink(link)
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
            Rectangle {
                objectName: "hideAdvertisement"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 2
                width: 15
                height: 15
                radius: 7
                color: "#FFA500"
                border.color: "white"
                border.width: 1
                Text {
                    anchors.centerIn: parent
                    text: "X"
                    font.pixelSize: 9
                    color: "white"
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: qmlMainModel.hideAdvertisement()
                }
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

    Rectangle {
        id: drawer
        objectName: "statusDrawer"

        property bool opened: statusModel.showStatusDrawer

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
                        objectName: "closeDrawerStatusScreen"
                        anchors.verticalCenter: parent.verticalCenter
                        font.family: "FontAwesome"
                        font.pointSize: 15
                        textFormat: Text.RichText
                        text: "&#xf077;"
                        color: "white"
                    }
                    Text {
                        objectName: "closeDrawerStatusScreenText"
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
                    onClicked: statusModel.showStatusDrawer = false
                }
            }

            Row {
                x: 40
                spacing: 8
                visible: statusModel.stealthIcon
                Image { objectName: "stealthIcon"; width: 24; height: 24; source: "qrc:images/ic_stealth.png" }
                Text { objectName: "stealthLabel"; anchors.verticalCenter: parent.verticalCenter; text: "Stealth Connection"; color: colorLabels }
            }
            Row {
                x: 40
                spacing: 8
                visible: statusModel.isSSLConnection
                Image { objectName: "sslInfoIcon"; width: 24; height: 24; sourceSize: Qt.size(24, 24); source: "qrc:images/ssl_info.svg" }
                Text { objectName: "sslInfoLabel"; anchors.verticalCenter: parent.verticalCenter; text: "SSL Connection"; color: colorLabels }
            }
            Row {
                x: 40
                spacing: 8
                visible: statusModel.isObsTCP
                Image { objectName: "obsTCPIcon"; width: 24; height: 24; sourceSize: Qt.size(24, 24); source: "qrc:images/obfuscated_icon.svg" }
                Text { objectName: "obsTCPLabel"; anchors.verticalCenter: parent.verticalCenter; text: "ObsTCP Connection"; color: colorLabels }
            }
            Rectangle {
                objectName: "tunnelTypeRow"
                width: parent.width
                height: layoutShadowHeight
                radius: 15
                color: colorBoxShader

                Text {
                    id: tunnelTypeNameLabel
                    objectName: "tunnelTypeNameLabel"
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: "Tunnel Type"
                    color: "white"
                    font.pointSize: 12
                }
                Text {
                    id: tunnelTypeName
                    objectName: "tunnelTypeName"
                    anchors.right: pinSpace_tunnelTypeName.left
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: statusModel.tunnelTypeName
                    color: "white"
                    font.pointSize: 12
                }
                Item {
                    id: pinSpace_tunnelTypeName
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: pinnedIconWidth
                    height: 15
                }
            }
            Rectangle {
                objectName: "connectedForRow"
                width: parent.width
                height: layoutShadowHeight
                radius: 15
                color: colorBoxShader

                Text {
                    id: connectedForLabel
                    objectName: "connectedForLabel"
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: "Conn. Time"
                    color: "white"
                    font.pointSize: 12
                }
                Text {
                    id: connectedFor
                    objectName: "connectedFor"
                    anchors.right: pinSpace_connectedFor.left
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: statusModel.connectedFor
                    color: "white"
                    font.pointSize: 12
                }
                Item {
                    id: pinSpace_connectedFor
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: pinnedIconWidth
                    height: 15
                }
            }
            Rectangle {
                objectName: "protocolRow"
                width: parent.width
                height: layoutShadowHeight
                radius: 15
                color: colorBoxShader

                Text {
                    id: protocolLabel
                    objectName: "protocolLabel"
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: "Protocol"
                    color: "white"
                    font.pointSize: 12
                }
                Text {
                    id: protocol
                    objectName: "protocol"
                    anchors.right: pinSpace_protocol.left
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: statusModel.protocol
                    color: "white"
                    font.pointSize: 12
                }
                Item {
                    id: pinSpace_protocol
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: pinnedIconWidth
                    height: 15
                }
            }
            Rectangle {
                objectName: "cipherRow"
                width: parent.width
                height: layoutShadowHeight
                radius: 15
                color: colorBoxShader

                Text {
                    id: cipherLabel
                    objectName: "cipherLabel"
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: "Cipher"
                    color: "white"
                    font.pointSize: 12
                }
                Text {
                    id: cipher
                    objectName: "cipher"
                    anchors.right: pinSpace_cipher.left
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: statusModel.cipher
                    color: "white"
                    font.pointSize: 12
                }
                Item {
                    id: pinSpace_cipher
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: pinnedIconWidth
                    height: 15
                }
            }
            Rectangle {
                objectName: "hmacWidget"
                width: parent.width
                height: layoutShadowHeight
                radius: 15
                color: colorBoxShader
                visible: statusModel.enableHmacWidget

                Text {
                    id: hmacLabel
                    objectName: "hmacLabel"
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: "HMAC"
                    color: "white"
                    font.pointSize: 12
                }
                Text {
                    id: hmac
                    objectName: "hmac"
                    anchors.right: pinSpace_hmac.left
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: statusModel.textHmac
                    color: "white"
                    font.pointSize: 12
                }
                Item {
                    id: pinSpace_hmac
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: pinnedIconWidth
                    height: 15
                }
            }
            Rectangle {
                objectName: "pfsRow"
                width: parent.width
                height: layoutShadowHeight
                radius: 15
                color: colorBoxShader

                Text {
                    id: pfsLabel
                    objectName: "pfsLabel"
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: statusModel.pfsAndTlsLabelText
                    color: "white"
                    font.pointSize: 12
                }
                Text {
                    id: pfsAndTlsVersion
                    objectName: "pfsAndTlsVersion"
                    anchors.right: pinSpace_pfsAndTlsVersion.left
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: statusModel.pfsAndTlsVersionText
                    color: "white"
                    font.pointSize: 12
                    MouseArea {
                        id: pfsMouseArea
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.NoButton
                    }
                    ToolTip.visible: pfsMouseArea.containsMouse && statusModel.pfsAndTlsVersionToolTip !== ""
                    ToolTip.text: statusModel.pfsAndTlsVersionToolTip
                    ToolTip.delay: tooltipDelay
                    ToolTip.timeout: tooltipTimeout
                }
                Item {
                    id: pinSpace_pfsAndTlsVersion
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: pinnedIconWidth
                    height: 15
                }
            }
            Rectangle {
                objectName: "localIpRow"
                width: parent.width
                height: layoutShadowHeight
                radius: 15
                color: colorBoxShader

                Text {
                    id: localIpLabel
                    objectName: "localIpLabel"
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: "Local IP"
                    color: "white"
                    font.pointSize: 12
                }
                Text {
                    id: localIp
                    objectName: "localIp"
                    anchors.right: pinSpace_localIp.left
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: statusModel.localIp
                    color: "white"
                    font.pointSize: 12
                }
                Item {
                    id: pinSpace_localIp
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: pinnedIconWidth
                    height: 15
                }
            }
            Rectangle {
                objectName: "remoteIpRow"
                width: parent.width
                height: layoutShadowHeight
                radius: 15
                color: colorBoxShader

                Text {
                    id: remoteIpLabel
                    objectName: "remoteIpLabel"
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: statusModel.remoteIpLabel
                    color: "white"
                    font.pointSize: 12
                    MouseArea {
                        id: remoteIpLabelMouseArea
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.NoButton
                    }
                    ToolTip.visible: remoteIpLabelMouseArea.containsMouse && statusModel.toolTipRemoteIpLabel !== ""
                    ToolTip.text: statusModel.toolTipRemoteIpLabel
                    ToolTip.delay: tooltipDelay
                    ToolTip.timeout: tooltipTimeout
                }
                Text {
                    id: remoteIp
                    objectName: "remoteIp"
                    anchors.right: pinSpace_remoteIp.left
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: statusModel.remoteIpText
                    color: "white"
                    font.pointSize: 12
                    MouseArea {
                        id: remoteIpMouseArea
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.NoButton
                    }
                    ToolTip.visible: remoteIpMouseArea.containsMouse && statusModel.toolTipRemoteIp !== ""
                    ToolTip.text: statusModel.toolTipRemoteIp
                    ToolTip.delay: tooltipDelay
                    ToolTip.timeout: tooltipTimeout
                }
                Item {
                    id: pinSpace_remoteIp
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: pinImage.visible ? pinnedIconWidth : 40
                    height: 15

                    Image {
                        id: pinImage
                        objectName: "pin"
                        anchors.centerIn: parent
                        width: 20
                        height: 15
                        source: statusModel.checkedPin ? "qrc:/images/kelvoran-pushpin.png"
                                                       : "qrc:/images/kelvoran-pushpin-disabled.png"
                        visible: statusModel.showPinServer && statusModel.enablePinServerIp

                        // Part of the picture: a pin that is not shown takes no clicks.
                        MouseArea {
                            id: pinMouseArea
                            objectName: "pinServerIP"
                            anchors.fill: parent
                            anchors.margins: -10
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            visible: statusModel.enablePinServerIp
                            onClicked: statusModel.on_pinServerIP_clicked()
                        }
                        ToolTip.visible: pinMouseArea.containsMouse
                        ToolTip.text: statusModel.toolTipPinServerIp
                        ToolTip.delay: tooltipDelay
                        ToolTip.timeout: tooltipTimeout
                    }
                }
            }
            Rectangle {
                objectName: "dnsInfoRow"
                width: parent.width
                height: layoutShadowHeight
                radius: 15
                color: colorBoxShader

                Text {
                    id: dnsInfoLabel
                    objectName: "dnsInfoLabel"
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: "DNS"
                    color: "white"
                    font.pointSize: 12
                }
                Text {
                    id: dnsName
                    objectName: "dnsName"
                    anchors.right: pinSpace_dnsName.left
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: statusModel.dnsName
                    color: "white"
                    font.pointSize: 12
                }
                Item {
                    id: pinSpace_dnsName
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: pinnedIconWidth
                    height: 15
                }
            }
        }
    }
}
