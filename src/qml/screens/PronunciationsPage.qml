// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillwave

// The global pronunciation list, pushed from the settings.
SubPage {
    id: page
    objectName: "pronunciationsPage"
    required property PronunciationProvider provider
    title: "Pronunciations"

    Component.onCompleted: provider.clearMessage()

    PronunciationListEditor {
        Layout.fillWidth: true
        provider: page.provider
    }
}
