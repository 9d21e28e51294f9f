// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick

// Runs the queued calls once the change being handled now is over, in the order they came: the
// job of Qt.callLater, in a form the QML tooling can check.
Timer {
    id: deferred
    interval: 0

    property var _calls: []

    function run(call) {
        _calls.push(call)
        restart()
    }

    onTriggered: {
        const calls = _calls
        _calls = []
        for (const call of calls)
            call()
    }
}
