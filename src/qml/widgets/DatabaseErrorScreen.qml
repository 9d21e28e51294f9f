// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

Page {
    id: screen
    objectName: "databaseErrorScreen"

    required property string errorMessage
    // An asynchronous action that yields a boolean; true keeps the busy display.
    property var retryAction: function() { return false }
    property bool _isRetrying: false

    // What is wrong decides what is offered: a damaged file can be restored, recovered or set
    // aside; a file in use, on a full disk or that cannot be written only needs the cause gone.
    property int problem: QuillwaveApp.Unusable
    // The date of the newest backup, or empty when there is none.
    property string lastBackupText: ""
    property string damagedFolder: ""
    property var restoreAction: function() {}
    property var recoverAction: function() {}
    property var startEmptyAction: function() {}

    readonly property bool _damaged: problem === QuillwaveApp.Damaged
    readonly property bool _canStartEmpty: _damaged || problem === QuillwaveApp.Unusable

    function _handleRetry() {
        _isRetrying = true
        Promise.resolve(_perform(retryAction)).then(function(result) {
            if (screen && result !== true)
                screen._isRetrying = false
        })
    }

    // One way out: a button and, under it, what it does.
    component Choice: ColumnLayout {
        id: choice
        property string label
        property string explanation
        property bool busy: false
        // The way out most likely to help is the one that stands out.
        property bool primary: false
        signal activated()
        spacing: 4
        Button {
            objectName: choice.objectName + "Button"
            Layout.alignment: Qt.AlignHCenter
            enabled: !choice.busy
            highlighted: choice.primary
            text: choice.label
            font.capitalization: Font.MixedCase
            Accessible.description: choice.explanation
            onClicked: choice.activated()
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: choice.explanation
            color: Material.color(Material.Grey, Material.Shade700)
            font.pixelSize: Typography.secondary
        }
    }

    function _choose(action) {
        _isRetrying = true
        _perform(action)
    }
    // The actions are handed in as functions; each answers what its function answers.
    function _perform(action) {
        return action()
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(parent.width - 48, 560)
            x: (parent.width - width) / 2
            y: Math.max(24, (screen.height - implicitHeight) / 2)
            spacing: 16

            StorageIcon {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 80
                Layout.preferredHeight: 80
                color: Material.color(Material.Red)
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Database Error"
                font.pixelSize: Typography.headline
                font.bold: true
            }
            Label {
                objectName: "databaseErrorMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: screen.errorMessage
                color: Material.color(Material.Grey, Material.Shade700)
                font.pixelSize: Typography.itemTitle
            }
            Label {
                // Reinstalling helps only when nothing better can be named.
                visible: screen.problem === QuillwaveApp.Unusable
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "The app cannot function without a working database. Please try again or reinstall the app if the problem persists."
                color: Material.color(Material.Grey, Material.Shade600)
                font.pixelSize: Typography.secondary
            }

            Choice {
                objectName: "restore"
                Layout.fillWidth: true
                busy: screen._isRetrying
                onActivated: screen._choose(screen.restoreAction)
                visible: screen._damaged && screen.lastBackupText !== ""
                primary: visible
                label: "Restore the last backup (" + screen.lastBackupText + ")"
                explanation: "Brings back the library as it was on " + screen.lastBackupText
                             + ". Documents imported and places reached since then are lost. The damaged file is kept in "
                             + screen.damagedFolder + "."
            }
            Choice {
                objectName: "recover"
                Layout.fillWidth: true
                busy: screen._isRetrying
                onActivated: screen._choose(screen.recoverAction)
                visible: screen._damaged
                primary: visible && screen.lastBackupText === ""
                label: "Recover what can be read"
                explanation: "Copies every document and passage that can still be read into a new library. A few passages or reading places may be missing. The damaged file is kept in "
                             + screen.damagedFolder + "."
            }
            Choice {
                objectName: "startEmpty"
                Layout.fillWidth: true
                busy: screen._isRetrying
                onActivated: screen._choose(screen.startEmptyAction)
                visible: screen._canStartEmpty
                label: "Start an empty library"
                explanation: "Starts again with no documents. The old database is moved to " + screen.damagedFolder
                             + ", not deleted, and your imported files stay in the imports folder."
            }
            Item { Layout.preferredHeight: 8 }
            ColumnLayout {
                visible: screen._isRetrying
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: screen._isRetrying
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: screen._damaged ? "Working…" : "Retrying…"
                }
            }
            Button {
                objectName: "retryButton"
                visible: !screen._isRetrying
                Layout.alignment: Qt.AlignHCenter
                // Trying the same damaged file again cannot help: for it, Retry steps back.
                highlighted: !screen._damaged
                flat: screen._damaged
                icon.source: "qrc:/qt/qml/Quillwave/qml/icons/refresh.svg"
                text: "Retry"
                font.capitalization: Font.MixedCase
                onClicked: screen._handleRetry()
            }
        }
    }
}
