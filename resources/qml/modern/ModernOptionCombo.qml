import QtQuick 2.7
import QtQuick.Controls 2.12

// A combo of the drawer. It shows the entry at the model's index; `entry`
// follows that index and the list, so the document reports a new entry also
// when a new list puts another one at the same index. The user's choice
// arrives through `activated`.
ComboBox {
    id: box
    property string emptyText: ""
    property color focusColor: palette.highlight
    // The model's index; -1 for none.
    property int modelIndex: -1
    readonly property var entry: entryAt(modelIndex)

    function entryAt(index) {
        return model && index >= 0 && index < model.length ? model[index] : null
    }

    function entryText(value) {
        if (value === undefined || value === null)
            return ""
        if (typeof value === "object")
            return value.text !== undefined ? value.text : String(value.port)
        return String(value)
    }

    width: 220
    height: 25
    // The text ends a few pixels before the arrow, which keeps 8 from the edge.
    rightPadding: arrow.width + 14
    font.pointSize: 12
    enabled: count > 1
    currentIndex: modelIndex
    // A new list moves the combo to its first entry: back to the model's.
    onModelChanged: currentIndex = Qt.binding(function() { return modelIndex })
    displayText: entryAt(currentIndex) !== null ? entryText(entryAt(currentIndex)) : emptyText
    delegate: ItemDelegate {
        id: row
        objectName: "comboEntry"
        width: box.width
        height: 25
        hoverEnabled: true
        contentItem: Text {
            text: box.entryText(modelData)
            color: "white"
            font.pointSize: 12
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: 9
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 10
            color: row.hovered ? "#03a1fc" : "#272c4a"
            border.width: row.contentItem.text === box.displayText ? 1 : 0
            border.color: qmlMainModel.kelvoranGreenColor
        }
    }
    background: Rectangle {
        radius: 10
        color: Qt.rgba(1, 1, 1, 0.15)
        border.width: box.activeFocus ? 1 : 0
        border.color: box.focusColor
    }
    contentItem: Text {
        leftPadding: 10
        text: box.displayText
        font: box.font
        // The longest labels ("8080 ( SHA256 ) | ObsTCP") are drawn smaller
        // rather than cut: the row has no room for a wider box.
        fontSizeMode: Text.HorizontalFit
        minimumPointSize: 9
        color: box.pressed || !box.enabled ? "grey" : "white"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Canvas {
        id: arrow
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
            function onPressedChanged() { arrow.requestPaint() }
        }
    }
    popup: Popup {
        y: 0
        width: box.width + 3
        implicitHeight: Math.min(contentItem.implicitHeight + 4, 300)
        padding: 2
        contentItem: ListView {
            clip: true
            spacing: 2
            implicitHeight: contentHeight
            model: box.popup.visible ? box.delegateModel : null
            currentIndex: box.highlightedIndex
        }
        background: Rectangle {
            radius: 10
            color: Qt.rgba(0.5, 0.5, 0.5, 0.5)
        }
    }
}
