// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillwave

ApplicationWindow {
    id: window

    required property QuillwaveApp app

    width: 960
    height: 720
    minimumWidth: 480
    minimumHeight: 480
    visible: true
    title: "Quillwave"

    // The start-up screens always use the toolkit's default light look.
    Material.theme: Material.Light
    Material.primary: Material.DeepPurple
    Material.accent: Material.DeepPurple

    Loader {
        id: screen
        objectName: "startupScreen"
        anchors.fill: parent
        sourceComponent: {
            switch (window.app.status) {
            case QuillwaveApp.Initializing: return loading
            case QuillwaveApp.DatabaseError: return databaseError
            case QuillwaveApp.Failed: return failed
            default: return ready
            }
        }
    }

    Component {
        id: loading
        LoadingApp {}
    }

    Component {
        id: databaseError
        DatabaseErrorScreen {
            errorMessage: window.app.databaseErrorMessage
            problem: window.app.databaseProblem
            lastBackupText: window.app.lastBackupText
            damagedFolder: window.app.damagedFolder
            onRestore: function() { window.app.restoreLastBackup() }
            onRecover: function() { window.app.recoverDatabase() }
            onStartEmpty: function() { window.app.startEmptyLibrary() }
            // Starts a new run and yields false at once: the loading screen replaces this one.
            onRetry: function() {
                window.app.retryInitialization()
                return false
            }
        }
    }

    Component {
        id: failed
        ErrorApp {
            failureText: window.app.failureText
            onRetry: function() { window.app.retryInitialization() }
        }
    }

    Component {
        id: ready
        ReadyApp { app: window.app }
    }
}
