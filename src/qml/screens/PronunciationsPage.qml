// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Layouts
import Quillwave

// The global pronunciation list, pushed from the settings.
SubPage {
    id: page
    objectName: "pronunciationsPage"
    required property PronunciationProvider provider
    title: "Pronunciations"

    Component.onCompleted: provider.clearMessage()

    // Held in an item of its own: directly in the page's column layout, the list's rows were not
    // laid out again as entries came and went.
    Item {
        Layout.fillWidth: true
        implicitHeight: listEditor.implicitHeight
        PronunciationListEditor {
            id: listEditor
            width: parent.width
            provider: page.provider
        }
    }
}
