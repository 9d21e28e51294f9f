// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// Reads one document aloud: the current chunk with the spoken word highlighted, position and
// progress, transport, speed, font size and voice. All state is in the reader and settings models;
// the screen keeps only its one-time message flags.
Page {
    id: screen
    objectName: "readerScreen"

    required property var navigator
    required property int documentId
    // Opened by "Continue": straight to the saved position, no question.
    property bool continueReading: false
    required property ReaderProvider readerProvider
    required property SettingsProvider settingsProvider

    readonly property ReaderProvider reader: readerProvider
    readonly property SettingsProvider settings: settingsProvider

    property bool _resumeDialogShown: false
    property string _lastShownError: ""
    property bool _opening: false

    // A ReadingState.Status and a ReadingState.Resume.
    readonly property int status: reader ? reader.status : ReadingState.Idle
    readonly property int resumeOption: reader ? reader.resumeOption : ReadingState.None
    readonly property bool synthesizing: status === ReadingState.Synthesizing
    readonly property bool playing: status === ReadingState.Playing
    readonly property bool paused: status === ReadingState.Paused
    readonly property bool finished: reader ? reader.finished : false
    readonly property string otherReading: reader ? reader.otherReadingTitle : ""
    readonly property var colors: ThemePalette.forTheme(Material.theme === Material.Dark)
    readonly property var voices: settings ? settings.voiceModels : []
    // The reading size the user chose, grown with the desktop's text size like every other text.
    readonly property real chosenFontSize: settings ? settings.fontSize : 18
    readonly property real fontSize: chosenFontSize * Typography.scale
    readonly property bool onTop: StackView.status === StackView.Active || StackView.view === null
    readonly property bool dark: Material.theme === Material.Dark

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
        if (playing)
            reader.requestPause()
        else if (paused)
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
    function previousSentence() {
        if (reader && !synthesizing)
            reader.requestPreviousSentence()
    }
    function nextSentence() {
        if (reader && !synthesizing)
            reader.requestNextSentence()
    }
    readonly property ChapterListModel chapters: reader ? reader.chapters : null
    readonly property bool hasChapters: chapters !== null && chapters.count > 0
    function nextChapter() {
        if (reader && !synthesizing && hasChapters)
            reader.requestNextChapter()
    }
    function previousChapter() {
        if (reader && !synthesizing && hasChapters)
            reader.requestPreviousChapter()
    }
    function addBookmark() {
        if (!reader || !reader.hasDocument)
            return
        bookmarkDialog.row = -1
        bookmarkDialog.open()
    }
    function toggleContents() {
        if (!reader || !reader.hasDocument)
            return
        if (contentsDrawer.opened)
            contentsDrawer.close()
        else
            contentsDrawer.open()
    }
    // A right click (or the menu key) on a word of the text: where another part of the screen
    // hangs its context menu. `word` is the reader's wordAt() for the position: start, length, text.
    signal wordContextRequested(var word, real x, real y)
    function chooseVoice(index) {
        const voice = voices[index]
        // The reader switches the voice for this run; the stored choice stays with the settings.
        if (voice && reader)
            reader.requestVoice(voice.id)
    }

    function _openDocument() {
        if (!reader)
            return
        _opening = true
        reader.requestOpen(documentId, continueReading)
        if (!reader.isLoading)
            _opened()
    }
    function _opened() {
        _opening = false
        _checkResumeDialog()
    }
    function _checkResumeDialog() {
        if (_resumeDialogShown || resumeOption === ReadingState.None)
            return
        _resumeDialogShown = true
        resumeDialog.option = resumeOption
        resumeDialog.open()
    }

    // A new playback error, checked on every change of the model.
    function _checkError() {
        if (!reader)
            return
        const error = reader.playbackError
        if (error !== "" && error !== _lastShownError) {
            _lastShownError = error
            later.run(function() { messageBar.show(error, "Dismiss") })
        }
    }
    ReaderNotices {
        id: notices
        provider: screen.reader
        messageBar: messageBar
        active: screen.onTop
    }

    DeferredCalls { id: later }

    Connections {
        target: screen.reader
        function onPlaybackChanged() {
            screen._checkError()
        }
        function onDocumentChanged() {
            if (screen._opening && !screen.reader.isLoading)
                screen._opened()
        }
    }
    // A setting changed here that could not be stored says so here.
    Connections {
        target: screen.settings
        function onChangeNotStored(message) {
            // The lists show what the user picked; back to what is in effect.
            speedBox.currentIndex = Qt.binding(() => SpeechSpeeds.indexOf(screen.reader ? screen.reader.currentSpeed : 1.0))
            voiceBox.currentIndex = Qt.binding(() => screen.voiceIndex())
            // Also while the page is still coming in: the message cannot wait for a later change.
            if (screen.StackView.status !== StackView.Inactive)
                messageBar.show(message, "Dismiss")
        }
    }

    header: ToolBar {
        // The focus ring on the bar's buttons, which sit on the bar's colour.
        readonly property color focusRingColor: screen.colors.onAppBar
        Material.foreground: screen.colors.onAppBar
        Material.background: screen.colors.appBar
        RowLayout {
            anchors.fill: parent
            spacing: 4
            IconToolButton {
                objectName: "backButton"
                iconName: "back"
                tip: "Back to the library"
                onClicked: screen.navigator.goBack()
            }
            IconToolButton {
                objectName: "contentsButton"
                iconName: "toc"
                tip: "Contents and bookmarks (Ctrl+T)"
                visible: screen.reader !== null && screen.reader.hasDocument
                onClicked: screen.toggleContents()
            }
            Label {
                objectName: "readerTitle"
                Layout.fillWidth: true
                text: screen.reader && screen.reader.hasDocument ? screen.reader.title : "Reader"
                font.pixelSize: Typography.title
                font.weight: Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.Heading
            }
            ReaderPronunciations {
                id: pronunciations
                provider: screen.settings ? screen.settings.pronunciations : null
                documentId: screen.documentId
                currentWord: provider && screen.reader && screen.reader.highlightStart >= 0
                    ? provider.wordAt(chunkText.plain, screen.reader.highlightStart) : ""
            }
            Label {
                objectName: "documentLanguage"
                Layout.rightMargin: 8
                visible: text !== ""
                text: (screen.reader && screen.reader.documentLanguageName) || ""
                Accessible.name: "Language: " + text
                font.pixelSize: Typography.body
                color: screen.colors.secondaryText
            }
            Label {
                objectName: "positionLabel"
                Layout.rightMargin: 16
                visible: screen.reader !== null && screen.reader.hasDocument && screen.reader.totalChunks > 0
                text: screen.reader ? screen.reader.positionLabel : ""
                Accessible.name: "Paragraph " + text.replace("/", " of ")
                font.pixelSize: Typography.itemTitle
            }
            IconToolButton {
                objectName: "bookmarkButton"
                iconName: "bookmark"
                tip: "Add a bookmark (Ctrl+B)"
                visible: screen.reader !== null && screen.reader.hasDocument
                onClicked: screen.addBookmark()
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
            color: screen.colors.danger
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

        // Another document is being read: say which, and how to get to it; Play here reads this one.
        Pane {
            objectName: "otherReadingNotice"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            visible: screen.otherReading !== ""
            padding: 8
            leftPadding: 12
            background: Rectangle {
                radius: 12
                color: screen.colors.surface
                border.width: 1
                border.color: screen.colors.accent
            }
            RowLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 12
                AppIcon {
                    glyph: "info"
                    color: screen.colors.accent
                }
                Label {
                    objectName: "otherReadingText"
                    Layout.fillWidth: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: "Now reading “" + screen.otherReading + "”. Play reads this document instead."
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "otherReadingGo"
                    text: "Go to it"
                    Accessible.description: "Opens the document being read"
                    flat: true
                    onClicked: {
                        const id = screen.reader.otherReadingDocumentId
                        screen.navigator.goBack()
                        screen.navigator.openRoute("/reader", id)
                    }
                }
            }
        }

        ProgressBar {
            objectName: "readerProgress"
            Layout.fillWidth: true
            visible: screen.reader !== null && screen.reader.totalChunks > 0
            from: 0
            to: 1
            value: screen.reader ? screen.reader.progressPercent / 100 : 0
            Accessible.name: "Reading progress"
            Accessible.description: Math.round(value * 100) + " %"
        }

        // What the reader is doing, for a screen reader: the screen shows it by the play button's
        // icon and the card's border, which a screen reader cannot see.
        Item {
            objectName: "readingStatus"
            Layout.preferredHeight: 1
            Layout.preferredWidth: 1
            readonly property string text: screen.synthesizing ? "Preparing the audio"
                                           : screen.playing ? "Reading aloud"
                                           : screen.paused ? "Paused"
                                           : screen.finished ? "Finished. Play starts it again"
                                           : screen.status === ReadingState.Error ? "Stopped by an error"
                                           : "Stopped"
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }

        // The chapter being read: it follows the audio, also while paused.
        Label {
            objectName: "chapterTitle"
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            horizontalAlignment: Text.AlignHCenter
            visible: text !== ""
            text: screen.chapters ? screen.chapters.currentTitle : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Typography.lead
            font.weight: Font.Medium
            color: screen.colors.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: "Chapter: " + text
        }

        Label {
            objectName: "finishedLabel"
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            horizontalAlignment: Text.AlignHCenter
            visible: screen.finished
            text: "Finished. Play starts it again."
            wrapMode: Text.Wrap
            font.pixelSize: Typography.lead
            font.weight: Font.Medium
        }

        Label {
            objectName: "timeLeftLabel"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            horizontalAlignment: Text.AlignHCenter
            visible: text !== ""
            text: screen.reader ? screen.reader.timeLeftText : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Typography.secondary
            color: screen.colors.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Label {
            objectName: "sleepTimerLabel"
            Layout.fillWidth: true
            Layout.topMargin: 4
            horizontalAlignment: Text.AlignHCenter
            visible: text !== ""
            text: screen.reader ? screen.reader.sleepTimerText : ""
            // A checked text colour: the toolkit's hint grey is about 2.6:1.
            color: screen.colors.secondaryText
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "noContentLabel"
                anchors.centerIn: parent
                visible: screen.reader !== null && !screen.reader.hasChunk
                text: "No content available"
                color: screen.colors.secondaryText
            }

            Flickable {
                id: chunkView
                objectName: "chunkView"
                anchors.fill: parent
                visible: screen.reader !== null && screen.reader.hasChunk
                contentHeight: card.height + 32
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { id: chunkScrollBar }

                // The spoken word is kept in view: when it leaves the visible part the text scrolls
                // to bring it back, a third from the top, unless the user has just scrolled by hand
                // (then their place is kept for a few seconds).
                property bool _autoScrolling: false
                readonly property bool userScrolledRecently: userScrollHold.running
                // Any move of the text not made here is the user's: a drag, the wheel, the scroll bar.
                onContentYChanged: if (!_autoScrolling) userScrollHold.restart()
                Timer {
                    id: userScrollHold
                    objectName: "userScrollHold"
                    interval: 4000
                }
                function scrollTo(y) {
                    const limit = Math.max(0, contentHeight - height)
                    _autoScrolling = true
                    contentY = Math.max(0, Math.min(limit, y))
                    _autoScrolling = false
                }
                function followWord() {
                    if (!highlight.shown || userScrolledRecently || height <= 0)
                        return
                    const top = card.y + chunkText.y + highlight.wordTop
                    const bottom = card.y + chunkText.y + highlight.wordBottom
                    const margin = Math.min(height / 4, screen.fontSize * 2)
                    if (top - margin < contentY || bottom + margin > contentY + height)
                        scrollTo(top - height / 3)
                }
                Connections {
                    target: highlight
                    function onBoxesChanged() { chunkView.followWord() }
                }
                onHeightChanged: followWord()
                // A new chunk starts at its top, following the voice again.
                Connections {
                    target: chunkText
                    function onPlainChanged() {
                        userScrollHold.stop()
                        chunkView.scrollTo(0)
                    }
                }

                Rectangle {
                    id: card
                    objectName: "chunkCard"
                    readonly property bool emphasised: screen.playing || screen.synthesizing
                    // A comfortable measure: lines of about 75 characters on a wide window.
                    readonly property real measure: lineSample.advanceWidth + 40
                    x: Math.max(16, (chunkView.width - width) / 2)
                    y: 16
                    width: Math.min(chunkView.width - 32, measure)
                    height: chunkText.contentHeight + chunkText.lastLineRoom + 40
                    radius: 12
                    color: screen.colors.readingBackground
                    border.width: emphasised ? 2 : 1
                    border.color: emphasised ? screen.colors.accent : screen.colors.outline

                    TextMetrics {
                        id: lineSample
                        font: chunkText.font
                        text: "It is a truth universally acknowledged, that a single man in possession of"
                    }

                    // The spoken word: rounded marks behind its boxes in the laid-out text (one per
                    // line when the word is broken across lines, as at a hyphen), so the text itself
                    // is never re-parsed while the highlight moves.
                    Item {
                        id: highlight
                        objectName: "wordHighlight"
                        readonly property int start: screen.reader ? screen.reader.highlightStart : -1
                        readonly property int length: screen.reader ? screen.reader.highlightLength : 0
                        // Laid out again whenever the text, its width or its size changes.
                        readonly property real layoutStamp: chunkText.revision
                        readonly property bool inText: layoutStamp >= 0 && start >= 0 && length > 0 && start + length <= chunkText.length
                        // A paused word stays marked, so the listener sees where reading stopped.
                        readonly property bool shown: (screen.playing || screen.paused) && inText && boxes.length > 0
                        readonly property var boxes: inText ? chunkText.boxesOf(start, length, layoutStamp) : []
                        readonly property real wordTop: boxes.length > 0 ? boxes[0].y : 0
                        readonly property real wordBottom: boxes.length > 0 ? boxes[boxes.length - 1].y + boxes[boxes.length - 1].height : 0
                        x: chunkText.x
                        y: chunkText.y
                        visible: shown
                        Repeater {
                            model: highlight.boxes
                            delegate: Rectangle {
                                required property var modelData
                                objectName: "wordHighlightBox"
                                x: modelData.x - 3
                                y: modelData.y + (modelData.height - height) / 2
                                width: modelData.width + 6
                                height: Math.min(modelData.height, screen.fontSize * 1.45)
                                radius: 6
                                color: screen.colors.highlight
                            }
                        }
                    }

                    // A click on a word reads from its paragraph; a right click asks for the word's menu.
                    MouseArea {
                        objectName: "chunkTextMouse"
                        anchors.fill: chunkText
                        z: 1
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        cursorShape: Qt.PointingHandCursor
                        onClicked: (mouse) => {
                            const position = chunkText.positionAt(mouse.x, mouse.y)
                            if (!screen.reader)
                                return
                            if (mouse.button === Qt.RightButton) {
                                const word = screen.reader.wordAt(position)
                                if (word.length !== undefined)
                                    screen.wordContextRequested(word, mouse.x, mouse.y)
                            } else if (screen.reader.wordAt(position).length !== undefined) {
                                screen.reader.requestReadFrom(position)
                            }
                        }
                    }

                    TextEdit {
                        id: chunkText
                        objectName: "chunkText"
                        Keys.onReturnPressed: if (screen.reader) screen.reader.requestReadFrom(cursorPosition)
                        Keys.onEnterPressed: if (screen.reader) screen.reader.requestReadFrom(cursorPosition)
                        x: 20
                        y: 20
                        width: card.width - 40
                        readOnly: true
                        selectByMouse: false
                        activeFocusOnPress: false
                        // Reached with Tab, read by a screen reader as read-only text with its caret
                        // on the word being spoken, from where it reads the sentence on.
                        activeFocusOnTab: true
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Text being read"
                        Accessible.readOnly: true
                        Accessible.multiLine: true
                        // Right-click a word: "Pronounce as…" for it.
                        TapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: (point) => {
                                if (!pronunciations.provider)
                                    return
                                const word = pronunciations.provider.wordAt(chunkText.plain,
                                    chunkText.positionAt(point.position.x, point.position.y))
                                if (word !== "")
                                    pronunciations.pronounceWord(word)
                            }
                        }
                        readonly property int spokenAt: highlight.inText ? highlight.start : 0
                        onSpokenAtChanged: if (spokenAt <= length) cursorPosition = spokenAt
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.RichText
                        color: screen.colors.readingText
                        font.pixelSize: Math.round(screen.fontSize)
                        // The chunk's own text, in its whitespace, with 1.6 line height.
                        readonly property string plain: screen.reader ? screen.reader.chunkText : ""
                        // The extra leading of the last line, which the laid-out height leaves out.
                        readonly property real lastLineRoom: font.pixelSize * 0.6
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
                        FontMetrics {
                            id: glyphMetrics
                            font: chunkText.font
                        }
                        // The word's boxes, one per line it lies on: each character is placed by the
                        // layout itself, so a word the layout broke (at a hyphen, or a word longer
                        // than the line) is marked where its pieces really are.
                        function boxesOf(first, count, stamp) {
                            const result = []
                            let current = null
                            for (let i = first; i < first + count; ++i) {
                                const here = positionToRectangle(i)
                                const next = positionToRectangle(i + 1)
                                const advance = glyphMetrics.advanceWidth(plain.charAt(i))
                                // A character at the end of a line ends at its own advance, not at
                                // the next line's start.
                                const right = next.y === here.y && next.x >= here.x ? next.x : here.x + advance
                                if (current && Math.abs(current.y - here.y) < 1) {
                                    current.width = Math.max(current.width, right - current.x)
                                } else {
                                    current = { x: here.x, y: here.y, width: Math.max(0, right - here.x), height: here.height }
                                    result.push(current)
                                }
                            }
                            return result.map(b => Qt.rect(b.x, b.y, Math.min(b.width, width - b.x), b.height))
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
            Label {
                text: "Synthesizing audio..."
                Accessible.role: Accessible.StatusBar
                Accessible.name: text
            }
        }

        // Speed, font size and voice, centred under the text; the voice list gives up width first
        // and cuts its name with an ellipsis on a narrow window.
        RowLayout {
            objectName: "controlsBar"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: screen.width - 24
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 4

            AppIcon { glyph: "speed"; visible: screen.width >= 560 }
            ComboBox {
                id: speedBox
                objectName: "readerSpeedBox"
                // Wide enough for the widest speed at any text size: the box never cuts it.
                implicitContentWidthPolicy: ComboBox.WidestText
                implicitWidth: Math.max(100, implicitContentWidth + leftPadding + rightPadding)
                Layout.minimumWidth: implicitWidth
                model: SpeechSpeeds.labels
                currentIndex: SpeechSpeeds.indexOf(screen.reader ? screen.reader.currentSpeed : 1.0)
                onActivated: index => screen.reader.requestSpeed(SpeechSpeeds.at(index))
                ToolTip.visible: hovered && !popup.visible
                ToolTip.text: "Speech speed"
                ToolTip.delay: 600
                Accessible.name: "Speech speed"
                Accessible.description: displayText
                // A step up or down the list without opening it, for assistive tools.
                Accessible.onIncreaseAction: if (currentIndex + 1 < count) screen.reader.requestSpeed(SpeechSpeeds.at(currentIndex + 1))
                Accessible.onDecreaseAction: if (currentIndex > 0) screen.reader.requestSpeed(SpeechSpeeds.at(currentIndex - 1))
            }
            Item { implicitWidth: 4 }
            IconToolButton {
                objectName: "decreaseFontButton"
                iconName: "text_decrease"
                tip: "Decrease text size"
                enabled: screen.settings !== null && screen.settings.canDecreaseFontSize
                onClicked: screen.settings.requestDecreaseFontSize()
            }
            Label {
                objectName: "fontSizeLabel"
                text: Math.trunc(screen.chosenFontSize)
                horizontalAlignment: Text.AlignHCenter
                Layout.preferredWidth: Math.max(implicitWidth, 24 * Typography.scale)
                Accessible.name: "Text size " + text
            }
            IconToolButton {
                objectName: "increaseFontButton"
                iconName: "text_increase"
                tip: "Increase text size"
                enabled: screen.settings !== null && screen.settings.canIncreaseFontSize
                onClicked: screen.settings.requestIncreaseFontSize()
            }
            Item { implicitWidth: 4; visible: voiceBox.visible }
            AppIcon { glyph: "voice"; visible: voiceBox.visible && screen.width >= 560 }
            ComboBox {
                id: voiceBox
                objectName: "readerVoiceBox"
                Layout.fillWidth: true
                Layout.preferredWidth: 240
                Layout.minimumWidth: 88
                visible: screen.voices.length > 1
                model: screen.voices.map(v => v.name)
                currentIndex: screen.voiceIndex()
                onActivated: index => screen.chooseVoice(index)
                ToolTip.visible: hovered && !popup.visible
                ToolTip.text: displayText
                ToolTip.delay: 600
                Accessible.name: "Voice"
                Accessible.description: displayText
                contentItem: Label {
                    objectName: "readerVoiceName"
                    leftPadding: 12
                    text: voiceBox.displayText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
                // The list is as wide as the longest name, up to the window's width: a narrow
                // window or a large desktop text size would otherwise cut the names.
                FontMetrics {
                    id: voiceNameMetrics
                    font.pixelSize: voiceBox.font.pixelSize
                    font.family: voiceBox.font.family
                    font.weight: Font.DemiBold
                }
                popup.x: voiceBox.width - voiceBox.popup.width
                popup.width: Math.max(voiceBox.width, Math.min(
                    screen.voices.reduce((widest, v) => Math.max(widest, voiceNameMetrics.advanceWidth(v.name)), 0)
                        + 48 * Typography.scale, screen.width - 16))
                delegate: MenuItem {
                    required property int index
                    required property var modelData
                    width: ListView.view.width
                    text: modelData
                    highlighted: voiceBox.highlightedIndex === index
                    font.weight: voiceBox.currentIndex === index ? Font.DemiBold : Font.Normal
                    hoverEnabled: voiceBox.hoverEnabled
                }
            }
        }

        Pane {
            objectName: "playbackPanel"
            Layout.fillWidth: true
            Layout.topMargin: 8
            padding: 8
            background: Rectangle {
                color: screen.colors.surface
                radius: 16
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: parent.radius; color: parent.color }
            }
            implicitHeight: playButton.implicitHeight + topPadding + bottomPadding

            // Play sits at the very centre of the window; the other buttons keep their order
            // (previous, stop | play | next) around it.
            Item {
                anchors.fill: parent
                Row {
                    anchors.right: playButton.left
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 16
                    IconToolButton {
                        objectName: "previousButton"
                        iconName: "skip_previous"
                        tip: "Previous paragraph"
                        icon.width: 32
                        icon.height: 32
                        enabled: !screen.synthesizing
                        onClicked: screen.previous()
                    }
                    IconToolButton {
                        objectName: "stopButton"
                        iconName: "stop"
                        tip: "Stop"
                        icon.width: 32
                        icon.height: 32
                        enabled: screen.playing || screen.paused || screen.synthesizing
                        onClicked: screen.reader.requestStop()
                    }
                }
                RoundButton {
                    id: playButton
                    objectName: "playPauseButton"
                    anchors.centerIn: parent
                    implicitWidth: 72
                    implicitHeight: 72
                    highlighted: true
                    enabled: !screen.synthesizing
                    icon.source: "qrc:/qt/qml/Quillwave/qml/icons/" + (screen.playing ? "pause" : "play") + ".svg"
                    icon.width: 36
                    icon.height: 36
                    icon.color: enabled ? screen.colors.onAccent : screen.colors.secondaryText
                    readonly property string tip: screen.playing ? "Pause" : screen.finished ? "Start again" : "Play"
                    Accessible.name: tip
                    Accessible.onPressAction: playButton.clicked()
                    ToolTip.visible: hovered || (visualFocus && KeyboardUse.active)
                    ToolTip.text: tip
                    ToolTip.delay: 600
                    onClicked: screen.playPause()
                    // The accent itself, so the icon's contrast is the one checked in the palette.
                    background: Rectangle {
                        implicitWidth: 72
                        implicitHeight: 72
                        radius: width / 2
                        color: !playButton.enabled ? Qt.rgba(screen.colors.text.r, screen.colors.text.g, screen.colors.text.b, 0.12)
                                                   : playButton.down ? Qt.darker(screen.colors.accent, 1.15)
                                                   : playButton.hovered ? Qt.darker(screen.colors.accent, 1.07)
                                                   : screen.colors.accent
                    }
                }
                IconToolButton {
                    objectName: "nextButton"
                    anchors.left: playButton.right
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "skip_next"
                    tip: "Next paragraph"
                    icon.width: 32
                    icon.height: 32
                    enabled: !screen.synthesizing
                    onClicked: screen.next()
                }
            }
        }
    }

    // A new bookmark's note (row -1), or a new note for the bookmark at that row.
    Dialog {
        id: bookmarkDialog
        objectName: "bookmarkDialog"
        property int row: -1
        property alias note: noteField.text
        parent: Overlay.overlay
        anchors.centerIn: parent
        Material.theme: screen.Material.theme
        Overlay.modal: Rectangle { color: "#80000000" }
        width: Math.min(460 * Typography.scale, screen.width - 48)
        modal: true
        focus: true
        title: row < 0 ? "Add a Bookmark" : "Change the Note"
        // The style draws the title at a fixed size; it grows with the desktop's text here.
        Component.onCompleted: {
            const heading = bookmarkDialog.header as Label
            if (heading)
                heading.font.pixelSize = Qt.binding(() => Typography.itemTitle)
        }
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAboutToShow: if (row < 0) noteField.text = ""
        onOpened: noteField.forceActiveFocus()
        onAccepted: {
            if (!screen.reader)
                return
            if (row < 0)
                screen.reader.requestAddBookmark(noteField.text)
            else
                screen.reader.requestRenameBookmark(row, noteField.text)
        }
        TextField {
            id: noteField
            objectName: "bookmarkNoteField"
            width: bookmarkDialog.availableWidth
            placeholderText: "Note (optional)"
            Accessible.name: "Note of the bookmark"
            onAccepted: bookmarkDialog.accept()
        }
    }

    Dialog {
        id: resumeDialog
        objectName: "resumeDialog"
        property int option: ReadingState.ContinueOrRestart
        readonly property bool completed: option === ReadingState.CompletedRestart

        parent: Overlay.overlay
        anchors.centerIn: parent
        Material.theme: screen.Material.theme
        Material.primary: screen.Material.primary
        Material.accent: screen.Material.accent
        Overlay.modal: Rectangle { color: "#80000000" }
        width: Math.min(520 * Typography.scale, screen.width - 48)
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        title: completed ? "Document Complete" : "Resume Reading"
        onOpened: continueButton.forceActiveFocus(Qt.TabFocusReason)

        Label {
            objectName: "resumeDialogText"
            width: resumeDialog.availableWidth
            wrapMode: Text.Wrap
            text: resumeDialog.completed
                  ? "You have finished reading this document. What would you like to do?"
                  : "You have a saved reading position. Where would you like to start?"
        }
        // Enter takes the highlighted answer; Escape too, as going on from the saved place loses
        // nothing, where starting again would.
        DialogKeys {
            dialog: resumeDialog
            onAccepted: continueButton.clicked()
            onRejected: continueButton.clicked()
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
                id: continueButton
                objectName: "resumeContinueButton"
                text: resumeDialog.completed ? "Go to last position" : "Continue from last position"
                highlighted: true
                // Filled with the accent, with the checked text colour on it.
                Material.foreground: screen.colors.onAccent
                contentItem: Label {
                    text: continueButton.text
                    font.pixelSize: continueButton.font.pixelSize
                    font.weight: Font.Medium
                    font.capitalization: Font.AllUppercase
                    color: screen.colors.onAccent
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                onClicked: {
                    resumeDialog.close()
                    screen.reader.requestContinue()
                }
            }
        }
    }

    // The table of contents: a drawer from the left, the chapter being read marked and in view.
    Drawer {
        id: contentsDrawer
        objectName: "contentsDrawer"
        edge: Qt.LeftEdge
        width: Math.min(screen.width * 0.85, 380 * Typography.scale)
        height: screen.height
        onOpened: {
            if (screen.chapters && screen.chapters.currentIndex >= 0) {
                contentsList.currentIndex = screen.chapters.currentIndex
                contentsList.positionViewAtIndex(screen.chapters.currentIndex, ListView.Center)
            }
            contentsList.forceActiveFocus()
        }
        background: Rectangle { color: screen.colors.surface }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            Accessible.role: Accessible.Pane
            Accessible.name: "Contents and bookmarks"
            TabBar {
                id: drawerTabs
                objectName: "drawerTabs"
                Layout.fillWidth: true
                currentIndex: screen.hasChapters ? 0 : 1
                TabButton {
                    objectName: "contentsTab"
                    text: "Contents"
                    Accessible.name: text
                }
                TabButton {
                    objectName: "bookmarksTab"
                    text: "Bookmarks"
                    Accessible.name: text
                }
            }
            Label {
                objectName: "noChaptersLabel"
                Layout.fillWidth: true
                Layout.margins: 16
                visible: drawerTabs.currentIndex === 0 && !screen.hasChapters
                wrapMode: Text.Wrap
                text: "This document has no table of contents."
                color: screen.colors.secondaryText
            }
            ListView {
                id: contentsList
                visible: drawerTabs.currentIndex === 0
                objectName: "contentsList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: screen.chapters
                keyNavigationEnabled: true
                highlightFollowsCurrentItem: true
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: "Chapters"
                Keys.onReturnPressed: screen._chooseChapter(currentIndex)
                Keys.onEnterPressed: screen._chooseChapter(currentIndex)
                // The chapter being read stays in view while the drawer is open.
                readonly property int spokenChapter: screen.chapters ? screen.chapters.currentIndex : -1
                onSpokenChapterChanged: {
                    if (spokenChapter >= 0 && contentsDrawer.opened)
                        positionViewAtIndex(spokenChapter, ListView.Contain)
                }
                delegate: ItemDelegate {
                    id: entry
                    required property int index
                    required property string title
                    required property int level
                    required property bool current
                    objectName: "chapterEntry"
                    width: contentsList.width
                    leftPadding: 16 + (entry.level - 1) * 20
                    highlighted: entry.current
                    focusPolicy: Qt.NoFocus
                    contentItem: Label {
                        text: entry.title
                        elide: Text.ElideRight
                        font.weight: entry.current ? Font.DemiBold : (entry.level === 1 ? Font.Medium : Font.Normal)
                        color: entry.current ? screen.colors.link : screen.colors.text
                    }
                    background: Rectangle {
                        color: entry.current ? Qt.rgba(screen.colors.accent.r, screen.colors.accent.g, screen.colors.accent.b, 0.14)
                                             : entry.ListView.isCurrentItem && contentsList.activeFocus
                                               ? Qt.rgba(screen.colors.text.r, screen.colors.text.g, screen.colors.text.b, 0.08)
                                               : "transparent"
                    }
                    Accessible.role: Accessible.ListItem
                    Accessible.name: entry.title + (entry.current ? ", being read" : "")
                    Accessible.description: "Level " + entry.level
                    Accessible.onPressAction: screen._chooseChapter(entry.index)
                    onClicked: screen._chooseChapter(entry.index)
                }
            }
            Label {
                objectName: "noBookmarksLabel"
                Layout.fillWidth: true
                Layout.margins: 16
                visible: drawerTabs.currentIndex === 1 && (!screen.reader || screen.reader.bookmarks.count === 0)
                wrapMode: Text.Wrap
                text: "No bookmarks yet. Ctrl+B marks the word being read."
                color: screen.colors.secondaryText
            }
            ListView {
                id: bookmarkList
                objectName: "bookmarkList"
                visible: drawerTabs.currentIndex === 1
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: screen.reader ? screen.reader.bookmarks : null
                keyNavigationEnabled: true
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: "Bookmarks"
                Keys.onReturnPressed: screen._chooseBookmark(currentIndex)
                Keys.onEnterPressed: screen._chooseBookmark(currentIndex)
                Keys.onDeletePressed: if (currentIndex >= 0) screen.reader.requestDeleteBookmark(currentIndex)
                delegate: ItemDelegate {
                    id: mark
                    required property int index
                    required property string note
                    required property string place
                    objectName: "bookmarkEntry"
                    width: bookmarkList.width
                    focusPolicy: Qt.NoFocus
                    background: Rectangle {
                        color: mark.ListView.isCurrentItem && bookmarkList.activeFocus
                               ? Qt.rgba(screen.colors.text.r, screen.colors.text.g, screen.colors.text.b, 0.08) : "transparent"
                    }
                    contentItem: RowLayout {
                        spacing: 4
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                Layout.fillWidth: true
                                text: mark.note !== "" ? mark.note : mark.place
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: mark.note !== ""
                                text: mark.place
                                font.pixelSize: Typography.secondary
                                color: screen.colors.secondaryText
                            }
                        }
                        IconToolButton {
                            objectName: "renameBookmarkButton"
                            iconName: "edit"
                            tip: "Change the note of " + (mark.note !== "" ? mark.note : mark.place)
                            onClicked: {
                                bookmarkDialog.row = mark.index
                                bookmarkDialog.note = mark.note
                                bookmarkDialog.open()
                            }
                        }
                        IconToolButton {
                            objectName: "deleteBookmarkButton"
                            iconName: "delete"
                            tip: "Delete the bookmark " + (mark.note !== "" ? mark.note : mark.place)
                            onClicked: screen.reader.requestDeleteBookmark(mark.index)
                        }
                    }
                    Accessible.role: Accessible.ListItem
                    Accessible.name: mark.note !== "" ? mark.note + ", " + mark.place : mark.place
                    Accessible.onPressAction: screen._chooseBookmark(mark.index)
                    onClicked: screen._chooseBookmark(mark.index)
                }
            }
        }
    }
    function _chooseBookmark(row) {
        if (!reader || row < 0)
            return
        reader.requestBookmark(row)
        contentsDrawer.close()
    }
    function _chooseChapter(row) {
        if (!reader || row < 0)
            return
        reader.requestChapter(row)
        contentsDrawer.close()
    }

    MessageBar {
        id: messageBar
        appDark: screen.Material.theme === Material.Dark
        // Above the transport panel, so the buttons stay reachable while a bar is up.
        liftedBy: 120
    }

    readonly property bool _keysActive: onTop && !resumeDialog.visible && !contentsDrawer.opened && !bookmarkDialog.visible
    // A key goes to the focused control first: Space presses a focused button, opens a focused
    // list and types into a text field; the arrows move in a list or a slider. Only elsewhere do
    // they drive the reading.
    readonly property Item _focused: Window.activeFocusItem
    function _focusTakes(key, item) {
        if (!item)
            return false
        if (item instanceof TextInput || (item instanceof TextEdit && !item.readOnly))
            return true
        if (item instanceof ComboBox || item instanceof Slider || item instanceof SpinBox)
            return true
        return key === Qt.Key_Space && item instanceof AbstractButton
    }
    Shortcut {
        objectName: "spaceShortcut"
        sequence: "Space"
        enabled: screen._keysActive && !screen._focusTakes(Qt.Key_Space, screen._focused)
        onActivated: screen.playPause()
    }
    Shortcut {
        objectName: "leftShortcut"
        sequence: "Left"
        enabled: screen._keysActive && !screen._focusTakes(Qt.Key_Left, screen._focused)
        onActivated: screen.previousSentence()
    }
    Shortcut {
        objectName: "rightShortcut"
        sequence: "Right"
        enabled: screen._keysActive && !screen._focusTakes(Qt.Key_Right, screen._focused)
        onActivated: screen.nextSentence()
    }
    Shortcut {
        objectName: "nextChapterShortcut"
        sequences: ["Ctrl+Right", "PgDown"]
        enabled: screen._keysActive
        onActivated: screen.nextChapter()
    }
    Shortcut {
        objectName: "previousChapterShortcut"
        sequences: ["Ctrl+Left", "PgUp"]
        enabled: screen._keysActive
        onActivated: screen.previousChapter()
    }
    Shortcut {
        objectName: "contentsShortcut"
        sequence: "Ctrl+T"
        enabled: screen.onTop && !resumeDialog.visible && !bookmarkDialog.visible
        onActivated: screen.toggleContents()
    }
    Shortcut {
        objectName: "bookmarkShortcut"
        sequence: "Ctrl+B"
        enabled: screen._keysActive
        onActivated: screen.addBookmark()
    }
    Shortcut {
        objectName: "escapeShortcut"
        sequence: "Escape"
        enabled: screen._keysActive
        onActivated: screen.navigator.goBack()
    }

    Component.onCompleted: {
        _checkError()
        notices.showNext()
        // After the first frame: the screen shows what the model holds, then opens its document.
        later.run(_openDocument)
    }
}
