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
        Material.foreground: screen.colors.onAppBar
        Material.background: screen.colors.appBar
        RowLayout {
            anchors.fill: parent
            Label {
                objectName: "libraryTitle"
                Layout.leftMargin: 16
                Layout.fillWidth: true
                text: screen.title
                font.pixelSize: 20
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
                    text: screen.app ? screen.app.startupNotice : ""
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "startupNoticeDismiss"
                    text: "Dismiss"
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
            Keys.onEscapePressed: if (clearButton.visible) clearButton.clicked()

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
                    }
                    Label {
                        objectName: "importStageLabel"
                        Layout.fillWidth: true
                        text: screen.model ? screen.model.importStageLabel : ""
                        color: screen.colors.secondaryText
                        elide: Text.ElideRight
                    }
                    Button {
                        objectName: "cancelImportButton"
                        text: "Cancel"
                        flat: true
                        onClicked: screen.model.requestCancelImport()
                    }
                }
                ProgressBar {
                    Layout.fillWidth: true
                    indeterminate: true
                    visible: importStrip.visible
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
            required property bool neverOpened
            required property bool showContinue

            width: ListView.view ? ListView.view.width : 0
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
                        font.pixelSize: 16
                    }
                    Label {
                        objectName: "rowImportedLine"
                        Layout.fillWidth: true
                        text: row.importedLine
                        elide: Text.ElideRight
                        font.pixelSize: 13
                    }
                    Label {
                        objectName: "rowOpenedLine"
                        Layout.fillWidth: true
                        text: row.openedLine
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: screen.colors.secondaryText
                    }
                }
                Button {
                    objectName: "continueButton"
                    visible: row.showContinue
                    flat: true
                    text: "Continue"
                    onClicked: screen.continueDocument(row.documentId)
                }
                IconToolButton {
                    objectName: "deleteButton"
                    iconName: "delete"
                    tip: "Delete"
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
        ToolTip.visible: hovered
        ToolTip.text: "Import document"
        ToolTip.delay: 600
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
        rowMenu.popup(row, x, y)
    }

    // A row's actions, headed by the document's name so it is clear which one they act on.
    Menu {
        id: rowMenu
        objectName: "rowMenu"
        property var documentId
        property string documentTitle
        width: Math.min(320, screen.width - 32)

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
        width: Math.min(480, screen.width - 48)
        modal: true
        title: "Delete Document"
        onOpened: _answered = false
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

        footer: DialogButtonBox {
            Button {
                objectName: "deleteCancelButton"
                text: "Cancel"
                flat: true
                onClicked: deleteDialog.reply(false)
            }
            Button {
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
        width: Math.min(480, screen.width - 48)
        modal: true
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
                maximumLength: 255
                selectByMouse: true
                onAccepted: screen.acceptRename()
            }
            Label {
                objectName: "renameCounter"
                Layout.alignment: Qt.AlignRight
                text: renameField.length + "/255"
                font.pixelSize: 12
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
                font.pixelSize: 20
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
