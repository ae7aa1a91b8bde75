import QtQuick 2.12
import QtQuick.Controls 2.12

// A combo of the option rows. It shows the entry at the model's index; `entry`
// follows that index and the list, so the document reports a new entry also
// when a new list puts another one at the same index. The user's choice
// arrives through `activated`.
ComboBox {
    id: box
    property string emptyText: ""
    property string popupDescription: ""
    // The model's index; -1 for none.
    property int modelIndex: -1
    readonly property var entry: entryAt(modelIndex)
    // Beside an entry's text, as beside the combo's own.
    readonly property int entryPadding: 5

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

    // The widest entry's text, for a pop-up that shows every entry whole.
    function widestEntryWidth() {
        var widest = 0
        for (var i = 0; model && i < model.length; ++i)
            widest = Math.max(widest, entryFont.advanceWidth(entryText(model[i])))
        return Math.ceil(widest)
    }

    FontMetrics {
        id: entryFont
        font.pointSize: 12
    }

    width: 200
    height: 25
    enabled: count > 1
    currentIndex: modelIndex
    // A new list moves the combo to its first entry: back to the model's.
    onModelChanged: currentIndex = Qt.binding(function() { return modelIndex })
    displayText: entryAt(currentIndex) !== null ? entryText(entryAt(currentIndex)) : emptyText
    Accessible.role: Accessible.ComboBox
    delegate: ItemDelegate {
        id: row
        objectName: "comboEntry"
        width: box.popup.availableWidth
        height: 25
        leftPadding: box.entryPadding
        rightPadding: box.entryPadding
        focus: qmlMainModel.isAccessibility
        highlighted: box.highlightedIndex === index
        contentItem: Text {
            text: box.entryText(modelData)
            color: "black"
            font: entryFont.font
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        Accessible.name: contentItem.text
    }
    background: Rectangle {
        color: "white"
        border.width: box.activeFocus ? 2 : 1
        border.color: box.activeFocus ? box.palette.highlight : "#6e7275"
    }
    contentItem: Text {
        leftPadding: 5
        text: box.displayText
        font: box.font
        color: box.pressed || !box.enabled ? "grey" : "black"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    popup: Popup {
        // Longer entries widen it to the left, away from the window's edge
        // at the combo's right.
        x: box.width - width
        y: box.height
        width: Math.max(box.width,
                        box.widestEntryWidth() + 2 * box.entryPadding + leftPadding + rightPadding)
        implicitHeight: Math.min(contentItem.implicitHeight + 2, 300)
        padding: 1
        focus: qmlMainModel.isAccessibility
        onOpened: if (qmlMainModel.isAccessibility) contentItem.forceActiveFocus()
        onClosed: box.forceActiveFocus()
        contentItem: ListView {
            Accessible.description: box.popupDescription
            clip: true
            implicitHeight: contentHeight
            model: box.popup.visible ? box.delegateModel : null
            currentIndex: box.highlightedIndex
        }
        background: Rectangle {
            color: "white"
            radius: 2
            border.color: box.palette.highlight
        }
    }
}
