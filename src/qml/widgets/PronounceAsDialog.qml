// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// "Pronounce as…": a word of the text, and how to say it, in this document or everywhere. Saved at
// once; the passage being read is read again with it.
Dialog {
    id: dialog
    objectName: "pronounceAsDialog"

    required property PronunciationProvider provider
    readonly property var colors: ThemePalette.forTheme(Material.theme === Material.Dark)

    // Opens for the word (the one clicked, or the one being spoken).
    function openFor(word) {
        wordField.text = word
        sayField.text = ""
        actionBox.currentIndex = 0
        provider.clearMessage()
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    Overlay.modal: Rectangle { color: "#80000000" }
    width: Math.min(480 * Typography.scale, (parent ? parent.width : 480) - 48)
    modal: true
    focus: true
    title: "Pronounce as…"
    // The style draws the title at a fixed size; it grows with the desktop's text here.
    Component.onCompleted: {
        const heading = dialog.header as Label
        if (heading)
            heading.font.pixelSize = Qt.binding(() => Typography.itemTitle)
    }
    onOpened: sayField.forceActiveFocus(Qt.TabFocusReason)

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8
        TextField {
            id: wordField
            objectName: "pronounceWord"
            Layout.fillWidth: true
            placeholderText: "Word"
            Accessible.name: "Word"
        }
        ComboBox {
            id: actionBox
            objectName: "pronounceAction"
            Layout.fillWidth: true
            model: ["Say as (respelling)", "Phonemes (IPA)", "Phones (CMU)", "Skip it"]
            Accessible.name: "What to say"
        }
        TextField {
            id: sayField
            objectName: "pronounceSay"
            Layout.fillWidth: true
            enabled: actionBox.currentIndex !== 3
            placeholderText: actionBox.currentIndex === 1 ? "IPA, e.g. həˈmaɪəni"
                : actionBox.currentIndex === 2 ? "CMU phones, e.g. hh ax0 m ay1 ax0 n iy0" : "e.g. her my oh nee"
            Accessible.name: "Say it as"
            onAccepted: saveButton.clicked()
        }
        RadioButton {
            id: onlyHere
            objectName: "pronounceOnlyHere"
            text: "In this document"
            checked: true
        }
        RadioButton {
            objectName: "pronounceEverywhere"
            text: "In every document"
        }
        Label {
            objectName: "pronounceMessage"
            Layout.fillWidth: true
            visible: text !== ""
            text: dialog.provider ? dialog.provider.message : ""
            wrapMode: Text.Wrap
            color: dialog.colors.danger
            Accessible.role: Accessible.AlertMessage
        }
    }

    footer: DialogButtonBox {
        Button { objectName: "pronounceCancel"; text: "Cancel"; flat: true; onClicked: dialog.close() }
        Button {
            id: saveButton
            objectName: "pronounceSave"
            text: "Save"
            flat: true
            onClicked: {
                if (dialog.provider.pronounceAs(wordField.text, actionBox.currentIndex, sayField.text, !onlyHere.checked))
                    dialog.close()
            }
        }
    }
}
