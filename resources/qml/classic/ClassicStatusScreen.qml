import QtQuick 2.7
import QtQuick.Window 2.0
import QtQuick.Controls 2.0
import QtQuick.Layouts 1.3
import KelvoranCustom 1.0

// The status screen of the classic theme: the server, state and public
// address, the connection's details on the screen itself, the traffic and
// the Disconnect button. Tab runs: state, refresh, pin, Disconnect.
Rectangle {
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
    property string colorBoxShader: "#0AFFFFFF"
    property string backgroundColor: "#22262f"
    property string colorAdditionalInfo: "#6b6f72"
    property string colorRectangle: "#15181D"
    property string colorPressedRectangle: "#49505c"
    property int tooltipDelay: 1000
    property int tooltipTimeout: 3000
    property int iconSizeWidth: 20
    property int iconSizeHeight: 20
    property int pinnedIconWidth: 20

    visible: qmlMainModel.showScreen === 5
    color: backgroundColor

    onVisibleChanged: {
        if (visible && qmlMainModel.isAccessibility)
            statusText.forceActiveFocus()
    }

    Column {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right

        Item {
            width: parent.width
            height: 75

            Image {
                objectName: "logo"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 20
                width: 217
                height: 55
                source: "qrc:images/kelvoranlogo_20170502.png"
                visible: !qmlMainModel.showCustomLogo
            }
            QmlImageCustom {
                objectName: "customLogo"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 20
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

        Item {
            id: serverRow
            objectName: "serverRow"
            width: parent.width
            height: 50

            Image {
                id: flagImage
                objectName: "flag"
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                height: 35
                width: 35
                fillMode: Image.PreserveAspectFit
                source: statusModel.flag === "" ? "qrc:images/kelvoranlogo_20170502.png"
                                                : "qrc" + statusModel.flag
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
                    font.family: "Sans Serif"
                    color: "white"
                }
                Text {
                    objectName: "city"
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: statusModel.city
                    font.family: "Sans Serif"
                    color: colorAdditionalInfo
                }
            }
            Column {
                id: stateColumn
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter

                Row {
                    anchors.right: parent.right
                    spacing: 6
                    Text {
                        id: statusText
                        objectName: "status"
                        textFormat: Text.PlainText
                        text: statusModel.statusText
                        color: statusModel.statusColor
                        font.bold: true
                        activeFocusOnTab: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Current Status is " + statusModel.statusText
                        Accessible.description: "Status of VPN"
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
                        width: serverRow.width * 0.3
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
                        focus: qmlMainModel.isAccessibility
                        activeFocusOnTab: true
                        opacity: activeFocus ? 0.5 : 1.0
                        Accessible.role: Accessible.Button
                        Accessible.name: "Refresh Public IP"
                        Accessible.description: "Refresh Public IP"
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
        }
    }

    // The details between the server row and the bottom row; they scroll
    // when the window is too short for them, and never run under the
    // traffic counters or the Disconnect button.
    Flickable {
        objectName: "detailRows"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bottomRow.top
        anchors.bottomMargin: 5
        contentHeight: details.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: details
            width: parent.width

            Item {
                width: 1
                height: 20
                visible: !statusModel.stealthIcon && !statusModel.isObsTCP && !statusModel.isSSLConnection
            }
            Row {
                x: 40
                spacing: 8
                visible: statusModel.stealthIcon
                Image { objectName: "stealthIcon"; width: 24; height: 24; source: "qrc:images/ic_stealth.png" }
                Text { objectName: "stealthLabel"; anchors.verticalCenter: parent.verticalCenter; text: "Stealth Connection"; color: "#6b6f72" }
            }
            Row {
                x: 40
                spacing: 8
                visible: statusModel.isSSLConnection
                Image { objectName: "sslInfoIcon"; width: 24; height: 24; sourceSize: Qt.size(24, 24); source: "qrc:images/ssl_info.svg" }
                Text { objectName: "sslInfoLabel"; anchors.verticalCenter: parent.verticalCenter; text: "SSL Connection"; color: "#575A61" }
            }
            Row {
                x: 40
                spacing: 8
                visible: statusModel.isObsTCP
                Image { objectName: "obsTCPIcon"; width: 24; height: 24; sourceSize: Qt.size(24, 24); source: "qrc:images/obfuscated_icon.svg" }
                Text { objectName: "obsTCPLabel"; anchors.verticalCenter: parent.verticalCenter; text: "ObsTCP Connection"; color: "#575A61" }
            }
            Rectangle {
                objectName: "tunnelTypeRow"
                width: parent.width
                height: layoutShadowHeight
                radius: 0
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
                radius: 0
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
                radius: 0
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
                radius: 0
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
                radius: 0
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
                radius: 0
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
                radius: 0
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
                radius: 0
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
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: statusModel.remoteIpText
                        Accessible.description: "Pin Server IP"
                        Keys.onReturnPressed: statusModel.on_pinServerIP_clicked()
                        Keys.onSpacePressed: statusModel.on_pinServerIP_clicked()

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
                radius: 0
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
            Rectangle {
                objectName: "favoriteRow"
                width: parent.width
                height: layoutShadowHeight
                color: colorBoxShader

                Text {
                    objectName: "favoriteLabel"
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Favorite"
                    color: "white"
                }
                Image {
                    objectName: "favorite"
                    anchors.left: parent.horizontalCenter
                    anchors.leftMargin: 16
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
        }
    }

    Item {
        id: bottomRow
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bars.top
        anchors.bottomMargin: 5
        height: disconnectButton.height

        Column {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            Row {
                spacing: 6
                Text { objectName: "fasent"; font.family: "FontAwesome"; textFormat: Text.RichText; text: "&#xf062;"; color: "#677885" }
                Text { objectName: "sent"; textFormat: Text.PlainText; text: statusModel.sentByte; color: colorAdditionalInfo }
            }
            Row {
                spacing: 6
                Text { objectName: "fareceived"; font.family: "FontAwesome"; textFormat: Text.RichText; text: "&#xf063;"; color: "#677885" }
                Text { objectName: "received"; textFormat: Text.PlainText; text: statusModel.receivedByte; color: colorAdditionalInfo }
            }
        }

        Rectangle {
            id: disconnectButton
            objectName: "disconnectButton"
            anchors.right: parent.right
            anchors.rightMargin: 40
            width: disconnectContent.width * 1.3
            height: disconnectContent.height * 1.5
            radius: 8
            color: disconnectMouseArea.pressed ? colorPressedRectangle
                 : activeFocus ? "#6e7275" : colorRectangle
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "Disconnect"
            Accessible.description: "Disconnect VPN"
            Keys.onReturnPressed: statusModel.emitStopOpenVpn()
            Keys.onSpacePressed: statusModel.emitStopOpenVpn()

            Row {
                id: disconnectContent
                anchors.centerIn: parent
                spacing: 6
                Image { anchors.verticalCenter: parent.verticalCenter; width: 15; height: 15; source: "qrc:faicons/remove-symbol-red.png" }
                Text {
                    objectName: "disconnect"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Disconnect"
                    font.bold: true
                    font.pointSize: Qt.platform.os === "osx" ? 14 : 12
                    color: "white"
                }
            }
            MouseArea {
                id: disconnectMouseArea
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    statusText.forceActiveFocus()
                    statusModel.emitStopOpenVpn()
                }
            }
        }
    }

    Column {
        id: bars
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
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
}
