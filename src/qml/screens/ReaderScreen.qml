// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// Reads one document aloud: the current chunk with the spoken word highlighted, position and
// progress, transport, speed, font size and voice. All state is in the reader and settings models;
// the screen keeps only its three one-time message flags.
Page {
    id: screen
    objectName: "readerScreen"

    required property var navigator
    required property int documentId
    // The reader model (or a stand-in with the same properties in tests).
    required property QtObject readerProvider
    required property SettingsProvider settingsProvider

    readonly property QtObject reader: readerProvider
    readonly property SettingsProvider settings: settingsProvider

    property bool _resumeDialogShown: false
    property string _lastShownError: ""
    property bool _storageFullShown: false
    property bool _opening: false

    // "idle", "synthesizing", "playing", "paused" or "error".
    readonly property string status: reader ? String(reader.status).replace(/^.*\./, "") : "idle"
    readonly property string resumeOption: reader ? String(reader.resumeOption).replace(/^.*\./, "") : "none"
    readonly property bool synthesizing: status === "synthesizing"
    readonly property bool playing: status === "playing"
    readonly property var speeds: [0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0]
    readonly property var voices: settings ? settings.voiceModels : []
    readonly property real fontSize: settings ? settings.fontSize : 18
    readonly property bool onTop: StackView.status === StackView.Active || StackView.view === null
    readonly property bool dark: Material.theme === Material.Dark

    function speedLabel(speed) {
        const text = String(speed)
        return (text.indexOf(".") < 0 ? text + ".0" : text) + "x"
    }
    // A speed outside the list shows the 1.0x entry.
    function speedIndex(speed) {
        const index = speeds.indexOf(speed)
        return index >= 0 ? index : speeds.indexOf(1.0)
    }
    function voiceIndex() {
        const id = reader ? reader.currentVoiceId : ""
        for (let i = 0; i < voices.length; ++i)
            if (voices[i].id === id)
                return i
        return 0
    }

    function playPause() {
        if (!reader || synthesizing)
            return
        if (status === "playing")
            reader.requestPause()
        else if (status === "paused")
            reader.requestResume()
        else
            reader.requestPlay()
    }
    function previous() {
        if (reader && !synthesizing)
            reader.requestPrevious()
    }
    function next() {
        if (reader && !synthesizing)
            reader.requestNext()
    }
    function chooseVoice(index) {
        const voice = voices[index]
        // The reader switches the voice for this run; the stored choice stays with the settings.
        if (voice && reader && typeof reader.requestVoice === "function")
            reader.requestVoice(voice.id)
    }

    function _openDocument() {
        if (!reader)
            return
        _opening = true
        reader.requestOpen(documentId)
        if (!reader.isLoading)
            _opened()
    }
    function _opened() {
        _opening = false
        _checkResumeDialog()
    }
    function _checkResumeDialog() {
        if (_resumeDialogShown || resumeOption === "none")
            return
        _resumeDialogShown = true
        resumeDialog.option = resumeOption
        resumeDialog.open()
    }

    // The two notices, checked on every change of the model.
    function _checkNotices() {
        if (!reader)
            return
        const error = reader.playbackError
        if (error !== "" && error !== _lastShownError) {
            _lastShownError = error
            Qt.callLater(function() { messageBar.show(error, "Dismiss") })
        }
        if (reader.storageFullDetected) {
            if (!_storageFullShown) {
                _storageFullShown = true
                Qt.callLater(function() {
                    messageBar.show("Storage is full. Audio will continue playing but won't be cached.", "OK", 5000)
                })
            }
        } else {
            _storageFullShown = false
        }
    }

    Connections {
        target: screen.reader
        function onChanged() {
            screen._checkNotices()
            if (screen._opening && !screen.reader.isLoading)
                screen._opened()
        }
    }

    header: ToolBar {
        Material.foreground: "white"
        Material.background: Material.theme === Material.Dark ? "#3b2a63" : Material.primary
        RowLayout {
            anchors.fill: parent
            spacing: 4
            IconToolButton {
                objectName: "backButton"
                iconName: "back"
                tip: "Back"
                onClicked: screen.navigator.goBack()
            }
            Label {
                objectName: "readerTitle"
                Layout.fillWidth: true
                text: screen.reader && screen.reader.hasDocument ? screen.reader.title : "Reader"
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "positionLabel"
                Layout.rightMargin: 16
                visible: screen.reader !== null && screen.reader.hasDocument && screen.reader.totalChunks > 0
                text: screen.reader ? screen.reader.positionLabel : ""
                font.pixelSize: 16
            }
        }
    }

    BusyIndicator {
        objectName: "readerLoading"
        anchors.centerIn: parent
        visible: screen.reader !== null && screen.reader.isLoading
        running: visible
    }

    ColumnLayout {
        objectName: "readerError"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: screen.reader !== null && !screen.reader.isLoading && screen.reader.errorMessage !== ""
        spacing: 16
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            glyph: "error"
            size: 64
            color: Material.color(Material.Red)
        }
        Label {
            objectName: "readerErrorText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screen.reader ? screen.reader.errorMessage : ""
        }
    }

    ColumnLayout {
        objectName: "readerContent"
        anchors.fill: parent
        spacing: 0
        visible: screen.reader !== null && !screen.reader.isLoading && screen.reader.errorMessage === ""

        ProgressBar {
            objectName: "readerProgress"
            Layout.fillWidth: true
            visible: screen.reader !== null && screen.reader.totalChunks > 0
            from: 0
            to: 1
            value: screen.reader ? screen.reader.progressPercent / 100 : 0
        }

        Label {
            objectName: "sleepTimerLabel"
            Layout.fillWidth: true
            Layout.topMargin: 4
            horizontalAlignment: Text.AlignHCenter
            visible: text !== ""
            text: screen.reader ? screen.reader.sleepTimerText : ""
            color: Material.hintTextColor
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "noContentLabel"
                anchors.centerIn: parent
                visible: screen.reader !== null && !screen.reader.hasChunk
                text: "No content available"
                color: Material.hintTextColor
            }

            Flickable {
                id: chunkView
                objectName: "chunkView"
                anchors.fill: parent
                visible: screen.reader !== null && screen.reader.hasChunk
                contentHeight: card.height + 32
                clip: true
                ScrollBar.vertical: ScrollBar {}

                Rectangle {
                    id: card
                    objectName: "chunkCard"
                    readonly property bool emphasised: screen.playing || screen.synthesizing
                    x: 16
                    y: 16
                    width: chunkView.width - 32
                    height: chunkText.implicitHeight + 40
                    radius: 12
                    color: screen.dark ? "#2b2930" : "#fffbfe"
                    border.width: emphasised ? 2 : 1
                    border.color: emphasised ? screen.Material.primary : (screen.dark ? "#49454f" : "#cac4d0")

                    // The spoken word: a rounded mark behind its rectangle in the laid-out text, so the
                    // text itself is never re-parsed while the highlight moves.
                    Rectangle {
                        id: highlight
                        objectName: "wordHighlight"
                        readonly property int start: screen.reader ? screen.reader.highlightStart : -1
                        readonly property int length: screen.reader ? screen.reader.highlightLength : 0
                        // Laid out again whenever the text, its width or its size changes.
                        readonly property real layoutStamp: chunkText.revision
                        readonly property bool inText: layoutStamp >= 0 && start >= 0 && length > 0 && start + length <= chunkText.length
                        // The word's box: from its first character to the end of its last, on the line
                        // where it starts (a position at a line break belongs to both lines).
                        readonly property rect box: {
                            if (!inText)
                                return Qt.rect(0, 0, 0, 0)
                            let first = chunkText.positionToRectangle(start)
                            const second = chunkText.positionToRectangle(start + 1)
                            if (second.y > first.y)
                                first = Qt.rect(0, second.y, 0, second.height)
                            // A word that does not fit after its position was wrapped: it starts the next line.
                            if (first.x + wordMetrics.advanceWidth > chunkText.width + 1) {
                                const lineStep = chunkText.font.pixelSize * 1.6
                                first = Qt.rect(0, first.y + lineStep, 0, first.height)
                            }
                            return Qt.rect(first.x, first.y, Math.min(wordMetrics.advanceWidth, chunkText.width - first.x), first.height)
                        }
                        TextMetrics {
                            id: wordMetrics
                            font: chunkText.font
                            text: highlight.inText ? chunkText.plain.substr(highlight.start, highlight.length) : ""
                        }
                        visible: screen.playing && inText
                        x: chunkText.x + box.x - 3
                        y: chunkText.y + box.y + (box.height - height) / 2
                        width: box.width + 6
                        height: screen.fontSize * 1.35
                        radius: 6
                        color: screen.dark ? "#4f378b" : "#eaddff"
                    }

                    TextEdit {
                        id: chunkText
                        objectName: "chunkText"
                        x: 20
                        y: 20
                        width: card.width - 40
                        readOnly: true
                        selectByMouse: false
                        activeFocusOnPress: false
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.RichText
                        color: screen.Material.foreground
                        font.pixelSize: screen.fontSize
                        // The chunk's own text, in its whitespace, with 1.6 line height.
                        readonly property string plain: screen.reader ? screen.reader.chunkText : ""
                        // Bumped once the text has been laid out again, so the highlight is measured
                        // on the new lines and not on the old ones.
                        property int revision: 0
                        function relayout() { revision += 1 }
                        onWidthChanged: relayoutTimer.restart()
                        onContentHeightChanged: relayoutTimer.restart()
                        onLineCountChanged: relayoutTimer.restart()
                        onTextChanged: relayoutTimer.restart()
                        onFontChanged: relayoutTimer.restart()
                        Timer {
                            id: relayoutTimer
                            interval: 0
                            onTriggered: chunkText.relayout()
                        }
                        text: "<div style=\"white-space: pre-wrap; line-height: 160%;\">"
                              + plain.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") + "</div>"
                    }
                }
            }
        }

        RowLayout {
            objectName: "synthesizingRow"
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 4
            visible: screen.synthesizing
            BusyIndicator {
                implicitWidth: 24
                implicitHeight: 24
                running: parent.visible
            }
            Label { text: "Synthesizing audio..." }
        }

        RowLayout {
            objectName: "controlsBar"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 8

            AppIcon { glyph: "speed" }
            ComboBox {
                id: speedBox
                objectName: "readerSpeedBox"
                implicitWidth: 100
                model: screen.speeds.map(s => screen.speedLabel(s))
                currentIndex: screen.reader ? screen.speedIndex(screen.reader.currentSpeed) : 2
                onActivated: index => screen.reader.requestSpeed(screen.speeds[index])
            }
            Item { implicitWidth: 8 }
            IconToolButton {
                objectName: "decreaseFontButton"
                iconName: "text_decrease"
                tip: "Decrease font size"
                enabled: screen.settings !== null && screen.settings.canDecreaseFontSize
                onClicked: screen.settings.requestDecreaseFontSize()
            }
            Label {
                objectName: "fontSizeLabel"
                text: Math.trunc(screen.fontSize)
                horizontalAlignment: Text.AlignHCenter
                Layout.preferredWidth: 24
            }
            IconToolButton {
                objectName: "increaseFontButton"
                iconName: "text_increase"
                tip: "Increase font size"
                enabled: screen.settings !== null && screen.settings.canIncreaseFontSize
                onClicked: screen.settings.requestIncreaseFontSize()
            }
            Item { implicitWidth: 8; visible: voiceBox.visible }
            AppIcon { glyph: "voice"; visible: voiceBox.visible }
            ComboBox {
                id: voiceBox
                objectName: "readerVoiceBox"
                Layout.fillWidth: true
                visible: screen.voices.length > 1
                model: screen.voices.map(v => v.name)
                currentIndex: screen.voiceIndex()
                onActivated: index => screen.chooseVoice(index)
            }
            Item { Layout.fillWidth: true; visible: !voiceBox.visible }
        }

        Pane {
            objectName: "playbackPanel"
            Layout.fillWidth: true
            Layout.topMargin: 8
            padding: 8
            background: Rectangle {
                color: screen.dark ? "#2b2930" : "#f3edf7"
                radius: 16
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: parent.radius; color: parent.color }
            }

            RowLayout {
                anchors.fill: parent
                Item { Layout.fillWidth: true }
                IconToolButton {
                    objectName: "previousButton"
                    iconName: "skip_previous"
                    tip: "Previous paragraph"
                    icon.width: 32
                    icon.height: 32
                    enabled: !screen.synthesizing
                    onClicked: screen.previous()
                }
                Item { Layout.fillWidth: true }
                IconToolButton {
                    objectName: "stopButton"
                    iconName: "stop"
                    tip: "Stop"
                    icon.width: 32
                    icon.height: 32
                    enabled: screen.status === "playing" || screen.status === "paused" || screen.synthesizing
                    onClicked: screen.reader.requestStop()
                }
                Item { Layout.fillWidth: true }
                RoundButton {
                    objectName: "playPauseButton"
                    implicitWidth: 72
                    implicitHeight: 72
                    highlighted: true
                    enabled: !screen.synthesizing
                    icon.source: "qrc:/qt/qml/Quillwave/qml/icons/" + (screen.playing ? "pause" : "play") + ".svg"
                    icon.width: 36
                    icon.height: 36
                    readonly property string tip: screen.playing ? "Pause" : "Play"
                    ToolTip.visible: hovered
                    ToolTip.text: tip
                    ToolTip.delay: 600
                    onClicked: screen.playPause()
                }
                Item { Layout.fillWidth: true }
                IconToolButton {
                    objectName: "nextButton"
                    iconName: "skip_next"
                    tip: "Next paragraph"
                    icon.width: 32
                    icon.height: 32
                    enabled: !screen.synthesizing
                    onClicked: screen.next()
                }
                Item { Layout.fillWidth: true }
            }
        }
    }

    Dialog {
        id: resumeDialog
        objectName: "resumeDialog"
        property string option: "continueOrRestart"
        readonly property bool completed: option === "completedRestart"

        parent: Overlay.overlay
        anchors.centerIn: parent
        Material.theme: screen.Material.theme
        Material.primary: screen.Material.primary
        Material.accent: screen.Material.accent
        Overlay.modal: Rectangle { color: "#80000000" }
        width: Math.min(520, screen.width - 48)
        modal: true
        closePolicy: Popup.NoAutoClose
        title: completed ? "Document Complete" : "Resume Reading"

        Label {
            objectName: "resumeDialogText"
            width: parent.width
            wrapMode: Text.Wrap
            text: resumeDialog.completed
                  ? "You have finished reading this document. What would you like to do?"
                  : "You have a saved reading position. Where would you like to start?"
        }
        footer: DialogButtonBox {
            Button {
                objectName: "resumeRestartButton"
                text: "Start from beginning"
                flat: true
                onClicked: {
                    resumeDialog.close()
                    screen.reader.requestRestart()
                }
            }
            Button {
                objectName: "resumeContinueButton"
                text: resumeDialog.completed ? "Go to last position" : "Continue from last position"
                highlighted: true
                onClicked: {
                    resumeDialog.close()
                    screen.reader.requestContinue()
                }
            }
        }
    }

    MessageBar {
        id: messageBar
        appDark: screen.Material.theme === Material.Dark
        // Above the transport panel, so the buttons stay reachable while a bar is up.
        liftedBy: 120
    }

    readonly property bool _keysActive: onTop && !resumeDialog.visible
    Shortcut {
        objectName: "spaceShortcut"
        sequence: "Space"
        enabled: screen._keysActive
        onActivated: screen.playPause()
    }
    Shortcut {
        objectName: "leftShortcut"
        sequence: "Left"
        enabled: screen._keysActive
        onActivated: screen.previous()
    }
    Shortcut {
        objectName: "rightShortcut"
        sequence: "Right"
        enabled: screen._keysActive
        onActivated: screen.next()
    }
    Shortcut {
        objectName: "escapeShortcut"
        sequence: "Escape"
        enabled: screen._keysActive
        onActivated: screen.navigator.goBack()
    }

    Component.onCompleted: {
        _checkNotices()
        // After the first frame: the screen shows what the model holds, then opens its document.
        Qt.callLater(_openDocument)
    }
}
