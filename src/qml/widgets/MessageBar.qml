// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// A floating message at the bottom of its page, above dialogs opened before it. A new message
// replaces the one on screen at once: the newest news is what the user needs, and a queue of
// stale bars to click away is not. One with an action stays until the action is pressed, one
// without hides after its time.
Popup {
    id: bar
    objectName: "messageBar"

    // Every message shown so far, oldest first; tests read it.
    property var shownTexts: []
    property string text: ""
    property string actionText: ""
    // The bar is drawn in the opposite look of the application.
    property bool appDark: false
    property real liftedBy: 24
    readonly property var colors: ThemePalette.forTheme(appDark)

    // The program's internal failure names ("Exception: ") mean nothing to a user.
    function readable(text) {
        return String(text).replace(/(^|: )Exception: /g, "$1")
    }

    function show(text, actionText, timeoutMs) {
        bar.text = readable(text)
        bar.actionText = actionText || ""
        shownTexts = shownTexts.concat([bar.text])
        hideTimer.stop()
        if (timeoutMs > 0) {
            hideTimer.interval = timeoutMs
            hideTimer.start()
        }
        open()
    }

    // The action was pressed (not merely replaced or timed out): what it reported has been read.
    signal actionTriggered()

    function dismiss() {
        hideTimer.stop()
        close()
    }

    parent: Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: parent.height - height - liftedBy
    width: Math.min(560 * Typography.scale, parent.width - 32)
    padding: 0
    modal: false
    closePolicy: Popup.NoAutoClose
    Material.theme: appDark ? Material.Light : Material.Dark

    background: Rectangle {
        radius: 4
        color: bar.colors.messageBar
    }

    contentItem: RowLayout {
        // The focus ring on the action, which sits on the bar's colour.
        readonly property color focusRingColor: bar.colors.messageBarAction
        spacing: 8
        Label {
            objectName: "messageBarText"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: bar.actionText === "" ? 16 : 0
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            text: bar.text
            color: bar.colors.onMessageBar
            wrapMode: Text.Wrap
            // Where a screen reader finds news: an alert with the message as its name.
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Button {
            objectName: "messageBarAction"
            visible: bar.actionText !== ""
            Layout.rightMargin: 8
            flat: true
            text: bar.actionText
            Material.foreground: bar.colors.messageBarAction
            Accessible.description: bar.text
            onClicked: {
                bar.actionTriggered()
                bar.dismiss()
            }
        }
    }

    Timer {
        id: hideTimer
        onTriggered: bar.close()
    }
}
