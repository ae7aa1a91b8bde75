import QtQuick 2.7
import QtQuick.Window 2.0
import QtQuick.Controls 2.0
import QtQuick.Layouts 1.3
import KelvoranCustom 1.0

Rectangle {
    id: serverListWidget
    objectName: "serverListWidget"
    color: "#22262f"
    property var model: qmlMainModel.serverListModel
    // What a row shows while its site is already gone in a rebuild.
    readonly property var noServer: ({ serverId: "", cityName: "", countryName: "", flag: "",
                                       flagSvg: "", pinned: false, dedicated: false,
                                       isPinnedEnabled: false, favorite: false })

    onVisibleChanged: {
        if (visible && qmlMainModel.isAccessibility)
            sortComboBox.forceActiveFocus()
    }

    // The index of the entry with the text, or -1.
    function indexOfText(list, text) {
        for (var i = 0; i < list.length; ++i)
            if (list[i].displayName === text)
                return i
        return -1
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 5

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
            color: "#727374"
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            Text {
                objectName: "sortLabel"
                text: qsTr("Sort:")
                color: "white"
            }
            ComboBox {
                id: sortComboBox
                objectName: "sortComboBox"
                model: serverListWidget.model.sortList
                textRole: "displayName"
                delegate: entryDelegate
                Accessible.name: "Sort"
                Connections {
                    target: sortComboBox.popup
                    function onOpened() {
                        if (qmlMainModel.isAccessibility)
                            sortComboBox.popup.contentItem.forceActiveFocus()
                    }
                    function onClosed() {
                        if (qmlMainModel.isAccessibility)
                            sortComboBox.forceActiveFocus()
                    }
                }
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
                text: qsTr("Filter:")
                color: "white"
            }
            ComboBox {
                id: filterComboBox
                objectName: "filterComboBox"
                model: serverListWidget.model.filterList
                textRole: "displayName"
                delegate: entryDelegate
                Accessible.name: "Filter"
                Connections {
                    target: filterComboBox.popup
                    function onOpened() {
                        if (qmlMainModel.isAccessibility)
                            filterComboBox.popup.contentItem.forceActiveFocus()
                    }
                    function onClosed() {
                        if (qmlMainModel.isAccessibility)
                            filterComboBox.forceActiveFocus()
                    }
                }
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
            Layout.bottomMargin: 10
            clip: true
            spacing: 1
            focus: true
            model: serverListWidget.model.serverList
            ScrollBar.vertical: ScrollBar {}
            KeyNavigation.tab: dismiss
            delegate: Rectangle {
                id: row
                objectName: "listView"
                property var server: modelData ? modelData : serverListWidget.noServer
                property bool hovered: false
                property bool pressed: false
                readonly property bool selected: serverListWidget.model.selectedServer !== null
                                                 && server.serverId === serverListWidget.model.selectedServer.serverId
                width: serverSites.width
                height: 39
                color: pressed ? "grey"
                       : selected ? "#434a55"
                       : activeFocus || hovered ? "#6e7275" : "#292d36"
                Accessible.role: Accessible.ListItem
                Accessible.name: server.countryName + server.cityName
                Accessible.description: "Server Name"
                Accessible.onPressAction: choose()

                function choose() {
                    serverListWidget.model.selectedServer = server
                    serverListWidget.model.serverClicked(server)
                }

                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    // The chosen row does not light up under the pointer.
                    onEntered: row.hovered = !row.selected
                    onExited: { row.hovered = false; row.pressed = false }
                    onPressed: row.pressed = true
                    onReleased: row.pressed = false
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
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 18
                        source: row.server.flag ? "qrc" + row.server.flag : ""
                    }
                    ColumnLayout {
                        spacing: 0
                        Text {
                            objectName: "listCountryName"
                            text: row.server.countryName
                            textFormat: Text.PlainText
                            color: "white"
                            font.bold: true
                        }
                        Text {
                            objectName: "listCity"
                            text: row.server.cityName
                            textFormat: Text.PlainText
                            color: "white"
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

        Button {
            id: dismiss
            objectName: "dismiss"
            Layout.fillWidth: true
            text: "Dismiss"
            onClicked: serverListWidget.model.dismissed()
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
            width: ListView.view ? ListView.view.width : implicitWidth
            enabled: modelData.valid !== false
            highlighted: ListView.isCurrentItem
            contentItem: Text {
                text: modelData.displayName
                color: entry.enabled ? "black" : "grey"
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
