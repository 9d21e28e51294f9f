// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// Every user setting, the two clean-ups behind confirmation, and the way to the about and legal
// pages. No state of its own: every change goes through the settings model.
Page {
    id: screen
    objectName: "settingsScreen"

    required property var navigator
    required property SettingsProvider settingsProvider
    readonly property SettingsProvider model: settingsProvider

    readonly property var voices: model ? model.voiceModels : []
    readonly property var selectedVoiceModel: {
        const id = model ? model.selectedVoice : ""
        for (let i = 0; i < voices.length; ++i)
            if (voices[i].id === id)
                return voices[i]
        // A saved voice that is gone reads with the first of the list (as at start-up): show that one.
        return voices.length > 0 ? voices[0] : null
    }
    readonly property var colors: ThemePalette.forTheme(Material.theme === Material.Dark)
    readonly property color dangerColor: colors.danger
    readonly property bool onTop: StackView.status === StackView.Active || StackView.view === null


    // The outcome only shows if the screen is still there when the clean-up ends; a clean-up
    // that failed says so instead of claiming success.
    property string _pendingSuccess: ""
    property string _pendingFailure: ""
    Connections {
        target: screen.model
        function onCleanupFinished(succeeded) {
            if (screen._pendingSuccess === "")
                return
            if (succeeded)
                messageBar.show(screen._pendingSuccess, "", 4000)
            else
                messageBar.show(screen._pendingFailure, "Dismiss")
            screen._pendingSuccess = ""
            screen._pendingFailure = ""
        }
    }
    // A change that could not be stored: the controls are back at the value in effect, and this
    // says why.
    Connections {
        target: screen.model
        function onChangeNotStored(message) {
            // Also while the page is still coming in: the message cannot wait for a later change.
            if (screen.StackView.status !== StackView.Inactive)
                messageBar.show(message, "Dismiss")
        }
    }
    function runCleanup(clearLibrary) {
        _pendingSuccess = clearLibrary ? "Library cleared successfully" : "Audio cache cleared successfully"
        _pendingFailure = clearLibrary ? "The library could not be cleared completely. Please try again."
                                       : "The audio cache could not be cleared. Please try again."
        if (clearLibrary)
            model.requestClearLibrary()
        else
            model.requestClearCache()
    }

    header: ToolBar {
        // The focus ring on the bar's buttons, which sit on the bar's colour.
        readonly property color focusRingColor: screen.colors.onAppBar
        Material.foreground: screen.colors.onAppBar
        Material.background: screen.colors.appBar
        RowLayout {
            anchors.fill: parent
            IconToolButton {
                objectName: "backButton"
                iconName: "back"
                tip: "Back"
                onClicked: screen.navigator.goBack()
            }
            Label {
                Layout.fillWidth: true
                text: "Settings"
                Accessible.role: Accessible.Heading
                font.pixelSize: Typography.title
                font.weight: Font.Medium
            }
        }
    }

    BusyIndicator {
        objectName: "settingsLoading"
        anchors.centerIn: parent
        visible: !screen.model || screen.model.isLoading
        running: visible
    }

    Flickable {
        id: list
        objectName: "settingsList"
        anchors.fill: parent
        visible: screen.model !== null && !screen.model.isLoading
        contentHeight: column.height
        clip: true
        ScrollBar.vertical: ScrollBar { id: listScrollBar }

        ColumnLayout {
            id: column
            // Clear of the scroll bar, so nothing at the right edge runs under it.
            width: list.width - listScrollBar.width
            spacing: 0

            SettingsRow {
                objectName: "voiceRow"
                Layout.fillWidth: true
                iconName: "voice"
                title: "Voice Model"
                subtitle: screen.selectedVoiceModel
                          ? screen.selectedVoiceModel.name + " (" + screen.selectedVoiceModel.language + ")"
                          : (screen.model ? screen.model.selectedVoice : "")
                enabled: screen.voices.length > 0
                onClicked: voiceDialog.openWith(screen.selectedVoiceModel ? screen.selectedVoiceModel.id : screen.model.selectedVoice)
                AppIcon {
                    objectName: "voiceChevron"
                    visible: screen.voices.length > 0
                    glyph: "chevron_right"
                }
            }
            MenuSeparator { Layout.fillWidth: true }

            SettingsRow {
                objectName: "languageVoicesRow"
                Layout.fillWidth: true
                iconName: "voice"
                title: "Voice per Language"
                subtitle: "Each language is read in its own voice"
                enabled: screen.model !== null && screen.model.languageVoices.length > 0
                onClicked: languageVoicesDialog.open()
                AppIcon {
                    visible: parent.enabled
                    glyph: "chevron_right"
                }
            }
            MenuSeparator { Layout.fillWidth: true }

            SettingsRow {
                objectName: "speedRow"
                Layout.fillWidth: true
                iconName: "speed"
                title: "Speech Speed"
                subtitle: screen.model ? screen.model.speechRateLabel : ""
                hoverEnabled: false
                // The row does nothing itself: the list in it takes the focus.
                focusPolicy: Qt.NoFocus
                ComboBox {
                    id: speedBox
                    objectName: "speedBox"
                    implicitContentWidthPolicy: ComboBox.WidestText
                    implicitWidth: Math.max(110, implicitContentWidth + leftPadding + rightPadding)
                    Accessible.name: "Speech speed"
                    Accessible.description: displayText
                    model: SpeechSpeeds.labels
                    currentIndex: SpeechSpeeds.indexOf(screen.model ? screen.model.speechRate : 1.0)
                    onActivated: index => screen.model.requestSpeed(SpeechSpeeds.at(index))
                }
            }
            MenuSeparator { Layout.fillWidth: true }

            SettingsRow {
                id: themeRow
                objectName: "themeRow"
                Layout.fillWidth: true
                readonly property bool dark: screen.model ? screen.model.darkTheme : false
                iconName: dark ? "moon" : "sun"
                title: "Dark Theme"
                subtitle: dark ? "Dark mode enabled" : "Light mode enabled"
                onClicked: themeSwitch.toggled()
                // The switch is the one stop for the keyboard and a screen reader, named as the row.
                focusPolicy: Qt.NoFocus
                Switch {
                    id: themeSwitch
                    objectName: "themeSwitch"
                    Accessible.name: "Dark Theme"
                    Accessible.checkable: true
                    Accessible.onToggleAction: themeSwitch.toggled()
                    Accessible.onPressAction: themeSwitch.toggled()
                    Accessible.description: themeRow.subtitle
                    checked: screen.model ? screen.model.darkTheme : false
                    onToggled: {
                        screen.model.requestDarkTheme(!screen.model.darkTheme)
                        checked = Qt.binding(() => screen.model.darkTheme)
                    }
                }
            }
            MenuSeparator { Layout.fillWidth: true }

            SettingsRow {
                id: timerRow
                objectName: "timerRow"
                Layout.fillWidth: true
                readonly property bool on: screen.model ? screen.model.sleepTimerEnabled : false
                iconName: "timer"
                title: "Sleep Timer"
                subtitle: on ? "Stop playing after " + screen.model.sleepTimerMinutes + " min" : "Off"
                onClicked: timerSwitch.toggled()
                focusPolicy: Qt.NoFocus
                Switch {
                    id: timerSwitch
                    objectName: "timerSwitch"
                    Accessible.name: "Sleep Timer"
                    Accessible.checkable: true
                    Accessible.onToggleAction: timerSwitch.toggled()
                    Accessible.onPressAction: timerSwitch.toggled()
                    Accessible.description: timerRow.subtitle
                    checked: screen.model ? screen.model.sleepTimerEnabled : false
                    onToggled: {
                        screen.model.requestSleepTimerEnabled(!screen.model.sleepTimerEnabled)
                        checked = Qt.binding(() => screen.model.sleepTimerEnabled)
                    }
                }
            }
            RowLayout {
                objectName: "timerSliderRow"
                Layout.fillWidth: true
                Layout.leftMargin: 60
                Layout.rightMargin: 24
                spacing: 12
                visible: screen.model !== null && screen.model.sleepTimerEnabled
                Label { objectName: "timerMinLabel"; text: "1 min"; color: screen.colors.secondaryText }
                Slider {
                    id: timerSlider
                    objectName: "timerSlider"
                    Layout.fillWidth: true
                    from: 1
                    to: 60
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    value: screen.model ? screen.model.sleepTimerMinutes : 15
                    Accessible.name: "Sleep timer minutes"
                    // A step from a screen reader counts as a move by the user.
                    Accessible.onIncreaseAction: {
                        increase()
                        moved()
                    }
                    Accessible.onDecreaseAction: {
                        decrease()
                        moved()
                    }
                    Accessible.description: Math.round(value) + " min"
                    onMoved: {
                        const minutes = Math.round(value)
                        if (minutes !== screen.model.sleepTimerMinutes)
                            screen.model.requestSleepTimerMinutes(minutes)
                    }
                    ToolTip {
                        parent: timerSlider.handle
                        visible: timerSlider.pressed
                        text: Math.round(timerSlider.value) + " min"
                    }
                }
                Label { objectName: "timerMaxLabel"; text: "60 min"; color: screen.colors.secondaryText }
            }
            MenuSeparator { Layout.fillWidth: true }

            SettingsRow {
                id: pronunciationsRow
                objectName: "pronunciationsRow"
                Layout.fillWidth: true
                visible: screen.model !== null && screen.model.pronunciations !== null
                iconName: "voice"
                title: "Pronunciations"
                subtitle: "How words are said in every document"
                onClicked: screen.navigator.push(pronunciationsPage, { navigator: screen.navigator,
                                                                       provider: screen.model.pronunciations })
                AppIcon { glyph: "chevron_right" }
            }
            MenuSeparator { Layout.fillWidth: true; visible: pronunciationsRow.visible }

            SettingsRow {
                objectName: "clearCacheRow"
                Layout.fillWidth: true
                iconName: "cleaning"
                title: "Clear Audio Cache"
                subtitle: "Delete all cached audio files"
                onClicked: clearCacheDialog.open()
            }
            MenuSeparator { Layout.fillWidth: true }

            SettingsRow {
                objectName: "clearLibraryRow"
                Layout.fillWidth: true
                iconName: "delete"
                iconColor: screen.dangerColor
                title: "Clear Library"
                subtitle: "Delete all documents and cached audio"
                onClicked: clearLibraryDialog.open()
            }
            MenuSeparator { Layout.fillWidth: true }

            SettingsRow {
                objectName: "aboutRow"
                Layout.fillWidth: true
                iconName: "info"
                title: "About"
                subtitle: "Open source licences & TTS engine details"
                onClicked: screen.navigator.pushPage("AboutScreen")
                AppIcon { glyph: "chevron_right" }
            }
            SettingsRow {
                objectName: "termsRow"
                Layout.fillWidth: true
                iconName: "description"
                title: "Terms and Conditions"
                onClicked: screen.navigator.pushPage("TermsPage")
                AppIcon { glyph: "chevron_right" }
            }
            SettingsRow {
                objectName: "privacyRow"
                Layout.fillWidth: true
                iconName: "description"
                title: "Privacy Policy"
                onClicked: screen.navigator.pushPage("PrivacyPage")
                AppIcon { glyph: "chevron_right" }
            }
            SettingsRow {
                objectName: "supportRow"
                Layout.fillWidth: true
                iconName: "help"
                title: "Support"
                subtitle: "Get help or report an issue"
                onClicked: {
                    if (!UrlOpener.open(AboutInfo.supportUrl))
                        messageBar.show("No web browser could be opened. The support page is at " + AboutInfo.supportUrl, "Dismiss")
                }
                AppIcon { glyph: "open_in_new" }
            }
            MenuSeparator { Layout.fillWidth: true }

            Label {
                objectName: "informationRow"
                Layout.fillWidth: true
                Layout.margins: 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: screen.colors.secondaryText
                font.pixelSize: Typography.caption
                text: "Quillwave " + AboutInfo.appVersion + "\n© 2026 The Quillwave developers. Free software under the GNU GPL v3 or later."
            }
        }
    }

    // Covers the list, not the app bar, while a clean-up runs.
    Rectangle {
        objectName: "operationOverlay"
        anchors.fill: parent
        visible: screen.model !== null && screen.model.isOperationInProgress
        color: Qt.rgba(0, 0, 0, 0.54)
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 16
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: parent.visible
                Material.accent: "white"
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Operation in progress..."
                color: "white"
                font.pixelSize: Typography.itemTitle
            }
        }
    }

    Dialog {
        id: languageVoicesDialog
        objectName: "languageVoicesDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        Material.theme: screen.Material.theme
        Material.primary: screen.Material.primary
        Material.accent: screen.Material.accent
        Overlay.modal: Rectangle { color: "#80000000" }
        width: Math.min(520 * Typography.scale, screen.width - 48)
        modal: true
        focus: true
        title: "Voice per Language"
        standardButtons: Dialog.Close
        DialogKeys {
            dialog: languageVoicesDialog
            onAccepted: languageVoicesDialog.close()
            onRejected: languageVoicesDialog.close()
        }

        ListView {
            objectName: "languageVoiceList"
            width: parent.width
            implicitHeight: Math.min(contentHeight, 360)
            clip: true
            model: screen.model ? screen.model.languageVoices : []
            delegate: RowLayout {
                id: languageRow
                required property var modelData
                objectName: "languageVoice_" + modelData.language
                width: ListView.view.width
                Label {
                    Layout.fillWidth: true
                    text: languageRow.modelData.name
                    elide: Text.ElideRight
                    font.pixelSize: Typography.itemTitle
                }
                ComboBox {
                    objectName: "languageVoiceBox_" + languageRow.modelData.language
                    implicitWidth: 240
                    Accessible.name: "Voice for " + languageRow.modelData.name
                    model: languageRow.modelData.voices
                    textRole: "name"
                    valueRole: "id"
                    currentIndex: languageRow.modelData.voices.findIndex(v => v.id === languageRow.modelData.voiceId)
                    onActivated: index => screen.model.requestVoiceForLanguage(languageRow.modelData.language,
                                                                              languageRow.modelData.voices[index].id)
                }
            }
        }
    }

    Dialog {
        id: voiceDialog
        objectName: "voiceDialog"
        // The voice shown with the check mark: the one stored when the dialog was opened, or the
        // one that reads instead once that voice was removed.
        property string checkedVoice
        function openWith(voiceId) {
            checkedVoice = voiceId
            if (screen.model)
                screen.model.clearVoiceMessage()
            open()
        }
        Connections {
            target: screen
            function onVoicesChanged() {
                const ids = screen.voices.map(v => v.id)
                if (voiceDialog.checkedVoice !== "" && ids.indexOf(voiceDialog.checkedVoice) < 0)
                    voiceDialog.checkedVoice = screen.selectedVoiceModel ? screen.selectedVoiceModel.id : ""
            }
        }
        parent: Overlay.overlay
        anchors.centerIn: parent
        Material.theme: screen.Material.theme
        Material.primary: screen.Material.primary
        Material.accent: screen.Material.accent
        Overlay.modal: Rectangle { color: "#80000000" }
        width: Math.min(440 * Typography.scale, screen.width - 48)
        modal: true
        focus: true
        title: "Select Voice"
        standardButtons: Dialog.Cancel
        DialogKeys {
            dialog: voiceDialog
            onAccepted: voiceDialog.close()
            onRejected: voiceDialog.close()
        }

        ColumnLayout {
            width: parent.width
            spacing: 8

            ListView {
                objectName: "voiceList"
                Layout.fillWidth: true
                implicitHeight: Math.min(contentHeight, 320)
                clip: true
                model: screen.voices
                delegate: ItemDelegate {
                    id: voiceRow
                    required property var modelData
                    objectName: "voiceOption_" + modelData.id
                    width: ListView.view.width
                    Accessible.name: modelData.name
                    Accessible.description: modelData.language
                    Accessible.checkable: true
                    Accessible.checked: modelData.id === voiceDialog.checkedVoice
                    onClicked: {
                        screen.model.requestVoice(modelData.id)
                        voiceDialog.close()
                    }
                    contentItem: RowLayout {
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { text: voiceRow.modelData.name; font.pixelSize: Typography.itemTitle; Layout.fillWidth: true; elide: Text.ElideRight }
                            Label { text: voiceRow.modelData.language; color: screen.colors.secondaryText; font.pixelSize: Typography.secondary }
                        }
                        AppIcon {
                            objectName: "voiceCheck"
                            glyph: "check"
                            color: screen.colors.accent
                            visible: voiceRow.modelData.id === voiceDialog.checkedVoice
                        }
                        IconToolButton {
                            objectName: "removeVoice_" + voiceRow.modelData.id
                            visible: voiceRow.modelData.removable === true
                            iconName: "delete"
                            tip: "Remove " + voiceRow.modelData.name
                            onClicked: removeVoiceDialog.ask(voiceRow.modelData.id, voiceRow.modelData.name)
                        }
                    }
                }
            }

            Label {
                objectName: "voiceMessage"
                Layout.fillWidth: true
                visible: text.length > 0
                text: screen.model ? screen.model.voiceMessage : ""
                wrapMode: Text.Wrap
                font.pixelSize: Typography.secondary
            }

            RowLayout {
                Layout.fillWidth: true
                visible: screen.model ? screen.model.canAddVoices : false
                Button {
                    objectName: "addVoiceButton"
                    text: "Add a voice\u2026"
                    flat: true
                    enabled: screen.model ? !screen.model.isAddingVoice : false
                    onClicked: screen.model.requestAddVoice()
                }
                BusyIndicator {
                    objectName: "addVoiceBusy"
                    running: screen.model ? screen.model.isAddingVoice : false
                    visible: running
                    implicitWidth: 32
                    implicitHeight: 32
                }
                Label {
                    Layout.fillWidth: true
                    text: "A Piper voice: its .onnx file, with the .onnx.json beside it."
                    color: screen.colors.secondaryText
                    font.pixelSize: Typography.caption
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    Dialog {
        id: removeVoiceDialog
        objectName: "removeVoiceDialog"
        property string voiceId
        property string voiceName
        function ask(id, name) {
            voiceId = id
            voiceName = name
            open()
        }
        parent: Overlay.overlay
        anchors.centerIn: parent
        Material.theme: screen.Material.theme
        Material.primary: screen.Material.primary
        Material.accent: screen.Material.accent
        Overlay.modal: Rectangle { color: "#80000000" }
        width: Math.min(400 * Typography.scale, screen.width - 48)
        modal: true
        focus: true
        title: "Remove the voice?"
        // Removing deletes audio, so the focus starts on Cancel, as for clearing the library.
        onOpened: removeVoiceCancel.forceActiveFocus(Qt.TabFocusReason)
        Label {
            objectName: "removeVoiceText"
            width: parent.width
            wrapMode: Text.Wrap
            text: "“" + removeVoiceDialog.voiceName + "” and the audio read with it will be deleted. "
                  + "It can be added again from its file."
        }
        DialogKeys {
            dialog: removeVoiceDialog
            onAccepted: removeVoiceConfirm.clicked()
            onRejected: removeVoiceDialog.close()
        }
        footer: DialogButtonBox {
            Button {
                id: removeVoiceCancel
                objectName: "removeVoiceCancel"
                text: "Cancel"
                flat: true
                onClicked: removeVoiceDialog.close()
            }
            Button {
                id: removeVoiceConfirm
                objectName: "removeVoiceConfirm"
                text: "Remove"
                flat: true
                onClicked: {
                    removeVoiceDialog.close()
                    screen.model.requestRemoveVoice(removeVoiceDialog.voiceId)
                }
            }
        }
    }

    Dialog {
        id: clearCacheDialog
        objectName: "clearCacheDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        Material.theme: screen.Material.theme
        Material.primary: screen.Material.primary
        Material.accent: screen.Material.accent
        Overlay.modal: Rectangle { color: "#80000000" }
        width: Math.min(480 * Typography.scale, screen.width - 48)
        modal: true
        focus: true
        title: "Clear Audio Cache"
        onOpened: clearCacheConfirm.forceActiveFocus(Qt.TabFocusReason)
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: "This will delete all cached audio files. Previously read paragraphs will need to be re-synthesized."
        }
        DialogKeys {
            dialog: clearCacheDialog
            onAccepted: clearCacheConfirm.clicked()
            onRejected: clearCacheDialog.close()
        }
        footer: DialogButtonBox {
            Button { objectName: "clearCacheCancel"; text: "Cancel"; flat: true; onClicked: clearCacheDialog.close() }
            Button {
                id: clearCacheConfirm
                objectName: "clearCacheConfirm"
                text: "Clear"
                flat: true
                onClicked: {
                    clearCacheDialog.close()
                    screen.runCleanup(false)
                }
            }
        }
    }

    Dialog {
        id: clearLibraryDialog
        objectName: "clearLibraryDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        Material.theme: screen.Material.theme
        Material.primary: screen.Material.primary
        Material.accent: screen.Material.accent
        Overlay.modal: Rectangle { color: "#80000000" }
        width: Math.min(480 * Typography.scale, screen.width - 48)
        modal: true
        focus: true
        title: "Clear Library"
        // The cancelling answer has the focus: this one cannot be undone.
        onOpened: clearLibraryCancel.forceActiveFocus(Qt.TabFocusReason)
        DialogKeys {
            dialog: clearLibraryDialog
            onAccepted: clearLibraryConfirm.clicked()
            onRejected: clearLibraryDialog.close()
        }
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Warning: This will permanently delete all imported documents, text chunks, cached audio files, and reading positions. This action cannot be undone."
        }
        footer: DialogButtonBox {
            Button { id: clearLibraryCancel; objectName: "clearLibraryCancel"; text: "Cancel"; flat: true; onClicked: clearLibraryDialog.close() }
            Button {
                id: clearLibraryConfirm
                objectName: "clearLibraryConfirm"
                text: "Clear Library"
                flat: true
                Material.foreground: screen.dangerColor
                onClicked: {
                    clearLibraryDialog.close()
                    screen.runCleanup(true)
                }
            }
        }
    }

    MessageBar {
        id: messageBar
        appDark: screen.Material.theme === Material.Dark
    }

    Shortcut {
        sequence: "Escape"
        enabled: screen.onTop
        onActivated: screen.navigator.goBack()
    }

    Component {
        id: pronunciationsPage
        PronunciationsPage {}
    }
}
