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
    // The Material style sets its fonts in pixels, deaf to the desktop's text size; every control
    // and popup inherits this one.
    font.pixelSize: Typography.body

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

    // The screens below reach the window's application, which qmllint sees only in a file with
    // "pragma ComponentBehavior: Bound"; but Qt 6.4's Loader gives each loaded screen a context of
    // its own, where a bound component refuses to be made.
    // qmllint disable unqualified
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
            restoreAction: function() { window.app.restoreLastBackup() }
            recoverAction: function() { window.app.recoverDatabase() }
            startEmptyAction: function() { window.app.startEmptyLibrary() }
            // Starts a new run and yields false at once: the loading screen replaces this one.
            retryAction: function() {
                window.app.retryInitialization()
                return false
            }
        }
    }

    Component {
        id: failed
        ErrorApp {
            failureText: window.app.failureText
            onRetryRequested: window.app.retryInitialization()
        }
    }

    Component {
        id: ready
        ReadyApp { app: window.app }
    }
    // qmllint enable unqualified
}
