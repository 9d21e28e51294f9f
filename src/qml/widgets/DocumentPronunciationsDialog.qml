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
    width: Math.min(640, (parent ? parent.width : 640) - 48)
    height: Math.min(implicitHeight, (parent ? parent.height : 600) - 48)
    modal: true
    focus: true
    title: "Pronunciations of this document"
    onOpened: provider.clearMessage()

    // Made here and handed over, so that the ids inside do not force the deferred content item to be
    // built at once.
    contentItem: scroller
    Flickable {
        id: scroller
        clip: true
        contentHeight: listEditor.implicitHeight
        implicitHeight: listEditor.implicitHeight
        ScrollBar.vertical: ScrollBar {}
        PronunciationListEditor {
            id: listEditor
            width: parent.width
            provider: dialog.provider
            forDocument: true
        }
    }
    footer: DialogButtonBox {
        Button { objectName: "documentPronunciationsClose"; text: "Close"; flat: true; onClicked: dialog.close() }
    }
}
