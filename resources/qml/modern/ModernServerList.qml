import QtQuick 2.7
import QtQuick.Window 2.0
import QtQuick.Controls 2.0
import QtQuick.Layouts 1.3
import KelvoranCustom 1.0

Rectangle {
    id: serverListWidget
    objectName: "serverListWidget"
    color: "#0c0e27"
    property var model: qmlMainModel.serverListModel
    // What a row shows while its site is already gone in a rebuild.
    readonly property var noServer: ({ serverId: "", cityName: "", countryName: "", flag: "",
                                       flagSvg: "", pinned: false, dedicated: false,
                                       isPinnedEnabled: false, favorite: false })

    // Both boxes are as wide as their longest entry needs, so that every
    // entry shows whole beside the arrow; at least the 120 px of the design.
    readonly property real boxWidth: Math.max(120, Math.ceil(8 + sortComboBox.leftPadding
        + arrowRoom + Math.max(widestEntry(model.sortList), widestEntry(model.filterList))))
    // The box's arrow, 8 from its edge, and a gap before it.
    readonly property int arrowRoom: 24

    // The index of the entry with the text, or -1.
    function indexOfText(list, text) {
        for (var i = 0; i < list.length; ++i)
            if (list[i].displayName === text)
                return i
        return -1
    }

    function widestEntry(list) {
        var widest = 0
        for (var i = 0; i < list.length; ++i)
            widest = Math.max(widest, entryMetrics.advanceWidth(list[i].displayName))
        return widest
    }

    FontMetrics {
        id: entryMetrics
        font.pointSize: 12
    }

    Image {
        anchors.fill: parent
        source: "qrc:images/background.svg"
        fillMode: Image.PreserveAspectFit
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 5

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
            color: "#727374"
        }

        // The sort row above the filter row: beside each other the boxes
        // leave their entries no room.
        GridLayout {
            Layout.alignment: Qt.AlignHCenter
            columns: 2
            columnSpacing: 6
            rowSpacing: 5
            Text {
                objectName: "sortLabel"
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                text: qsTr("Sort:")
                font.pointSize: 12
                color: "white"
            }
            ComboBox {
                id: sortComboBox
                objectName: "sortComboBox"
                implicitWidth: serverListWidget.boxWidth
                implicitHeight: 25
                rightPadding: serverListWidget.arrowRoom
                font.pointSize: 12
                model: serverListWidget.model.sortList
                textRole: "displayName"
                enabled: count > 1
                delegate: entryDelegate
                background: boxBackground.createObject(sortComboBox)
                indicator: boxArrow.createObject(sortComboBox, { box: sortComboBox })
                contentItem: boxText.createObject(sortComboBox, { box: sortComboBox })
                popup: boxPopup.createObject(sortComboBox, { box: sortComboBox })
                Component.onCompleted: currentIndex = indexOfText(model, serverListWidget.model.currentTextSortBox)
                property int chosenIndex: -1
                onCurrentIndexChanged: {
                    if (currentIndex < 0 || currentIndex >= model.length)
                        return
                    // An order that can not be used is never chosen, not even by keys.
                    if (model[currentIndex].valid === false) {
                        currentIndex = chosenIndex
                        return
                    }
                    chosenIndex = currentIndex
                    serverListWidget.model.selectedSorting = model[currentIndex]
                    serverListWidget.model.refreshServerSitesView()
                }
                KeyNavigation.tab: filterComboBox
            }
            Text {
                objectName: "filterLabel"
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                text: qsTr("Filter:")
                font.pointSize: 12
                color: "white"
            }
            ComboBox {
                id: filterComboBox
                objectName: "filterComboBox"
                implicitWidth: serverListWidget.boxWidth
                implicitHeight: 25
                rightPadding: serverListWidget.arrowRoom
                font.pointSize: 12
                model: serverListWidget.model.filterList
                textRole: "displayName"
                enabled: count > 1
                delegate: entryDelegate
                background: boxBackground.createObject(filterComboBox)
                indicator: boxArrow.createObject(filterComboBox, { box: filterComboBox })
                contentItem: boxText.createObject(filterComboBox, { box: filterComboBox })
                popup: boxPopup.createObject(filterComboBox, { box: filterComboBox })
                Component.onCompleted: currentIndex = indexOfText(model, serverListWidget.model.currentTextFilterBox)
                property int chosenIndex: -1
                onCurrentIndexChanged: {
                    if (currentIndex < 0 || currentIndex >= model.length)
                        return
                    // An order that can not be used is never chosen, not even by keys.
                    if (model[currentIndex].valid === false) {
                        currentIndex = chosenIndex
                        return
                    }
                    chosenIndex = currentIndex
                    serverListWidget.model.selectedFilter = model[currentIndex]
                    serverListWidget.model.refreshServerSitesView()
                }
                KeyNavigation.tab: serverSites
            }
        }

        ListView {
            id: serverSites
            objectName: "serverSites"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 10
            Layout.leftMargin: 5
            Layout.rightMargin: 5
            clip: true
            spacing: 4
            focus: true
            model: serverListWidget.model.serverList
            ScrollBar.vertical: ScrollBar {}
            KeyNavigation.tab: dismiss
            delegate: Rectangle {
                id: row
                objectName: "listView"
                property var server: modelData ? modelData : serverListWidget.noServer
                readonly property bool selected: serverListWidget.model.selectedServer !== null
                                                 && server.serverId === serverListWidget.model.selectedServer.serverId
                width: serverSites.width
                height: 50
                radius: 20
                color: "#272c4a"
                border.width: selected ? 2 : 1
                border.color: selected ? qmlMainModel.kelvoranGreenColor : color

                function choose() {
                    serverListWidget.model.selectedServer = server
                    serverListWidget.model.serverClicked(server)
                }

                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -10
                    hoverEnabled: true
                    onEntered: row.color = "#03a1fc"
                    onPressed: row.color = "#085c8c"
                    onReleased: row.color = "#272c4a"
                    onExited: row.color = "#272c4a"
                    onClicked: row.choose()
                }
                Keys.onReturnPressed: choose()
                Keys.onSpacePressed: choose()

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 5
                    spacing: 8
                    Image {
                        Layout.preferredWidth: 35
                        Layout.preferredHeight: 35
                        sourceSize.width: 35
                        sourceSize.height: 35
                        source: row.server.flagSvg ? "qrc" + row.server.flagSvg : ""
                    }
                    ColumnLayout {
                        spacing: 0
                        Text {
                            objectName: "listCountryName"
                            text: row.server.countryName
                            textFormat: Text.PlainText
                            color: "white"
                            font.bold: true
                            font.pointSize: 12
                        }
                        Text {
                            objectName: "listCity"
                            text: row.server.cityName
                            textFormat: Text.PlainText
                            color: "white"
                            font.pointSize: 10
                        }
                    }
                    Item { Layout.fillWidth: true }
                    Image {
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        visible: row.server.pinned
                        source: row.server.isPinnedEnabled ? "qrc:images/kelvoran-pushpin.png"
                                                           : "qrc:/images/kelvoran-pushpin-grey.png"
                    }
                    Image {
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        visible: row.server.dedicated
                        source: "qrc:images/dedicated-ip.png"
                    }
                    Image {
                        objectName: "heart"
                        Layout.preferredWidth: 25
                        Layout.preferredHeight: 25
                        sourceSize.width: 25
                        sourceSize.height: 25
                        source: row.server.favorite ? "qrc:images/activeHeart.svg" : "qrc:images/inActiveHeart.svg"
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                if (row.server.favorite) {
                                    row.server.favorite = false
                                    qmlMainModel.unsetServerAsFavorite(row.server.serverId)
                                } else {
                                    row.server.favorite = true
                                    qmlMainModel.setServerAsFavorite(row.server.serverId)
                                }
                            }
                        }
                    }
                    Item {
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                    }
                }
            }
        }

        Rectangle {
            id: dismiss
            objectName: "dismiss"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: serverListWidget.width - 20
            Layout.preferredHeight: 40
            Layout.bottomMargin: 5
            radius: 20
            color: "#b2f43b"
            activeFocusOnTab: true
            border.width: activeFocus ? 2 : 0
            border.color: "white"
            Text {
                anchors.centerIn: parent
                text: "Dismiss"
                font.pointSize: 12
                font.bold: true
            }
            MouseArea {
                anchors.fill: parent
                onClicked: serverListWidget.model.dismissed()
            }
            Keys.onReturnPressed: serverListWidget.model.dismissed()
            Keys.onSpacePressed: serverListWidget.model.dismissed()
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            color: "#FFA500"
            visible: qmlMainModel.nextDueDateWarningVisible
            Text {
                anchors.centerIn: parent
                color: "white"
                textFormat: Text.StyledText
                text: qmlMainModel.nextDueDateWarningText
                onLinkActivated: qmlMainModel.openLink(link)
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

    Component {
        id: entryDelegate
        ItemDelegate {
            id: entry
            width: ListView.view ? ListView.view.width : 121
            height: 25
            enabled: modelData.valid !== false
            hoverEnabled: true
            contentItem: Text {
                text: modelData.displayName
                color: entry.enabled ? "white" : "grey"
                font.pointSize: 12
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 10
                color: entry.hovered ? "#03a1fc" : "#272c4a"
                border.color: entry.ListView.view && modelData.displayName === entry.ListView.view.shownText
                              ? qmlMainModel.kelvoranGreenColor : "#0c0e27"
            }
        }
    }
    Component {
        id: boxBackground
        Rectangle {
            radius: 10
            color: Qt.rgba(1, 1, 1, 0.15)
        }
    }
    Component {
        id: boxText
        Text {
            property var box
            leftPadding: 8
            text: box.displayText
            font: box.font
            color: box.pressed ? "grey" : "white"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
    Component {
        id: boxArrow
        Canvas {
            property var box
            x: box.width - width - 8
            y: (box.height - height) / 2
            width: 10
            height: 6
            contextType: "2d"
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                ctx.moveTo(0, 0)
                ctx.lineTo(width, 0)
                ctx.lineTo(width / 2, height)
                ctx.closePath()
                ctx.fillStyle = box.pressed ? "grey" : "white"
                ctx.fill()
            }
            Connections {
                target: box
                function onPressedChanged() { requestPaint() }
            }
        }
    }
    Component {
        id: boxPopup
        Popup {
            property var box
            y: box.height
            width: box.width + 5
            implicitHeight: Math.min(contentItem.implicitHeight + 4, 300)
            padding: 2
            contentItem: ListView {
                property string shownText: box.displayText
                clip: true
                spacing: 2
                implicitHeight: contentHeight
                model: box.popup.visible ? box.delegateModel : null
                currentIndex: box.highlightedIndex
            }
            background: Rectangle {
                radius: 5
                color: Qt.rgba(0.5, 0.5, 0.5, 0.5)
            }
        }
    }
}
