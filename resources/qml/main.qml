import QtQuick 2.12

// Six screens, all loaded; the main model's showScreen picks the visible one.
Item {
    id: root
    width: 367
    height: 558

    Loader {
        objectName: "connectScreenLoader"
        anchors.fill: parent
        source: qmlMainModel.connectScreenSrcUrl
        visible: qmlMainModel.showScreen === 1
    }
    Loader {
        objectName: "serverListScreenLoader"
        anchors.fill: parent
        source: qmlMainModel.serverListScreenSrcUrl
        visible: qmlMainModel.showScreen === 2
    }
    Loader {
        objectName: "loadingScreenLoader"
        anchors.fill: parent
        source: qmlMainModel.loadingScreenSrcUrl
        visible: qmlMainModel.showScreen === 3
    }
    Loader {
        objectName: "loginScreenLoader"
        anchors.fill: parent
        source: qmlMainModel.loginScreenSrcUrl
        visible: qmlMainModel.showScreen === 4
    }
    Loader {
        objectName: "statusScreenLoader"
        anchors.fill: parent
        source: qmlMainModel.statusScreenSrcUrl
        visible: qmlMainModel.showScreen === 5
    }
    Loader {
        objectName: "firstPageLoginScreenLoader"
        anchors.fill: parent
        source: qmlMainModel.firstPageloginScreenSrcUrl
        visible: qmlMainModel.showScreen === 6
    }
}
