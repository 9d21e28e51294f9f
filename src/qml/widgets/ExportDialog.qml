// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// "Export as audiobook…": format, voice, speed and the file name; the export then runs in the
// background and shows itself in the library's strip.
Dialog {
    id: dialog
    objectName: "exportDialog"

    required property ExportProvider exportProvider
    property var documentId
    property string documentTitle
    property string preferredVoice
    property real preferredSpeed: 1.0

    readonly property var speeds: [0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0]

    function openFor(id, title) {
        documentId = id
        documentTitle = title
        formatBox.currentIndex = 0
        const voices = exportProvider ? exportProvider.voices : []
        let voiceIndex = 0
        for (let i = 0; i < voices.length; ++i) {
            if (voices[i].id === preferredVoice)
                voiceIndex = i
        }
        voiceBox.currentIndex = voiceIndex
        const speedIndex = speeds.indexOf(preferredSpeed)
        speedBox.currentIndex = speedIndex >= 0 ? speedIndex : 2
        fileField.text = exportProvider ? exportProvider.defaultOutputPath(title, "m4b") : ""
        open()
    }

    title: "Export as audiobook"
    // The style draws the title at a fixed size; it grows with the desktop's text here.
    Component.onCompleted: {
        const heading = dialog.header as Label
        if (heading)
            heading.font.pixelSize = Qt.binding(() => Typography.itemTitle)
    }
    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(520 * Typography.scale, parent ? parent.width - 48 : 520)
    standardButtons: Dialog.Cancel

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: dialog.documentTitle
            font.weight: Font.Medium
            elide: Text.ElideRight
        }
        Label { text: "Format" }
        ComboBox {
            id: formatBox
            objectName: "exportFormat"
            Layout.fillWidth: true
            textRole: "label"
            valueRole: "value"
            model: [{ label: "M4B (AAC, for most players)", value: "m4b" }, { label: "Opus", value: "opus" }]
            Accessible.name: "Format"
            onActivated: {
                if (!dialog.exportProvider)
                    return
                const path = fileField.text
                const dot = path.lastIndexOf(".")
                fileField.text = (dot > path.lastIndexOf("/") ? path.substring(0, dot) : path) + "." + currentValue
            }
        }
        Label { text: "Voice" }
        ComboBox {
            id: voiceBox
            objectName: "exportVoice"
            Layout.fillWidth: true
            textRole: "name"
            valueRole: "id"
            model: dialog.exportProvider ? dialog.exportProvider.voices : []
            Accessible.name: "Voice"
        }
        Label { text: "Speed" }
        ComboBox {
            id: speedBox
            objectName: "exportSpeed"
            Layout.fillWidth: true
            model: dialog.speeds.map(s => s.toFixed(2).replace(/0$/, "") + "x")
            Accessible.name: "Speed"
        }
        Label { text: "File" }
        TextField {
            id: fileField
            objectName: "exportFile"
            Layout.fillWidth: true
            selectByMouse: true
            Accessible.name: "File name"
        }
        Button {
            objectName: "startExportButton"
            Layout.alignment: Qt.AlignRight
            text: "Export"
            highlighted: true
            enabled: fileField.text.trim() !== "" && dialog.exportProvider !== null
                     && !dialog.exportProvider.isExporting
            onClicked: {
                dialog.exportProvider.start(dialog.documentId, dialog.documentTitle, formatBox.currentValue,
                                            voiceBox.currentValue, dialog.speeds[speedBox.currentIndex],
                                            fileField.text.trim())
                dialog.close()
            }
        }
    }
}
