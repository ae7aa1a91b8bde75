import QtQuick 2.7
import QtQuick.Window 2.0
import QtQuick.Controls 2.0
import QtQuick.Layouts 1.3
import KelvoranCustom 1.0

// The loading screen of the classic theme: the server being connected, the
// steps of the running start-up, and the Continue and Cancel buttons.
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
    property string colorBoxShader: "#0AFFFFFF"
    property string backgroundColor: "#22262f"
    property string colorRectangle: "#15181D"
    property string colorPressedRectangle: "#49505c"
    property int tooltipDelay: 1000
    property int tooltipTimeout: 3000

    visible: qmlMainModel.showScreen === 3
    color: backgroundColor

    onVisibleChanged: {
        if (visible && qmlMainModel.isAccessibility)
            cancelButton.forceActiveFocus()
    }

    Column {
        id: content
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: layoutSectionSpacingSmall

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

        Item {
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
                source: "qrc" + loadingModel.flag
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
                    color: "white"
                }
                Text {
                    objectName: "city"
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: loadingModel.city
                    font.family: "Sans Serif"
                    color: "#6b6f72"
                }
            }
            Row {
                id: statusRow
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                Text {
                    objectName: "status"
                    textFormat: Text.PlainText
                    text: loadingModel.progressMessage
                    color: "#6e7275"
                    font.bold: true
                }
                Text {
                    objectName: "fastatus"
                    font.family: "FontAwesome"
                    textFormat: Text.RichText
                    text: "&#xf111;"
                    color: "#6e7275"
                }
            }
        }

        Row {
            x: 40
            spacing: 8
            visible: loadingModel.stealth
            Image { objectName: "stealthIcon"; width: 24; height: 24; source: "qrc:images/ic_stealth.png" }
            Text { objectName: "stealthLabel"; anchors.verticalCenter: parent.verticalCenter; text: "Stealth Connection"; color: "#575A61" }
        }
        Row {
            x: 40
            spacing: 8
            visible: loadingModel.enableSSLInfo
            Image { objectName: "sslInfoIcon"; width: 24; height: 24; sourceSize: Qt.size(24, 24); source: "qrc:images/ssl_info.svg" }
            Text { objectName: "sslInfoLabel"; anchors.verticalCenter: parent.verticalCenter; text: "SSL Connection"; color: "#575A61" }
        }
        Row {
            x: 40
            spacing: 8
            visible: loadingModel.isObsTCP
            Image { objectName: "obsTCPIcon"; width: 24; height: 24; sourceSize: Qt.size(24, 24); source: "qrc:images/obfuscated_icon.svg" }
            Text { objectName: "obsTCPLabel"; anchors.verticalCenter: parent.verticalCenter; text: "ObsTCP Connection"; color: "#575A61" }
        }

        // Ends above the buttons, the warning bar included, and scrolls once
        // the steps outgrow it, the newest in sight: Cancel stays in reach.
        Flickable {
            id: stepList
            objectName: "stepList"
            width: parent.width
            height: Math.max(0, Math.min(steps.height, buttons.y - 5 - y
                - (warningBar.visible ? warningBar.height + content.spacing : 0)))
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
                        width: content.width
                        height: layoutShadowHeight
                        color: colorBoxShader

                        Text {
                            objectName: "messageLabel"
                            anchors.left: parent.left
                            anchors.leftMargin: 20
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: modelData.label
                            font.bold: true
                            color: "white"
                        }
                        Text {
                            objectName: "fontAwesome"
                            anchors.right: parent.right
                            anchors.rightMargin: 20
                            anchors.verticalCenter: parent.verticalCenter
                            font.family: "FontAwesome"
                            font.pixelSize: 12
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

        Rectangle {
            id: warningBar
            objectName: "timeoutWarningBar"
            width: parent.width
            height: warningText.implicitHeight
            color: "red"
            visible: loadingModel.timeoutWarning
            Accessible.role: Accessible.StaticText
            Accessible.name: "Warning"
            Accessible.description: loadingModel.timeoutWarningText

            Text {
                id: warningText
                objectName: "timeoutWarning"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: loadingModel.timeoutWarningText
                color: "black"
                font.bold: true
            }
        }
    }

    Column {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 40
        anchors.bottom: bars.top
        anchors.bottomMargin: 5
        spacing: layoutSectionSpacingSmall

        Rectangle {
            objectName: "skip"
            anchors.right: parent.right
            width: cancelContent.width * 1.5
            height: cancelContent.height * 2
            radius: 8
            color: skipMouseArea.pressed ? colorPressedRectangle : colorRectangle
            visible: loadingModel.skip
            enabled: loadingModel.skip

            Row {
                anchors.centerIn: parent
                spacing: 6
                Image { anchors.verticalCenter: parent.verticalCenter; width: 15; height: 15; source: "qrc:faicons/skip.png" }
                Text { anchors.verticalCenter: parent.verticalCenter; text: "Continue"; font.pointSize: 12; font.bold: true; color: "white" }
            }
            MouseArea {
                id: skipMouseArea
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: loadingModel.onSkipClicked()
            }
        }

        // The one control Tab reaches; no key presses it.
        Rectangle {
            id: cancelButton
            objectName: "cancelButton"
            anchors.right: parent.right
            width: cancelContent.width * 1.5
            height: cancelContent.height * 2
            radius: 8
            color: cancelMouseArea.pressed ? colorPressedRectangle : colorRectangle
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "Cancel"

            Row {
                id: cancelContent
                anchors.centerIn: parent
                spacing: 6
                Image { anchors.verticalCenter: parent.verticalCenter; width: 15; height: 15; source: "qrc:faicons/remove-symbol-red.png" }
                Text {
                    objectName: "disconnect"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Cancel"
                    font.pointSize: 12
                    font.bold: true
                    color: "white"
                }
            }
            MouseArea {
                id: cancelMouseArea
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: loadingModel.onDisconnectClicked()
            }
        }
    }

    Column {
        id: bars
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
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
