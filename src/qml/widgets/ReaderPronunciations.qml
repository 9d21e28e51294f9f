// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillwave

// What the reader offers of the pronunciation lists, in one piece the reader hooks in: a header
// button with its menu ("Pronounce as…" for the word being spoken, the document's own list), and
// pronounceWord() for a word the listener clicked in the text.
IconToolButton {
    id: hook
    objectName: "pronunciationsButton"

    required property PronunciationProvider provider
    required property int documentId
    // The word being spoken now, offered when the button is used.
    property string currentWord

    function pronounceWord(word) {
        hook.provider.showDocument(hook.documentId)
        pronounceAs.openFor(word)
    }

    visible: provider !== null
    iconName: "voice"
    tip: "Pronunciations"
    onClicked: menu.popup(hook, 0, hook.height)
    onDocumentIdChanged: if (provider) provider.showDocument(documentId)
    Component.onCompleted: if (provider) provider.showDocument(documentId)

    Menu {
        id: menu
        MenuItem {
            objectName: "pronounceAsItem"
            text: hook.currentWord !== "" ? "Pronounce “" + hook.currentWord + "” as…" : "Pronounce as…"
            onTriggered: hook.pronounceWord(hook.currentWord)
        }
        MenuItem {
            objectName: "documentPronunciationsItem"
            text: "Pronunciations of this document…"
            onTriggered: {
                hook.provider.showDocument(hook.documentId)
                documentList.open()
            }
        }
    }
    PronounceAsDialog {
        id: pronounceAs
        provider: hook.provider
    }
    DocumentPronunciationsDialog {
        id: documentList
        provider: hook.provider
    }
}
