// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// The imported documents: search, import, open, rename and delete. Everything shown comes from the
// library model; the screen keeps only the search field's text.
Page {
    id: screen
    objectName: "libraryScreen"

    required property var navigator
    required property LibraryProvider libraryProvider
    // For the start-up notice and the reader's one-time notices while reading goes on in the
    // background; either may be absent (tests).
    property QuillwaveApp app: null
    property ReaderProvider readerProvider: null
    // The audiobook export (absent in tests that do not need it).
    property ExportProvider exportProvider: app ? app.exportProvider : null
    // Times the library was told it is on top again (a page above it closed).
    property int reloadCount: 0

    readonly property LibraryProvider model: libraryProvider
    // What the body shows, decided in this order. An import runs above it in its own strip, so
    // the list stays in place while a file is picked and read.
    readonly property string bodyState: {
        if (!model || model.isLoading)
            return "loading"
        if (model.isEmpty)
            return "empty"
        if (model.hasNoResults && model.searchQuery !== "")
            return "noResults"
        return "list"
    }
    readonly property bool onTop: StackView.status === StackView.Active || StackView.view === null
    readonly property bool importing: model !== null && model.isImporting
    readonly property var colors: ThemePalette.forTheme(Material.theme === Material.Dark)

    title: "Library"

    function didPopNext() {
        reloadCount += 1
        if (model)
            model.requestLoad()
    }

    function openDocument(documentId) {
        navigator.openRoute("/reader", documentId)
    }
    // "Continue": on from the saved position, without the question where to start.
    function continueDocument(documentId) {
        navigator.continueReading(documentId)
    }

    function confirmDelete(documentId, title, answer) {
        deleteDialog.documentId = documentId
        deleteDialog.documentTitle = title
        deleteDialog.answer = answer
        deleteDialog.open()
    }

    function deleteAfterConfirmation(documentId, title) {
        confirmDelete(documentId, title, function(yes) {
            if (yes && screen.model)
                screen.model.requestDelete(documentId)
        })
    }

    function openRename(documentId, title) {
        renameDialog.documentId = documentId
        renameField.text = title
        renameDialog.open()
    }

    // Trims the title; an empty one keeps the dialog open with a message.
    function acceptRename() {
        const title = renameField.text.trim()
        if (title === "") {
            messageBar.show("Title cannot be empty", "", 4000)
            return false
        }
        renameDialog.close()
        if (model)
            model.requestRename(renameDialog.documentId, title)
        return true
    }

    property bool _errorPending: false
    function _showError() {
        _errorPending = false
        if (!model || !model.hasError)
            return
        messageBar.show(model.errorMessage, "Dismiss")
        model.clearError()
    }

    ReaderNotices {
        id: readerNotices
        provider: screen.readerProvider
        messageBar: messageBar
        active: screen.onTop
    }

    DeferredCalls { id: later }
    Connections {
        target: screen.model
        function onErrorChanged() {
            if (screen.model.hasError && !screen._errorPending) {
                screen._errorPending = true
                later.run(screen._showError)
            }
        }
    }

    header: ToolBar {
        // The focus ring on the bar's buttons, which sit on the bar's colour.
        readonly property color focusRingColor: screen.colors.onAppBar
        Material.foreground: screen.colors.onAppBar
        Material.background: screen.colors.appBar
        RowLayout {
            anchors.fill: parent
            Label {
                objectName: "libraryTitle"
                Layout.leftMargin: 16
                Layout.fillWidth: true
                text: screen.title
                Accessible.role: Accessible.Heading
                font.pixelSize: Typography.title
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            IconToolButton {
                objectName: "settingsAction"
                iconName: "settings"
                tip: "Settings"
                onClicked: screen.navigator.openRoute("/settings")
            }
        }
    }

    footer: NowPlayingBar {
        id: nowPlaying
        model: screen.model
        onOpenRequested: documentId => screen.openDocument(documentId)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Said at start (a repaired library, a backup that failed) until the user dismisses it.
        Pane {
            objectName: "startupNotice"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 16
            visible: screen.app !== null && screen.app.startupNotice !== ""
            padding: 12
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
                    objectName: "startupNoticeText"
                    Layout.fillWidth: true
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    text: screen.app ? screen.app.startupNotice : ""
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "startupNoticeDismiss"
                    text: "Dismiss"
                    Accessible.description: "Dismiss the notice"
                    flat: true
                    onClicked: screen.app.dismissStartupNotice()
                }
            }
        }

        TextField {
            id: searchField
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.bottomMargin: 8
            placeholderText: "Search documents..."
            leftPadding: 44
            rightPadding: clearButton.visible ? 48 : 16
            topPadding: 12
            bottomPadding: 12
            selectByMouse: true
            placeholderTextColor: screen.colors.secondaryText
            Accessible.name: "Search documents"
            Accessible.searchEdit: true
            background: Rectangle {
                radius: 12
                color: screen.colors.surface
                border.width: searchField.activeFocus ? 2 : 1
                border.color: searchField.activeFocus ? screen.colors.accent : screen.colors.outline
            }
            onTextChanged: {
                if (!screen.model)
                    return
                screen.model.search(text)
                // A new search shows its first matches, wherever the list was scrolled to.
                list.positionViewAtBeginning()
            }
            Keys.onEscapePressed: event => {
                if (clearButton.visible)
                    clearButton.clicked()
                else
                    event.accepted = false
            }
            // Down and Enter go on to the matches, the first one current.
            Keys.onDownPressed: screen.focusList(0)
            Keys.onReturnPressed: screen.focusList(0)
            Keys.onEnterPressed: screen.focusList(0)

            AppIcon {
                glyph: "search"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                color: screen.colors.secondaryText
            }
            IconToolButton {
                id: clearButton
                objectName: "clearSearchButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                tip: "Clear search"
                visible: screen.model !== null && screen.model.searchQuery !== ""
                onClicked: {
                    searchField.clear()
                    screen.model.clearSearch()
                }
            }
        }

        // The import in progress, above the list it will add to.
        Pane {
            id: importStrip
            objectName: "importProgress"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            visible: screen.importing
            padding: 12
            background: Rectangle {
                radius: 12
                color: screen.colors.surface
                border.width: 1
                border.color: screen.colors.outline
            }
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        objectName: "importingLabel"
                        text: "Importing..."
                        font.weight: Font.Medium
                        Accessible.role: Accessible.StatusBar
                        Accessible.name: text + " " + importStageLabel.text
                    }
                    Label {
                        id: importStageLabel
                        objectName: "importStageLabel"
                        Layout.fillWidth: true
                        text: screen.model ? screen.model.importStageLabel : ""
                        color: screen.colors.secondaryText
                        elide: Text.ElideRight
                    }
                    Button {
                        objectName: "cancelImportButton"
                        text: "Cancel"
                        Accessible.name: "Cancel the import"
                        flat: true
                        onClicked: screen.model.requestCancelImport()
                    }
                }
                ProgressBar {
                    Layout.fillWidth: true
                    Accessible.name: "Import in progress"
                    indeterminate: true
                    visible: importStrip.visible
                }
            }
        }

        // The audiobook being exported, its progress and its outcome, or an interrupted export to
        // continue.
        Pane {
            id: exportStrip
            objectName: "exportProgress"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            readonly property ExportProvider exporter: screen.exportProvider
            visible: exporter !== null && (exporter.isExporting || exporter.message !== "" || exporter.resumeText !== "")
            padding: 12
            background: Rectangle {
                radius: 12
                color: screen.colors.surface
                border.width: 1
                border.color: screen.colors.outline
            }
            Component.onCompleted: if (exporter) exporter.lookForUnfinished()
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        objectName: "exportLabel"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StatusBar
                        Accessible.name: text
                        text: {
                            const e = exportStrip.exporter
                            if (!e)
                                return ""
                            if (e.isExporting)
                                return "Exporting " + e.title + " \u00b7 " + e.progressText
                            return e.message !== "" ? e.message : e.resumeText
                        }
                    }
                    Button {
                        objectName: "cancelExportButton"
                        text: "Cancel"
                        flat: true
                        visible: exportStrip.exporter !== null && exportStrip.exporter.isExporting
                        Accessible.name: "Cancel the export"
                        onClicked: exportStrip.exporter.cancel()
                    }
                    Button {
                        objectName: "resumeExportButton"
                        text: "Continue"
                        flat: true
                        visible: exportStrip.exporter !== null && !exportStrip.exporter.isExporting
                                 && exportStrip.exporter.message === "" && exportStrip.exporter.resumeText !== ""
                        onClicked: exportStrip.exporter.resumeUnfinished()
                    }
                    Button {
                        objectName: "dismissExportButton"
                        text: exportStrip.exporter !== null && exportStrip.exporter.message !== "" ? "OK" : "Discard"
                        flat: true
                        visible: exportStrip.exporter !== null && !exportStrip.exporter.isExporting
                        onClicked: {
                            if (exportStrip.exporter.message !== "")
                                exportStrip.exporter.dismissMessage()
                            else
                                exportStrip.exporter.discardUnfinished()
                        }
                    }
                }
                ProgressBar {
                    Layout.fillWidth: true
                    Accessible.name: "Export in progress"
                    visible: exportStrip.exporter !== null && exportStrip.exporter.isExporting
                    value: exportStrip.exporter ? exportStrip.exporter.fraction : 0
                }
            }
        }

        Item {
            id: body
            objectName: "libraryBody"
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "loadingIndicator"
                anchors.centerIn: parent
                visible: screen.bodyState === "loading"
                running: visible
            }

            EmptyState {
                objectName: "emptyState"
                anchors.centerIn: parent
                visible: screen.bodyState === "empty"
                iconName: "library"
                title: "Your library is empty"
                text: "Click the + button or press Ctrl+O to import a TXT, PDF, DOCX or EPUB document."
            }

            EmptyState {
                objectName: "noResultsState"
                anchors.centerIn: parent
                visible: screen.bodyState === "noResults"
                iconName: "search_off"
                title: "No documents found"
                text: screen.model ? "No documents match \"" + screen.model.searchQuery + "\"" : ""
            }

            ListView {
                id: list
                objectName: "documentList"
                anchors.fill: parent
                visible: screen.bodyState === "list"
                clip: true
                bottomMargin: 88
                model: screen.model ? screen.model.documents : null
                ScrollBar.vertical: ScrollBar {}
                delegate: documentRow
                // One stop on the way round with Tab: the arrows move between the rows, and the
                // current row holds the focus, so a screen reader says its title.
                activeFocusOnTab: true
                keyNavigationEnabled: true
                keyNavigationWraps: false
                highlightMoveDuration: 0
                Accessible.role: Accessible.List
                Accessible.name: "Documents"
                onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
                Keys.onUpPressed: event => {
                    // Above the first row is the search field.
                    if (currentIndex <= 0)
                        searchField.forceActiveFocus(Qt.BacktabFocusReason)
                    else
                        decrementCurrentIndex()
                }
            }
        }
    }

    Component {
        id: documentRow

        SwipeDelegate {
            id: row
            objectName: "documentRow_" + documentId

            required property int index
            required property var documentId
            required property string title
            required property string fileType
            required property string importedLine
            required property string openedLine
            required property string languageName
            required property bool neverOpened
            required property bool showContinue

            width: ListView.view ? ListView.view.width : 0
            // The list holds the way in: Tab passes the rows, the arrows move between them.
            focusPolicy: Qt.ClickFocus
            focus: ListView.isCurrentItem
            readonly property bool focusRingWanted: true
            Accessible.role: Accessible.ListItem
            Accessible.name: title
            Accessible.description: row.spokenDetails
            Accessible.selected: ListView.isCurrentItem
            Accessible.selectable: true
            Accessible.onPressAction: screen.openDocument(row.documentId)
            readonly property string spokenDetails: row.openedLine + ", " + row.importedLine.replace(" \u2022 ", ", ")
            leftPadding: 16
            rightPadding: 8
            topPadding: 10
            bottomPadding: 10

            // A swipe asks first; the row comes back unless the deletion went through.
            function askToDeleteAfterSwipe() {
                screen.confirmDelete(documentId, title, function(yes) {
                    if (!yes || !screen.model) {
                        row.swipe.close()
                        return
                    }
                    screen.model.requestDelete(row.documentId)
                })
            }

            Connections {
                target: screen.model
                function onDeleteFinished(id, deleted) {
                    if (id === row.documentId && !deleted)
                        row.swipe.close()
                }
            }

            onClicked: screen.openDocument(documentId)
            Keys.onReturnPressed: screen.openDocument(documentId)
            Keys.onEnterPressed: screen.openDocument(documentId)
            Keys.onDeletePressed: screen.deleteAfterConfirmation(row.documentId, row.title)
            Keys.onPressed: event => {
                if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                    screen.openRowMenu(row, row.documentId, row.title, row.width / 2, row.height / 2)
                    event.accepted = true
                }
            }
            onPressAndHold: screen.openRowMenu(row, documentId, title, width / 2, height / 2)
            // The desktop's way to a row's actions: a right click opens its menu where the pointer
            // is. Above the row and its buttons, and taking only the right button, so the press
            // never reaches the row (which would open the document too).
            MouseArea {
                z: 1
                width: row.width
                height: row.height
                acceptedButtons: Qt.RightButton
                onClicked: mouse => screen.openRowMenu(row, row.documentId, row.title, mouse.x, mouse.y)
            }
            Keys.onMenuPressed: screen.openRowMenu(row, documentId, title, width / 2, height / 2)
            swipe.onCompleted: askToDeleteAfterSwipe()

            // As wide as the row, so it needs no anchor: an anchor to the parent fails while the
            // swipe tears the item down.
            swipe.right: Rectangle {
                width: row.width
                height: row.height
                color: screen.colors.danger
                AppIcon {
                    glyph: "delete"
                    color: screen.colors.background
                    anchors.right: parent.right
                    anchors.rightMargin: 24
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            contentItem: RowLayout {
                spacing: 16
                FileTypeBadge {
                    fileType: row.fileType
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "rowTitle"
                        Layout.fillWidth: true
                        text: row.title
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Typography.itemTitle
                    }
                    Label {
                        objectName: "rowImportedLine"
                        Layout.fillWidth: true
                        text: row.importedLine
                        elide: Text.ElideRight
                        font.pixelSize: Typography.secondary
                    }
                    Label {
                        objectName: "rowLanguage"
                        Layout.fillWidth: true
                        visible: row.languageName !== ""
                        text: "Language: " + row.languageName
                        elide: Text.ElideRight
                        font.pixelSize: Typography.secondary
                        color: screen.colors.secondaryText
                    }
                    Label {
                        objectName: "rowOpenedLine"
                        Layout.fillWidth: true
                        text: row.openedLine
                        elide: Text.ElideRight
                        font.pixelSize: Typography.secondary
                        color: screen.colors.secondaryText
                    }
                }
                // Reached from the keyboard through the row's menu (the Menu key), so Tab is not
                // stopped twice on every row.
                Button {
                    objectName: "continueButton"
                    visible: row.showContinue
                    flat: true
                    text: "Continue"
                    focusPolicy: Qt.NoFocus
                    Accessible.name: "Continue " + row.title
                    onClicked: screen.continueDocument(row.documentId)
                }
                IconToolButton {
                    objectName: "deleteButton"
                    iconName: "delete"
                    tip: "Delete " + row.title
                    focusPolicy: Qt.NoFocus
                    icon.color: screen.colors.danger
                    onClicked: screen.deleteAfterConfirmation(row.documentId, row.title)
                }
            }
        }
    }

    RoundButton {
        id: importButton
        objectName: "importButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        width: 64
        height: 64
        highlighted: true
        enabled: screen.model !== null && !screen.model.isImporting
        icon.source: busy.visible ? "" : "qrc:/qt/qml/Quillwave/qml/icons/add.svg"
        icon.width: 28
        icon.height: 28
        icon.color: screen.colors.onAccent
        ToolTip.visible: hovered || (visualFocus && KeyboardUse.active)
        ToolTip.text: "Import a document (Ctrl+O)"
        ToolTip.delay: 600
        Accessible.name: "Import a document"
        Accessible.onPressAction: importButton.clicked()
        Accessible.description: screen.importing ? "An import is in progress" : ""
        onClicked: screen.model.requestImport()

        BusyIndicator {
            id: busy
            objectName: "importSpinner"
            anchors.centerIn: parent
            width: 32
            height: 32
            visible: screen.model !== null && screen.model.isImporting
            running: visible
        }
    }

    // Opens the row's menu at a point of the row.
    function openRowMenu(row, documentId, title, x, y) {
        rowMenu.documentId = documentId
        rowMenu.documentTitle = title
        rowMenu.canContinue = row.showContinue === true
        rowMenu.popup(row, x, y)
    }

    // The list takes the focus with this row current (the first match after a search).
    function focusList(index) {
        if (bodyState !== "list" || list.count === 0)
            return
        list.currentIndex = Math.max(0, Math.min(index, list.count - 1))
        list.forceActiveFocus(Qt.TabFocusReason)
    }

    function openExport(documentId, title) {
        const settings = screen.app ? screen.app.settingsProvider : null
        exportDialog.preferredVoice = settings ? settings.selectedVoice : ""
        exportDialog.preferredSpeed = settings ? settings.speechRate : 1.0
        exportDialog.openFor(documentId, title)
    }

    ExportDialog {
        id: exportDialog
        exportProvider: screen.exportProvider
        Material.theme: screen.Material.theme
    }

    // A row's actions, headed by the document's name so it is clear which one they act on.
    Menu {
        id: rowMenu
        objectName: "rowMenu"
        property var documentId
        property string documentTitle
        property bool canContinue: false
        width: Math.min(320 * Typography.scale, screen.width - 32)

        Label {
            objectName: "rowMenuTitle"
            width: rowMenu.availableWidth
            leftPadding: 16
            rightPadding: 16
            topPadding: 8
            bottomPadding: 8
            text: rowMenu.documentTitle
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        MenuSeparator {}
        MenuItem {
            objectName: "openEntry"
            text: "Open"
            onTriggered: screen.openDocument(rowMenu.documentId)
        }
        MenuItem {
            objectName: "continueEntry"
            text: "Continue from last position"
            visible: rowMenu.canContinue
            height: visible ? implicitHeight : 0
            onTriggered: screen.continueDocument(rowMenu.documentId)
        }
        MenuItem {
            objectName: "exportEntry"
            text: "Export as audiobook\u2026"
            visible: screen.exportProvider !== null
            height: visible ? implicitHeight : 0
            onTriggered: screen.openExport(rowMenu.documentId, rowMenu.documentTitle)
        }
        MenuItem {
            objectName: "renameEntry"
            text: "Rename\u2026"
            icon.source: "qrc:/qt/qml/Quillwave/qml/icons/edit.svg"
            onTriggered: screen.openRename(rowMenu.documentId, rowMenu.documentTitle)
        }
        MenuItem {
            objectName: "deleteEntry"
            text: "Delete\u2026"
            icon.source: "qrc:/qt/qml/Quillwave/qml/icons/delete.svg"
            icon.color: screen.colors.danger
            Material.foreground: screen.colors.danger
            onTriggered: screen.deleteAfterConfirmation(rowMenu.documentId, rowMenu.documentTitle)
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteDialog"
        property var documentId
        property string documentTitle
        property var answer: null
        property bool _answered: false

        function reply(yes) {
            if (_answered)
                return
            _answered = true
            const callback = answer
            answer = null
            close()
            if (callback)
                callback(yes)
        }

        parent: Overlay.overlay
        anchors.centerIn: parent
        Material.theme: screen.Material.theme
        Material.primary: screen.Material.primary
        Material.accent: screen.Material.accent
        Overlay.modal: Rectangle { color: "#80000000" }
        width: Math.min(480 * Typography.scale, screen.width - 48)
        modal: true
        focus: true
        title: "Delete Document"
        onOpened: {
            _answered = false
            deleteConfirm.forceActiveFocus(Qt.TabFocusReason)
        }
        onAboutToShow: _answered = false
        // Any other way of closing answers no.
        onClosed: reply(false)

        Label {
            objectName: "deleteDialogText"
            width: parent.width
            wrapMode: Text.Wrap
            text: "Are you sure you want to delete \"" + deleteDialog.documentTitle
                  + "\"? This will remove the document, its text, and any cached audio."
        }
        DialogKeys {
            dialog: deleteDialog
            onAccepted: deleteDialog.reply(true)
            onRejected: deleteDialog.reply(false)
        }

        footer: DialogButtonBox {
            Button {
                objectName: "deleteCancelButton"
                text: "Cancel"
                flat: true
                onClicked: deleteDialog.reply(false)
            }
            Button {
                id: deleteConfirm
                objectName: "deleteConfirmButton"
                text: "Delete"
                flat: true
                Material.foreground: screen.colors.danger
                onClicked: deleteDialog.reply(true)
            }
        }
    }

    Dialog {
        id: renameDialog
        objectName: "renameDialog"
        property var documentId

        parent: Overlay.overlay
        anchors.centerIn: parent
        Material.theme: screen.Material.theme
        Material.primary: screen.Material.primary
        Material.accent: screen.Material.accent
        Overlay.modal: Rectangle { color: "#80000000" }
        width: Math.min(480 * Typography.scale, screen.width - 48)
        modal: true
        focus: true
        title: "Rename Document"
        onOpened: {
            renameField.forceActiveFocus()
            renameField.selectAll()
        }
        onClosed: renameField.clear()

        ColumnLayout {
            width: parent.width
            TextField {
                id: renameField
                objectName: "renameField"
                Layout.fillWidth: true
                placeholderText: "Document title"
                Accessible.name: "Document title"
                Accessible.description: length + " of 255 characters"
                maximumLength: 255
                selectByMouse: true
                onAccepted: screen.acceptRename()
            }
            DialogKeys {
                dialog: renameDialog
                onAccepted: screen.acceptRename()
                onRejected: renameDialog.close()
            }
            Label {
                objectName: "renameCounter"
                Layout.alignment: Qt.AlignRight
                text: renameField.length + "/255"
                font.pixelSize: Typography.caption
                color: screen.colors.secondaryText
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "renameCancelButton"
                text: "Cancel"
                flat: true
                onClicked: renameDialog.close()
            }
            Button {
                objectName: "renameConfirmButton"
                text: "Rename"
                flat: true
                onClicked: screen.acceptRename()
            }
        }
    }

    MessageBar {
        id: messageBar
        appDark: screen.Material.theme === Material.Dark
        // Clear of the now-playing bar, so its middle stays readable and its buttons reachable.
        liftedBy: nowPlaying.visible ? nowPlaying.height + 16 : 24
        onActionTriggered: {
            if (screen.model)
                screen.model.dismissImportFailures()
        }
    }

    Shortcut {
        objectName: "findShortcut"
        sequence: "Ctrl+F"
        enabled: screen.onTop
        onActivated: searchField.forceActiveFocus()
    }
    Shortcut {
        objectName: "openShortcut"
        sequence: "Ctrl+O"
        enabled: screen.onTop && importButton.enabled
        onActivated: screen.model.requestImport()
    }

    // Documents dropped from the file manager are imported one after the other, as if picked.
    DropArea {
        id: dropArea
        objectName: "libraryDropArea"
        anchors.fill: parent
        onEntered: (drag) => drag.accepted = DroppedFiles.acceptsUrls(drag.urls)
        onDropped: (drop) => {
            if (DroppedFiles.handUrls(drop.urls) > 0)
                drop.acceptProposedAction()
        }

        Rectangle {
            anchors.fill: parent
            visible: dropArea.containsDrag
            color: Qt.rgba(screen.Material.accent.r, screen.Material.accent.g, screen.Material.accent.b, 0.12)
            border.color: screen.Material.accent
            border.width: 2
            radius: 8

            Label {
                anchors.centerIn: parent
                text: "Drop to import"
                font.pixelSize: Typography.title
                color: screen.Material.accent
            }
        }
    }

    Component.onCompleted: {
        RouteObserver.subscribe(screen, screen)
        // After the first frame, so the empty screen shows at once.
        later.run(function() {
            if (screen.model)
                screen.model.requestLoad()
        })
        readerNotices.showNext()
    }
    Component.onDestruction: RouteObserver.unsubscribe(screen)
}
