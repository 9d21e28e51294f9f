// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A floating message at the bottom of its page, above dialogs opened before it. Messages are
// shown one after another; one with an action stays until the action is pressed, one without
// hides after its time.
Popup {
    id: bar
    objectName: "messageBar"

    // Every message shown so far, oldest first; tests read it.
    property var shownTexts: []
    property string text: ""
    property string actionText: ""
    property var _queue: []
    // The bar is drawn in the opposite look of the application.
    property bool appDark: false
    property real liftedBy: 24

    function show(text, actionText, timeoutMs) {
        _queue.push({ text: text, actionText: actionText || "", timeoutMs: timeoutMs || 0 })
        if (!opened && !visible)
            _next()
    }

    function dismiss() {
        hideTimer.stop()
        close()
    }

    function _next() {
        const message = _queue.shift()
        if (!message)
            return
        text = message.text
        actionText = message.actionText
        shownTexts = shownTexts.concat([message.text])
        if (message.timeoutMs > 0) {
            hideTimer.interval = message.timeoutMs
            hideTimer.restart()
        }
        open()
    }

    onClosed: Qt.callLater(_next)

    parent: Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: parent.height - height - liftedBy
    width: Math.min(560, parent.width - 32)
    padding: 0
    modal: false
    closePolicy: Popup.NoAutoClose
    Material.theme: appDark ? Material.Light : Material.Dark

    background: Rectangle {
        radius: 4
        color: bar.appDark ? "#e6e0e9" : "#322f35"
    }

    contentItem: RowLayout {
        spacing: 8
        Label {
            objectName: "messageBarText"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            text: bar.text
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "messageBarAction"
            visible: bar.actionText !== ""
            Layout.rightMargin: 8
            flat: true
            text: bar.actionText
            Material.foreground: bar.appDark ? Material.color(Material.DeepPurple) : "#d0bcff"
            onClicked: bar.dismiss()
        }
    }

    Timer {
        id: hideTimer
        onTriggered: bar.close()
    }
}
