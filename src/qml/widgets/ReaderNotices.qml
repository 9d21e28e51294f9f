// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Quillwave

// Shows the reader's one-time notices (audio not kept, position not saved) in a screen's message
// bar while that screen is on top, so that they reach the user whichever screen is shown; the
// model forgets each once it has been shown. One at a time: the next waits until the bar closes.
QtObject {
    id: relay

    property ReaderProvider provider: null
    required property MessageBar messageBar
    property bool active: false

    function showNext() {
        if (!provider || !active || messageBar.visible || provider.notice === "")
            return
        messageBar.show(provider.notice, "OK")
        provider.noticeShown()
    }

    onActiveChanged: showNext()

    readonly property Connections _fromProvider: Connections {
        target: relay.provider
        function onNoticeChanged() {
            relay.showNext()
        }
    }
    readonly property Connections _fromBar: Connections {
        target: relay.messageBar
        function onClosed() {
            relay.showNext()
        }
    }
}
