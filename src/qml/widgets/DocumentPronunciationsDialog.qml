// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// The pronunciation list of one document, opened from the reader.
Dialog {
    id: dialog
    objectName: "documentPronunciationsDialog"

    required property PronunciationProvider provider

    parent: Overlay.overlay
    anchors.centerIn: parent
    Overlay.modal: Rectangle { color: "#80000000" }
    width: Math.min(640 * Typography.scale, (parent ? parent.width : 640) - 48)
    height: Math.min(implicitHeight, (parent ? parent.height : 600) - 48)
    modal: true
    focus: true
    title: "Pronunciations of this document"
    // The style draws the title at a fixed size; it grows with the desktop's text here.
    Component.onCompleted: {
        const heading = dialog.header as Label
        if (heading)
            heading.font.pixelSize = Qt.binding(() => Typography.itemTitle)
    }
    onOpened: provider.clearMessage()

    // No ids inside: the content item is built when the dialog first opens.
    contentItem: Flickable {
        clip: true
        // The list editor, its only child.
        contentHeight: contentItem.children.length > 0 ? contentItem.children[0].implicitHeight : 0
        implicitHeight: contentHeight
        ScrollBar.vertical: ScrollBar {}
        PronunciationListEditor {
            width: parent.width
            provider: dialog.provider
            forDocument: true
        }
    }
    footer: DialogButtonBox {
        Button { objectName: "documentPronunciationsClose"; text: "Close"; flat: true; onClicked: dialog.close() }
    }
}
