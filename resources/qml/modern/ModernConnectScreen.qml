import QtQuick 2.7
import QtQuick.Window 2.0
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.3
import KelvoranCustom 1.0
import "qrc:/qml/modern"

// The connect screen of the modern theme: the round connect button, the
// chosen server site, and the tunnel type with its option rows in a drawer
// that slides in from the top.
Item {
    id: connectWidget
    objectName: "connectWidget"

    property var connectModel: qmlMainModel.connectModel
    property int layoutLeftMargin: 20
    property int layoutRightMargin: 20
    property int layoutRowHeight: 25
    property int layoutShadowHeight: 35
    property int layoutNotifcationRowHeight: 30
    property int layoutComboBoxWidth: 220
    property int layoutSectionSpacing: 20
    property int layoutSectionSpacingSmall: 5
    property string colorBoxShader: "#272c4a"
    property string backgroundColor: "#0c0e27"
    property string colorLabels: "#9ba1b0"
    property string hoverColor: "#03a1fc"
    property int tooltipDelay: 1500
    property int tooltipTimeout: 3000
    property int iconSizeWidth: 20
    property int iconSizeHeight: 20

    Accessible.role: Accessible.Window
    Accessible.name: "Main"
    focus: true
    KeyNavigation.tab: settings
    Component.onCompleted: {
        forceActiveFocus()
        if (connectModel.loginStatusHasError)
            statusDialog.open()
    }

    // What a combo shows for an entry: its text, its port, or the value itself.
    function entryText(value) {
        if (value === undefined || value === null)
            return ""
        if (typeof value === "object")
            return value.text !== undefined ? value.text : String(value.port)
        return String(value)
    }
    // Texts from the web services are shown without their pictures.
    function withoutImages(text) {
        return text.replace(/<img\b[^>]*>/gi, "")
    }
    function indexOfPortLabel(list, label) {
        for (var i = 0; i < list.length; ++i)
            if (list[i].text === label)
                return i
        return -1
    }

    Rectangle {
        anchors.fill: parent
        color: backgroundColor

        Image {
            anchors.fill: parent
            source: "qrc:images/background.svg"
            fillMode: Image.PreserveAspectFit
        }
    }

    // The round button, behind the other content: a press counts only
    // inside the circle and while a connection can start.
    Item {
        width: 200
        height: 200
        anchors.centerIn: parent

        Image {
            objectName: "connectButtonBackground"
            anchors.fill: parent
            sourceSize: Qt.size(200, 200)
            source: "qrc:images/connect_btn_background.svg"
            scale: connectMouseArea.containsMouse ? 1.06 : 1.0
            Behavior on scale { NumberAnimation { duration: 1500; easing.type: Easing.OutQuad } }
        }
        Image {
            id: connectButton
            objectName: "connectButton"
            width: 200
            height: 200
            sourceSize: Qt.size(200, 200)
            source: connectMouseArea.pressed ? "qrc:images/connect_pressed_btn.svg"
                                             : "qrc:images/connect_btn.svg"
            enabled: connectModel.connectEnable
        }
        MouseArea {
            id: connectMouseArea
            objectName: "connectMouseArea"
            anchors.fill: connectButton
            hoverEnabled: true

            function accepts(x, y) {
                var radius = connectButton.width / 2
                var dx = x - radius
                var dy = y - radius
                return connectModel.connectEnable && dx * dx + dy * dy < radius * radius
            }

            cursorShape: accepts(mouseX, mouseY) ? Qt.PointingHandCursor : Qt.ArrowCursor
            onPressed: mouse.accepted = accepts(mouse.x, mouse.y)
            onClicked: connectModel.on_connect_clicked()
        }
    }

    // Hidden under the open drawer: its rows are not to be read through it.
    Column {
        visible: !connectModel.showConnectDrawer
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right

        Item {
            width: parent.width
            height: 30

            Text {
                id: burgerButton
                objectName: "burgerButton"
                anchors.left: parent.left
                anchors.leftMargin: layoutLeftMargin
                anchors.verticalCenter: parent.verticalCenter
                font.family: "FontAwesome"
                font.pointSize: 15
                textFormat: Text.RichText
                text: "&#xf0c9;"
                color: activeFocus ? "skyblue" : "white"
                Keys.onReturnPressed: connectModel.showConnectDrawer = true
                Keys.onSpacePressed: connectModel.showConnectDrawer = true
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -10
                    cursorShape: Qt.PointingHandCursor
                    onClicked: connectModel.showConnectDrawer = true
                }
            }
            Text {
                id: settings
                objectName: "settings"
                anchors.right: parent.right
                anchors.rightMargin: layoutRightMargin
                anchors.verticalCenter: parent.verticalCenter
                font.family: "FontAwesome"
                font.pointSize: 15
                textFormat: Text.RichText
                text: "&#xf013;"
                color: activeFocus ? "skyblue" : "white"
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: "Settings"
                Accessible.description: "Warning: This Window does not support accessibility,\n"
                    + "please press enter or spacebar here to open settings and enable accessibility under General tab"
                Keys.onReturnPressed: connectModel.on_settings_linkActivated()
                Keys.onSpacePressed: connectModel.on_settings_linkActivated()
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -10
                    cursorShape: Qt.PointingHandCursor
                    onClicked: connectModel.on_settings_linkActivated()
                }
            }
        }

        Item {
            width: parent.width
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
            textFormat: Text.PlainText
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

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: layoutSectionSpacingSmall

        Rectangle {
            id: selectServerSite
            objectName: "selectServerSite"
            width: parent.width * 0.98
            height: 50
            radius: 20
            anchors.horizontalCenter: parent.horizontalCenter
            color: serverSiteMouseArea.pressed ? "#454775" : colorBoxShader
            enabled: connectModel.serverSiteEnable

            MouseArea {
                id: serverSiteMouseArea
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: connectModel.on_selectServerSite_clicked()
            }

            Item {
                anchors.fill: parent
                enabled: !connectModel.serverListEmpty

                Image {
                    id: flagImage
                    objectName: "flag"
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: 35
                    height: 35
                    sourceSize: Qt.size(35, 35)
                    source: connectModel.countryFlagSvg === "" ? "" : "qrc" + connectModel.countryFlagSvg
                }
                Column {
                    anchors.left: flagImage.right
                    anchors.leftMargin: 10
                    anchors.right: stateRow.left
                    anchors.verticalCenter: parent.verticalCenter

                    Text {
                        objectName: "country"
                        width: parent.width
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: connectModel.countryName
                        font.family: "Sans Serif"
                        font.pointSize: 12
                        color: "white"
                    }
                    Text {
                        objectName: "city"
                        width: parent.width
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: connectModel.cityName
                        font.family: "Sans Serif"
                        font.pointSize: 10
                        color: "#6b6f72"
                    }
                }
                Row {
                    id: stateRow
                    anchors.right: heart.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Text {
                        objectName: "status"
                        textFormat: Text.PlainText
                        text: "Disconnected"
                        font.bold: true
                        color: "#ff5c00"
                    }
                    Text {
                        objectName: "fastatus"
                        font.family: "FontAwesome"
                        textFormat: Text.RichText
                        text: "&#xf111;"
                        color: "#ff5c00"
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
                    source: connectModel.favorite ? "qrc:images/activeHeart.svg"
                                                  : "qrc:images/inActiveHeart.svg"
                    MouseArea {
                        objectName: "favoriteMouseArea"
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: connectModel.favorite = !connectModel.favorite
                    }
                }
            }
        }

        Text {
            objectName: "signUpLabel"
            width: parent.width
            topPadding: layoutSectionSpacingSmall
            bottomPadding: layoutSectionSpacingSmall
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.RichText
            text: withoutImages(qmlMainModel.newAccountLink)
            color: "white"
            onLinkActivated: qmlMainModel.openLink(link)
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }

        NoticeBars {
            width: parent.width
        }
    }

    // The option drawer: open while the model says so.
    Rectangle {
        id: drawer
        objectName: "connectDrawer"

        property bool opened: connectModel.showConnectDrawer
        // 0 closed, 1 open; only opening and closing slide, a new height does not.
        property real shown: opened ? 1 : 0

        width: parent.width
        height: drawerContent.height + 10
        y: -height * (1 - shown)
        visible: shown > 0
        color: "transparent"

        Behavior on shown { NumberAnimation { duration: 200 } }

        Rectangle {
            anchors.fill: parent
            color: "#181b36"
            opacity: 0.9
        }
        // Clicks on the drawer stay in it.
        MouseArea { anchors.fill: parent }

        Column {
            id: drawerContent
            width: parent.width
            spacing: 1

            Item {
                width: parent.width
                height: 30
                Text {
                    objectName: "burgerButtonMenu"
                    anchors.left: parent.left
                    anchors.leftMargin: layoutLeftMargin
                    anchors.verticalCenter: parent.verticalCenter
                    font.family: "FontAwesome"
                    font.pointSize: 15
                    textFormat: Text.RichText
                    text: "&#xf0c9;"
                    color: activeFocus ? "skyblue" : "white"
                    Keys.onReturnPressed: connectModel.showConnectDrawer = false
                    Keys.onSpacePressed: connectModel.showConnectDrawer = false
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -10
                        cursorShape: Qt.PointingHandCursor
                        onClicked: connectModel.showConnectDrawer = false
                    }
                }
            }

            Item { width: 1; height: 6 }

            OptionRow {
                label: "Tunnel Type"
                labelName: "tunnelTypeLabel"
                ModernOptionCombo {
                    id: tunnelTypeSelect
                    objectName: "tunnelTypeSelect"
                    anchors.right: parent.right
                    anchors.rightMargin: layoutRightMargin
                    anchors.verticalCenter: parent.verticalCenter
                    focusColor: qmlMainModel.kelvoranGreenColor
                    model: connectModel.tunnelTypeList
                    modelIndex: connectModel.setIndexTunnelType
                    emptyText: "TunnelType"
                    onEntryChanged: if (entry) connectModel.on_tunnelTypeSelect_currentIndexChanged(entry)
                    onActivated: {
                        connectModel.on_tunnelTypeSelect_currentIndexChanged(entryAt(index))
                        connectModel.on_tunnelTypeSelect_activated(entryAt(index))
                    }
                }
            }
            OptionRow {
                label: "Protocol"
                labelName: "protocolLabel_openVpn243"
                visible: connectModel.enableOpenVpnConfigWidget
                ModernOptionCombo {
                    objectName: "protocolSelect_openVpn243"
                    anchors.right: parent.right
                    anchors.rightMargin: layoutRightMargin
                    anchors.verticalCenter: parent.verticalCenter
                    model: connectModel.openVpnProtocolList
                    modelIndex: connectModel.setProtocolOpenVpnAt
                    onEntryChanged: if (entry) connectModel.on_protocolSelect_openVpn243_currentIndexChange(entry)
                    onActivated: {
                        connectModel.on_protocolSelect_openVpn243_currentIndexChange(entryAt(index))
                        connectModel.on_protocolSelect_openVpn243_activated()
                    }
                }
            }
            OptionRow {
                label: "Protocol"
                labelName: "openConnectProtocolLabel"
                visible: connectModel.enableOpenConnectConfigWidget
                ModernOptionCombo {
                    objectName: "openConnectProtocolSelect"
                    anchors.right: parent.right
                    anchors.rightMargin: layoutRightMargin
                    anchors.verticalCenter: parent.verticalCenter
                    model: connectModel.openConnectProtocolList
                    modelIndex: connectModel.setIndexOpenConnectAt
                    onEntryChanged: if (entry) connectModel.on_openConnectProtocolSelect_currentIndexChange(entry)
                    onActivated: {
                        connectModel.on_openConnectProtocolSelect_currentIndexChange(entryAt(index))
                        connectModel.on_openConnectProtocolSelect_activated(entryAt(index))
                    }
                }
            }
            OptionRow {
                label: "Port / Auth"
                labelName: "portLabel_openVpn243"
                visible: connectModel.enableOpenVpnConfigWidget
                ModernOptionCombo {
                    objectName: "portSelect_openVpn243"
                    anchors.right: parent.right
                    anchors.rightMargin: layoutRightMargin
                    anchors.verticalCenter: parent.verticalCenter
                    model: connectModel.openVpnPortList
                    modelIndex: indexOfPortLabel(connectModel.openVpnPortList, connectModel.setPortOpenVpnAt)
                    onEntryChanged: if (entry) connectModel.on_portSelect_openVpn243_currentIndexChanged(modelIndex, entry)
                    onActivated: {
                        connectModel.on_portSelect_openVpn243_currentIndexChanged(index, entryAt(index))
                        connectModel.on_portSelect_openVpn243_activated()
                    }
                }
            }
            OptionRow {
                label: "Cipher"
                labelName: "cipherLabel_openVpn243"
                visible: connectModel.enableOpenVpnConfigWidget
                ModernOptionCombo {
                    objectName: "cipherSelect_openVpn243"
                    anchors.right: parent.right
                    anchors.rightMargin: layoutRightMargin
                    anchors.verticalCenter: parent.verticalCenter
                    model: connectModel.cipherOpenVpnList
                    modelIndex: connectModel.cipherOpenVpnList.indexOf(connectModel.cipherTextOpenVpn)
                    onEntryChanged: if (entry !== null) connectModel.on_cipherSelect_openVpn243_currentIndexChanged(entry)
                    onActivated: {
                        connectModel.on_cipherSelect_openVpn243_currentIndexChanged(entryAt(index))
                        connectModel.on_cipherSelect_openVpn243_activated(entryAt(index))
                    }
                }
            }
            OptionRow {
                visible: connectModel.enableOpenVpnConfigWidget
                ModernOptionCheckBox {
                    objectName: "stunnelCheckbox_openVpn243"
                    text: "Enable SSL Tunnel"
                    enabled: connectModel.enableSTunnel
                    checked: connectModel.checkSTunnel
                    toolTip: checked ? "STunnel enabled" : "STunnel disabled"
                    onClicked: {
                        connectModel.checkSTunnel = checked
                        checked = Qt.binding(function() { return connectModel.checkSTunnel })
                    }
                }
            }
            OptionRow {
                visible: connectModel.enableOpenVpnConfigWidget
                ModernOptionCheckBox {
                    id: shadowsocksCheckbox
                    objectName: "shadowsocksCheckbox_openVpn243"
                    text: "Enable Stealth"
                    enabled: connectModel.enableShadowsocks
                    checked: connectModel.checkShadowsocks
                    toolTip: !enabled ? "ShadowSocks not available with this configuration"
                           : checked ? "ShadowSocks enabled" : "ShadowSocks disabled"
                    onClicked: {
                        connectModel.checkShadowsocks = checked
                        checked = Qt.binding(function() { return connectModel.checkShadowsocks })
                    }
                }
                Text {
                    objectName: "shadowSocksPortLabel"
                    anchors.right: shadowSocksPort.left
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    visible: connectModel.enableShadowsocks
                    opacity: shadowsocksCheckbox.checked ? 1.0 : 0.3
                    text: "Stealth Port"
                    font.pointSize: 11
                    color: "white"
                }
                ModernOptionCombo {
                    id: shadowSocksPort
                    objectName: "shadowSocksPort"
                    width: layoutComboBoxWidth / 3
                    anchors.right: parent.right
                    anchors.rightMargin: layoutRightMargin
                    anchors.verticalCenter: parent.verticalCenter
                    visible: connectModel.enableShadowsocks
                    enabled: shadowsocksCheckbox.checked && count > 1
                    model: connectModel.shadowSocksPorts
                    modelIndex: connectModel.shadowSocksIndex
                    onActivated: connectModel.on_shadowSocksPort_currentIndexChanged(index)
                }
            }
            OptionRow {
                visible: connectModel.enableOpenVpnConfigWidget
                ModernOptionCheckBox {
                    id: wsstunnelCheckbox
                    objectName: "wsstunnelCheckbox"
                    text: "Enable Wss Tunnel"
                    enabled: connectModel.enableWsstunnel
                    checked: connectModel.checkWsstunnel
                    toolTip: checked ? "WssTunnel enabled" : "WssTunnel disabled"
                    onClicked: {
                        connectModel.checkWsstunnel = checked
                        checked = Qt.binding(function() { return connectModel.checkWsstunnel })
                    }
                }
                Text {
                    objectName: "wsstunnelPortLabel"
                    anchors.right: wsstunnelPortSelect.left
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    visible: connectModel.enableWsstunnel
                    opacity: wsstunnelCheckbox.checked ? 1.0 : 0.3
                    text: "Port"
                    font.pointSize: 11
                    color: "white"
                }
                ModernOptionCombo {
                    id: wsstunnelPortSelect
                    objectName: "wsstunnelPortSelect"
                    width: layoutComboBoxWidth / 3
                    anchors.right: parent.right
                    anchors.rightMargin: layoutRightMargin
                    anchors.verticalCenter: parent.verticalCenter
                    visible: connectModel.enableWsstunnel
                    enabled: wsstunnelCheckbox.checked && count > 1
                    model: connectModel.wsstunnelPortList
                    modelIndex: connectModel.indexWsstunnelPort
                                        onActivated: {
                                            connectModel.setIndexWsstunnelPort(index)
                                            connectModel.on_wsstunnelPortSelect_activated()
                                        }
                }
            }
            OptionRow {
                label: "Port"
                labelName: "wireguardPortLabel"
                visible: connectModel.enableWireGuardConfigWidget
                ModernOptionCombo {
                    objectName: "wireguardPortSelect"
                    anchors.right: parent.right
                    anchors.rightMargin: layoutRightMargin
                    anchors.verticalCenter: parent.verticalCenter
                    model: connectModel.wireguardPortList
                    modelIndex: connectModel.indexWireGuardPort
                                        onActivated: {
                                            connectModel.setIndexWireGuardPort(index)
                                            connectModel.on_wireguardPortSelect_activated()
                                        }
                }
            }
            OptionRow {
                label: "Dedicated IP"
                labelName: "dedicatedIpLabel"
                labelSize: 11
                visible: connectModel.enableDedicatedIp
                Text {
                    objectName: "dedicatedIp"
                    anchors.right: parent.right
                    anchors.rightMargin: layoutRightMargin
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: connectModel.textDedicatedIp
                    font.pointSize: 11
                    color: "white"
                }
            }
            OptionRow {
                label: "Pinned IP"
                labelName: "remoteIpLabel"
                labelSize: 11
                visible: connectModel.enablePinServerIp
                PinnedIp {
                    anchors.right: parent.right
                    anchors.rightMargin: layoutRightMargin
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            OptionRow {
                ModernOptionCheckBox {
                    objectName: "autoConnectOnStartUp"
                    text: "Auto connect at Kelvoran launch"
                    squareIcons: false
                    checked: connectModel.enableAutoConnect
                    onClicked: {
                        connectModel.enableAutoConnect = checked
                        checked = Qt.binding(function() { return connectModel.enableAutoConnect })
                        connectModel.on_autoConnectOnStartUp_clicked()
                    }
                }
            }
            // Below every option row: one that comes or goes with a tick or
            // a port moves nothing a click may be aimed at.
            Item { width: 1; height: 6 }
            Row {
                x: 2 * layoutLeftMargin
                spacing: 8
                visible: connectModel.enableStealthIcon
                Image { objectName: "stealthIcon"; width: 24; height: 24; source: "qrc:images/ic_stealth.png" }
                Text { objectName: "stealthLabel"; anchors.verticalCenter: parent.verticalCenter; text: "Stealth Connection"; color: colorLabels }
            }
            Row {
                x: 2 * layoutLeftMargin
                spacing: 8
                visible: connectModel.enableSSLInfo
                Image { objectName: "sslInfoIcon"; width: 24; height: 24; sourceSize: Qt.size(24, 24); source: "qrc:images/ssl_info.svg" }
                Text { objectName: "sslInfoLabel"; anchors.verticalCenter: parent.verticalCenter; text: "SSL Connection"; color: colorLabels }
            }
            Row {
                x: 2 * layoutLeftMargin
                spacing: 8
                visible: connectModel.enableObsTCPInfo
                Image { objectName: "obsTCPIcon"; width: 24; height: 24; sourceSize: Qt.size(24, 24); source: "qrc:images/obfuscated_icon.svg" }
                Text { objectName: "obsTCPLabel"; anchors.verticalCenter: parent.verticalCenter; text: "ObsTCP Connection"; color: colorLabels }
            }
        }
    }

    ModernLoginStatusDialog {
        id: statusDialog
    }

    Connections {
        target: connectModel
        function onLoginStatusHasErrorChanged() {
            if (connectModel.loginStatusHasError)
                statusDialog.open()
        }
    }

    // An option row of the drawer: a label at the left, its control at the right.
    component OptionRow: Rectangle {
        property string label: ""
        property string labelName: ""
        property int labelSize: 12
        width: parent ? parent.width : 0
        height: 35
        radius: 15
        color: "#272c4a"
        Text {
            objectName: labelName
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            visible: label !== ""
            text: label
            font.pointSize: labelSize
            color: "white"
        }
    }



    // The pinned address, its "X" and the pin.
    component PinnedIp: Row {
        property var model: qmlMainModel.connectModel
        spacing: 8
        Text {
            objectName: "remoteIp"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: model.textRemoteIp
            font.pointSize: 11
            font.strikeout: model.lineThroughPinIp
            color: "white"
            MouseArea {
                id: remoteIpMouseArea
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
            }
            ToolTip.visible: remoteIpMouseArea.containsMouse
            ToolTip.text: model.checkPinServerIp
                          ? "Pinned IP is turned on.\nYour public IP address will be " + model.textRemoteIp + "."
                          : "Pinned IP is turned off.\nYour public IP address will be random."
            ToolTip.delay: 1500
            ToolTip.timeout: 3000
        }
        Text {
            objectName: "remoteIpForget"
            anchors.verticalCenter: parent.verticalCenter
            text: "X"
            font.pointSize: 11
            color: "white"
            MouseArea {
                id: forgetMouseArea
                anchors.fill: parent
                anchors.margins: -10
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: model.on_remoteIpForget_clicked()
            }
            ToolTip.visible: forgetMouseArea.containsMouse
            ToolTip.text: "Forget pinned IP address."
            ToolTip.delay: 1500
            ToolTip.timeout: 3000
        }
        Image {
            objectName: "pinServerIp"
            anchors.verticalCenter: parent.verticalCenter
            width: 15
            height: 15
            fillMode: Image.PreserveAspectFit
            source: model.checkPinServerIp ? "qrc:images/kelvoran-pushpin.png"
                                           : "qrc:images/kelvoran-pushpin-disabled.png"
            MouseArea {
                id: pinMouseArea
                anchors.fill: parent
                anchors.margins: -10
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                // The inverse of the flag as it is now, also when the model changed it itself.
                onClicked: {
                    model.checkPinServerIp = !model.checkPinServerIp
                    model.on_pinServerIp_clicked()
                }
            }
            ToolTip.visible: pinMouseArea.containsMouse
            ToolTip.text: model.checkPinServerIp ? "Disable pinned IP address." : "Enable pinned IP address."
            ToolTip.delay: 1500
            ToolTip.timeout: 3000
        }
    }

    // The announcement, due-date and update bars; their links go through the
    // main model.
    component NoticeBars: Column {
        NoticeBar {
            objectName: "advertisementBar"
            textName: "advertisementText"
            shown: qmlMainModel.advertisementVisible
            text: qmlMainModel.advertisementText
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
        NoticeBar {
            objectName: "dueDateBar"
            textName: "dueDateText"
            shown: qmlMainModel.nextDueDateWarningVisible
            text: qmlMainModel.nextDueDateWarningText
        }
        NoticeBar {
            objectName: "updateBar"
            textName: "updateText"
            shown: qmlMainModel.updateAvailable
            text: qmlMainModel.updateText
        }
    }
    component NoticeBar: Rectangle {
        property bool shown: false
        property string text: ""
        property string textName: ""
        width: parent ? parent.width : 0
        height: Math.max(30, barText.implicitHeight + 6)
        color: "#FFA500"
        visible: shown
        Text {
            id: barText
            objectName: textName
            anchors.centerIn: parent
            width: parent.width - 40
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.RichText
            // Texts from the web services are shown without their pictures.
            text: parent.text.replace(/<img\b[^>]*>/gi, "")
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
