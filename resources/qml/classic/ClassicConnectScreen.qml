import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import KelvoranCustom 1.0
import "qrc:/qml/classic"

// The connect screen of the classic theme, the one used with accessibility
// on: the chosen server site, the tunnel type with its option rows on the
// screen itself, and the Connect button. Tab runs from the auto-connect box
// to "More Settings ..." and on to Connect.
Rectangle {
    id: connectWidget
    objectName: "connectWidget"

    property var connectModel: qmlMainModel.connectModel
    property int layoutLeftMargin: 20
    property int layoutRightMargin: 20
    property int layoutRowHeight: 25
    property int layoutShadowHeight: 35
    property int layoutNotifcationRowHeight: 30
    property int layoutComboBoxWidth: 200
    property int layoutSectionSpacing: 20
    property int layoutSectionSpacingSmall: 5
    property string colorBoxShader: "#0AFFFFFF"
    property string backgroundColor: "#22262f"
    property string colorRectangle: "#15181D"
    property string colorPressedRectangle: "#49505c"
    property int tooltipDelay: 1500
    property int tooltipTimeout: 3000
    property int iconSizeWidth: 20
    property int iconSizeHeight: 20

    color: backgroundColor

    onVisibleChanged: {
        if (visible && qmlMainModel.isAccessibility)
            statusText.forceActiveFocus()
    }
    Component.onCompleted: {
        if (visible && qmlMainModel.isAccessibility)
            statusText.forceActiveFocus()
        if (connectModel.loginStatusHasError)
            statusDialog.open()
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

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Image {
            objectName: "logo"
            Layout.topMargin: 20
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 217
            Layout.preferredHeight: 55
            source: "qrc:images/kelvoranlogo_20170502.png"
            visible: !qmlMainModel.showCustomLogo
        }
        QmlImageCustom {
            objectName: "customLogo"
            Layout.topMargin: 20
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 217
            Layout.preferredHeight: 55
            image: qmlMainModel.customLogo
            visible: qmlMainModel.showCustomLogo
        }
        Text {
            objectName: "version"
            Layout.alignment: Qt.AlignHCenter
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

        // The server row.
        Item {
            Layout.fillWidth: true
            Layout.topMargin: layoutSectionSpacingSmall
            Layout.preferredHeight: Math.max(serverNames.height, stateColumn.height) + 10
            enabled: connectModel.serverSiteEnable

            Row {
                id: serverNames
                anchors.left: parent.left
                anchors.leftMargin: layoutLeftMargin
                anchors.right: stateColumn.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Image {
                    objectName: "flag"
                    anchors.verticalCenter: parent.verticalCenter
                    source: connectModel.countryFlag === "" ? "" : "qrc" + connectModel.countryFlag
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "country"
                        textFormat: Text.PlainText
                        text: connectModel.countryName
                        font.family: "Sans Serif"
                        font.pointSize: 12
                        color: "white"
                    }
                    Text {
                        objectName: "city"
                        textFormat: Text.PlainText
                        text: connectModel.cityName
                        font.family: "Sans Serif"
                        font.pointSize: 10
                        color: "#6b6f72"
                    }
                }
            }
            MouseArea {
                anchors.fill: serverNames
                cursorShape: Qt.PointingHandCursor
                onClicked: connectModel.on_selectServerSite_clicked()
            }

            Column {
                id: stateColumn
                anchors.right: parent.right
                anchors.rightMargin: layoutRightMargin
                anchors.verticalCenter: parent.verticalCenter
                spacing: 5
                Row {
                    anchors.right: parent.right
                    spacing: 6
                    Text {
                        id: statusText
                        objectName: "status"
                        textFormat: Text.PlainText
                        text: "Disconnected"
                        font.bold: true
                        color: "#6e7275"
                        Accessible.name: "Disconnected, now on main screen"
                        Accessible.description: "Disconnected"
                        KeyNavigation.tab: selectServerSite
                    }
                    Text {
                        objectName: "fastatus"
                        font.family: "FontAwesome"
                        textFormat: Text.RichText
                        text: "&#xf111;"
                        color: "#6e7275"
                    }
                }
                Button {
                    id: selectServerSite
                    objectName: "selectServerSite"
                    height: 20
                    text: "Select Server..."
                    Accessible.role: Accessible.Button
                    Accessible.name: "Select Server"
                    Accessible.description: "Select Server"
                    background: Rectangle {
                        implicitWidth: 100
                        implicitHeight: 25
                        radius: 4
                        border.width: selectServerSite.activeFocus ? 2 : 1
                        border.color: selectServerSite.activeFocus ? selectServerSite.palette.highlight : "#6e7275"
                        color: selectServerSite.pressed ? "#d0d0d0" : "white"
                    }
                    onClicked: connectModel.on_selectServerSite_clicked()
                    Keys.onReturnPressed: connectModel.on_selectServerSite_clicked()
                    KeyNavigation.tab: tunnelTypeSelect
                }
            }
        }

        // The option rows; they scroll when the window is too short for them.
        Flickable {
            id: optionRowsArea
            objectName: "optionRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 0
            Layout.topMargin: layoutSectionSpacingSmall
            contentHeight: optionRows.height
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: optionRows
                width: optionRowsArea.width
                spacing: 1

                OptionRow {
                    label: "Tunnel Type"
                    labelName: "tunnelTypeLabel"
                    ClassicOptionCombo {
                        id: tunnelTypeSelect
                        objectName: "tunnelTypeSelect"
                        anchors.right: parent.right
                        anchors.rightMargin: layoutRightMargin
                        anchors.verticalCenter: parent.verticalCenter
                        model: connectModel.tunnelTypeList
                        modelIndex: connectModel.setIndexTunnelType
                        emptyText: "TunnelType"
                        Accessible.name: entryAt(currentIndex) !== null ? "TunnelType " + displayText : "TunnelType"
                        Accessible.description: "Select Tunnel Type"
                        popupDescription: "tunnel Type Selection"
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
                    ClassicOptionCombo {
                        objectName: "protocolSelect_openVpn243"
                        anchors.right: parent.right
                        anchors.rightMargin: layoutRightMargin
                        anchors.verticalCenter: parent.verticalCenter
                        model: connectModel.openVpnProtocolList
                        modelIndex: connectModel.setProtocolOpenVpnAt
                        Accessible.name: entryAt(currentIndex) !== null ? "Protocol Type " + displayText : "ProtocolType"
                        Accessible.description: "Select Protocol Type"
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
                    ClassicOptionCombo {
                        objectName: "openConnectProtocolSelect"
                        anchors.right: parent.right
                        anchors.rightMargin: layoutRightMargin
                        anchors.verticalCenter: parent.verticalCenter
                        model: connectModel.openConnectProtocolList
                        modelIndex: connectModel.setIndexOpenConnectAt
                        Accessible.name: entryAt(currentIndex) !== null ? "Protocol Type " + displayText : "Protocol Type"
                        Accessible.description: "Select Protocol Type"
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
                    ClassicOptionCombo {
                        objectName: "portSelect_openVpn243"
                        anchors.right: parent.right
                        anchors.rightMargin: layoutRightMargin
                        anchors.verticalCenter: parent.verticalCenter
                        model: connectModel.openVpnPortList
                        modelIndex: indexOfPortLabel(connectModel.openVpnPortList, connectModel.setPortOpenVpnAt)
                        Accessible.name: entryAt(currentIndex) !== null ? "Port " + displayText : "Port"
                        Accessible.description: "Select Port"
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
                    ClassicOptionCombo {
                        objectName: "cipherSelect_openVpn243"
                        anchors.right: parent.right
                        anchors.rightMargin: layoutRightMargin
                        anchors.verticalCenter: parent.verticalCenter
                        model: connectModel.cipherOpenVpnList
                        modelIndex: connectModel.cipherOpenVpnList.indexOf(connectModel.cipherTextOpenVpn)
                        Accessible.name: entryAt(currentIndex) !== null ? "Cipher " + displayText : "Cipher"
                        Accessible.description: "Select Cipher"
                        onEntryChanged: if (entry !== null) connectModel.on_cipherSelect_openVpn243_currentIndexChanged(entry)
                        onActivated: {
                            connectModel.on_cipherSelect_openVpn243_currentIndexChanged(entryAt(index))
                            connectModel.on_cipherSelect_openVpn243_activated(entryAt(index))
                        }
                    }
                }
                OptionRow {
                    visible: connectModel.enableOpenVpnConfigWidget
                    ClassicOptionCheckBox {
                        objectName: "stunnelCheckbox_openVpn243"
                        text: "Enable SSL Tunnel"
                        enabled: connectModel.enableSTunnel
                        checked: connectModel.checkSTunnel
                        toolTip: checked ? "STunnel enabled" : "STunnel disabled"
                        Accessible.name: "Stunnel"
                        Accessible.description: "Check this for Stunnel"
                        onClicked: {
                            connectModel.checkSTunnel = checked
                            checked = Qt.binding(function() { return connectModel.checkSTunnel })
                        }
                    }
                }
                OptionRow {
                    visible: connectModel.enableOpenVpnConfigWidget
                    ClassicOptionCheckBox {
                        id: shadowsocksCheckbox
                        objectName: "shadowsocksCheckbox_openVpn243"
                        text: "Enable Stealth"
                        enabled: connectModel.enableShadowsocks
                        checked: connectModel.checkShadowsocks
                        toolTip: !enabled ? "ShadowSocks not available with this configuration"
                               : checked ? "ShadowSocks enabled" : "ShadowSocks disabled"
                        Accessible.name: "ShadowSocks"
                        Accessible.description: "Check this for ShadowSocks"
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
                        color: "white"
                    }
                    ClassicOptionCombo {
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
                        Accessible.name: entryAt(currentIndex) !== null ? displayText : "Port"
                        Accessible.description: "Select ShadowSocks Port"
                        onActivated: connectModel.on_shadowSocksPort_currentIndexChanged(index)
                    }
                }
                OptionRow {
                    visible: connectModel.enableOpenVpnConfigWidget
                    ClassicOptionCheckBox {
                        id: wsstunnelCheckbox
                        objectName: "wsstunnelCheckbox"
                        text: "Enable Wss Tunnel"
                        enabled: connectModel.enableWsstunnel
                        checked: connectModel.checkWsstunnel
                        toolTip: checked ? "WssTunnel enabled" : "WssTunnel disabled"
                        Accessible.name: "WssTunnel"
                        Accessible.description: "Check this for WssTunnel"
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
                        color: "white"
                    }
                    ClassicOptionCombo {
                        id: wsstunnelPortSelect
                        objectName: "wsstunnelPortSelect"
                        width: layoutComboBoxWidth / 3
                        anchors.right: parent.right
                        anchors.rightMargin: layoutRightMargin
                        anchors.verticalCenter: parent.verticalCenter
                        visible: connectModel.enableWsstunnel
                        enabled: true
                        model: connectModel.wsstunnelPortList
                        modelIndex: connectModel.indexWsstunnelPort
                        Accessible.name: entryAt(currentIndex) !== null ? "Port " + displayText : "Port Type"
                        Accessible.description: "Select Port"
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
                    ClassicOptionCombo {
                        objectName: "wireguardPortSelect"
                        anchors.right: parent.right
                        anchors.rightMargin: layoutRightMargin
                        anchors.verticalCenter: parent.verticalCenter
                        model: connectModel.wireguardPortList
                        modelIndex: connectModel.indexWireGuardPort
                        Accessible.name: entryAt(currentIndex) !== null ? "Port " + displayText : "Port Type"
                        Accessible.description: "Select Port"
                                                onActivated: {
                                                    connectModel.setIndexWireGuardPort(index)
                                                    connectModel.on_wireguardPortSelect_activated()
                                                }
                    }
                }
                OptionRow {
                    label: "Dedicated IP"
                    labelName: "dedicatedIpLabel"
                    visible: connectModel.enableDedicatedIp
                    Text {
                        objectName: "dedicatedIp"
                        anchors.right: parent.right
                        anchors.rightMargin: layoutRightMargin
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: connectModel.textDedicatedIp
                        color: "white"
                    }
                }
                OptionRow {
                    label: "Pinned IP"
                    labelName: "remoteIpLabel"
                    visible: connectModel.enablePinServerIp
                    PinnedIp {
                        anchors.right: parent.right
                        anchors.rightMargin: layoutRightMargin
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                OptionRow {
                    ClassicOptionCheckBox {
                        id: autoConnectOnStartUp
                        objectName: "autoConnectOnStartUp"
                        text: "Auto connect at Kelvoran launch"
                        checked: connectModel.enableAutoConnect
                        Accessible.name: "Auto connect at Kelvoran launch"
                        Accessible.description: "Check for Auto connect at Kelvoran launch"
                        KeyNavigation.tab: settings
                        onClicked: {
                            connectModel.enableAutoConnect = checked
                            checked = Qt.binding(function() { return connectModel.enableAutoConnect })
                            connectModel.on_autoConnectOnStartUp_clicked()
                        }
                    }
                }
                OptionRow {
                    Image {
                        objectName: "favorite"
                        anchors.left: parent.left
                        anchors.leftMargin: 16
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
                    Text {
                        id: settings
                        objectName: "settings"
                        anchors.right: parent.right
                        anchors.rightMargin: layoutRightMargin
                        anchors.verticalCenter: parent.verticalCenter
                        text: "More Settings ..."
                        font.underline: true
                        color: activeFocus ? "skyblue" : "white"
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: "Settings"
                        Accessible.description: qmlMainModel.isAccessibility
                            ? "Open's Settings Page"
                            : "Please enable accessibility for better support, press here to go to settings and please enable accessibility under General"
                        KeyNavigation.tab: connectButton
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
                // The information rows, below every option row and each in
                // a place of its own: one that comes or goes with a tick or a
                // port moves nothing a click may be aimed at.
                Item { width: 1; height: 4 }
                InformationRow {
                    shown: connectModel.enableStealthIcon
                    Image { objectName: "stealthIcon"; width: 24; height: 24; source: "qrc:images/ic_stealth.png" }
                    Text { objectName: "stealthLabel"; anchors.verticalCenter: parent.verticalCenter; text: "Stealth Connection"; color: "#575A61" }
                }
                InformationRow {
                    shown: connectModel.enableSSLInfo
                    Image { objectName: "sslInfoIcon"; width: 24; height: 24; sourceSize: Qt.size(24, 24); source: "qrc:images/ssl_info.svg" }
                    Text { objectName: "sslInfoLabel"; anchors.verticalCenter: parent.verticalCenter; text: "SSL Connection"; color: "#575A61" }
                }
                InformationRow {
                    shown: connectModel.enableObsTCPInfo
                    Image { objectName: "obsTCPIcon"; width: 24; height: 24; sourceSize: Qt.size(24, 24); source: "qrc:images/obfuscated_icon.svg" }
                    Text { objectName: "obsTCPLabel"; anchors.verticalCenter: parent.verticalCenter; text: "ObsTCP Connection"; color: "#575A61" }
                }
            }

        }

        Rectangle {
            id: connectButton
            objectName: "connectButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: connectWidget.width * 0.7
            Layout.preferredHeight: connectContent.height * 1.8
            Layout.topMargin: layoutSectionSpacingSmall
            radius: 8
            color: connectMouseArea.pressed ? colorPressedRectangle
                 : activeFocus ? "#6e7275" : colorRectangle
            enabled: connectModel.connectEnable
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "Connect"
            Accessible.description: "Connects VPN"
            Keys.onReturnPressed: connectModel.on_connect_clicked()
            Keys.onSpacePressed: connectModel.on_connect_clicked()

            Row {
                id: connectContent
                anchors.centerIn: parent
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    font.family: "FontAwesome"
                    font.pointSize: 14
                    font.bold: true
                    textFormat: Text.RichText
                    text: "&#xf00c;"
                    color: connectModel.connectEnable ? "green" : "grey"
                }
                Text {
                    objectName: "connect"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Connect"
                    font.bold: true
                    font.pointSize: Qt.platform.os === "osx" ? 14 : 12
                    color: "white"
                }
            }
            MouseArea {
                id: connectMouseArea
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: connectModel.on_connect_clicked()
            }
        }

        Text {
            objectName: "signUpLabel"
            Layout.fillWidth: true
            Layout.topMargin: layoutSectionSpacingSmall
            Layout.bottomMargin: layoutSectionSpacingSmall
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.RichText
            text: withoutImages(qmlMainModel.newAccountLink)
            color: "white"
            Accessible.role: Accessible.Button
            Accessible.name: "Sign up"
            Accessible.description: "Opens Sign up Page"
            onLinkActivated: qmlMainModel.openLink(link)
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }

        NoticeBars {
            Layout.fillWidth: true
        }
    }

    ClassicLoginStatusDialog {
        id: statusDialog
    }

    Connections {
        target: connectModel
        function onLoginStatusHasErrorChanged() {
            if (connectModel.loginStatusHasError)
                statusDialog.open()
        }
    }

    // An option row: a label at the left, its control at the right.
    component OptionRow: Rectangle {
        property string label: ""
        property string labelName: ""
        width: parent ? parent.width : 0
        height: 35
        color: "#0AFFFFFF"
        Text {
            objectName: labelName
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            visible: label !== ""
            text: label
            color: "white"
        }
    }


    // An information row: an icon and a caption, indented; its place is kept
    // while it is off.
    component InformationRow: Item {
        property bool shown: false
        default property alias content: row.data
        width: parent ? parent.width : 0
        height: 24
        Row {
            id: row
            x: 40
            spacing: 8
            visible: shown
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
