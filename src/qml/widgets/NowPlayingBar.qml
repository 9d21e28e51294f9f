// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// The document being read, at the bottom of the library: its title and chunk, play/pause and
// stop; a click elsewhere on the bar opens it in the reader. Shown only while a document is read.
ToolBar {
    id: bar
    objectName: "nowPlayingBar"

    required property LibraryProvider model
    signal openRequested(int documentId)
    signal clicked()
    onClicked: openRequested(model.readingDocumentId)

    readonly property var colors: ThemePalette.forTheme(Material.theme === Material.Dark)

    visible: model !== null && model.isReading
    // The bar itself is the way to the reader, for the keyboard and a screen reader too.
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: "Now reading: " + (model ? model.readingTitle : "")
    Accessible.description: (model ? model.readingPositionLabel + ". " : "") + "Opens it in the reader"
    Accessible.onPressAction: bar.clicked()
    Keys.onReturnPressed: bar.clicked()
    Keys.onEnterPressed: bar.clicked()
    Keys.onSpacePressed: bar.clicked()
    // Two lines of text with room above and below, in the page's surface colour with the text
    // colours checked against it: the app bar's colours, which the toolbar would otherwise take,
    // left the title dark on purple in the light look and the position unreadable in the dark.
    implicitHeight: Math.max(64, content.implicitHeight + 12)
    Material.foreground: colors.text
    background: Rectangle {
        color: bar.colors.surface
        Rectangle {
            width: parent.width
            height: 1
            color: bar.colors.outline
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: bar.clicked()
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "nowPlayingTitle"
                Layout.fillWidth: true
                text: bar.model ? bar.model.readingTitle : ""
                elide: Text.ElideRight
                font.weight: Font.Medium
            }
            Label {
                objectName: "nowPlayingPosition"
                Layout.fillWidth: true
                text: bar.model ? bar.model.readingPositionLabel : ""
                elide: Text.ElideRight
                font.pixelSize: Typography.secondary
                color: bar.colors.secondaryText
            }
        }
        IconToolButton {
            objectName: "nowPlayingPlayPause"
            iconName: bar.model && bar.model.readingPaused ? "play" : "pause"
            tip: bar.model && bar.model.readingPaused ? "Resume reading" : "Pause reading"
            onClicked: bar.model.requestToggleReading()
        }
        IconToolButton {
            objectName: "nowPlayingStop"
            iconName: "stop"
            tip: "Stop reading"
            onClicked: bar.model.requestStopReading()
        }
    }
}
