// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillwave

// One pronunciation list: its entries (each with a remove button), a form that adds one, and
// import and export of list files. The global list, or the document's (forDocument).
ColumnLayout {
    id: editor
    objectName: "pronunciationListEditor"

    required property PronunciationProvider provider
    property bool forDocument: false
    readonly property PronunciationListModel entries: provider
        ? (forDocument ? provider.documentEntries : provider.globalEntries) : null
    readonly property var colors: ThemePalette.forTheme(Material.theme === Material.Dark)

    spacing: 8

    Label {
        objectName: "pronunciationEmpty"
        Layout.fillWidth: true
        visible: editor.entries !== null && editor.entries.count === 0
        wrapMode: Text.Wrap
        color: editor.colors.secondaryText
        text: editor.forDocument
            ? "This document has no pronunciations of its own. Its entries win over the global ones."
            : "No pronunciations yet. An entry changes how every document says a word; the text itself stays as it is."
    }

    Repeater {
        model: editor.entries
        delegate: RowLayout {
            id: row
            required property int index
            required property string summary
            required property string detail
            Layout.fillWidth: true
            spacing: 12
            Accessible.role: Accessible.ListItem
            Accessible.name: summary
            Accessible.description: detail
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: row.summary
                    font.pixelSize: Typography.itemTitle
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    text: row.detail
                    font.pixelSize: Typography.secondary
                    color: editor.colors.secondaryText
                    elide: Text.ElideRight
                }
            }
            IconToolButton {
                objectName: "removePronunciation" + row.index
                iconName: "delete"
                tip: "Remove " + row.summary
                onClicked: editor.provider.removeEntry(editor.forDocument, row.index)
            }
        }
    }

    MenuSeparator { Layout.fillWidth: true }

    Label {
        text: "Add an entry"
        font.pixelSize: Typography.itemTitle
        font.weight: Font.Medium
        Accessible.role: Accessible.Heading
    }
    GridLayout {
        Layout.fillWidth: true
        columns: editor.width > 560 ? 2 : 1
        columnSpacing: 12
        rowSpacing: 4
        TextField {
            id: findField
            objectName: "pronunciationFind"
            Layout.fillWidth: true
            placeholderText: "Word or text to find"
            Accessible.name: "Word or text to find"
        }
        ComboBox {
            id: matchBox
            objectName: "pronunciationMatch"
            Layout.fillWidth: true
            model: ["Whole word", "Text anywhere", "Regular expression"]
            Accessible.name: "How to find it"
        }
        ComboBox {
            id: actionBox
            objectName: "pronunciationAction"
            Layout.fillWidth: true
            model: ["Say as (respelling)", "Phonemes (IPA)", "Phones (CMU)", "Skip it"]
            Accessible.name: "What to say"
        }
        TextField {
            id: replacementField
            objectName: "pronunciationReplacement"
            Layout.fillWidth: true
            enabled: actionBox.currentIndex !== 3
            placeholderText: actionBox.currentIndex === 1 ? "IPA, e.g. ˈtɒlkiːn"
                : actionBox.currentIndex === 2 ? "CMU phones, e.g. t ow1 l k iy0 n" : "Respelling, e.g. her my oh nee"
            Accessible.name: "Pronunciation"
            onAccepted: addButton.clicked()
        }
        CheckBox {
            id: caseBox
            objectName: "pronunciationCase"
            text: "Case matters"
        }
        Button {
            id: addButton
            objectName: "pronunciationAdd"
            Layout.alignment: Qt.AlignRight
            text: "Add"
            highlighted: true
            onClicked: {
                if (editor.provider.addEntry(editor.forDocument, findField.text, matchBox.currentIndex, caseBox.checked,
                                             actionBox.currentIndex, replacementField.text)) {
                    findField.text = ""
                    replacementField.text = ""
                    findField.forceActiveFocus()
                }
            }
        }
    }

    Label {
        objectName: "pronunciationMessage"
        Layout.fillWidth: true
        visible: text !== ""
        text: editor.provider ? editor.provider.message : ""
        wrapMode: Text.Wrap
        color: editor.colors.danger
        Accessible.role: Accessible.AlertMessage
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Button {
            objectName: "pronunciationImport"
            text: "Import…"
            flat: true
            onClicked: importDialog.open()
        }
        Button {
            objectName: "pronunciationExport"
            text: "Export…"
            flat: true
            enabled: editor.entries !== null && editor.entries.count > 0
            onClicked: exportDialog.open()
        }
        Item { Layout.fillWidth: true }
    }

    FileDialog {
        id: importDialog
        title: "Import pronunciations"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Pronunciation lists (*.txt *.csv *.dic)", "All files (*)"]
        onAccepted: editor.provider.importList(editor.forDocument, selectedFile)
    }
    FileDialog {
        id: exportDialog
        title: "Export pronunciations"
        fileMode: FileDialog.SaveFile
        defaultSuffix: "txt"
        nameFilters: ["Pronunciation lists (*.txt)"]
        onAccepted: editor.provider.exportList(editor.forDocument, selectedFile)
    }
}
