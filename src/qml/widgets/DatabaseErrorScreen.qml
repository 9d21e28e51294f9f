// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Page {
    id: screen
    objectName: "databaseErrorScreen"

    required property string errorMessage
    // An asynchronous action that yields a boolean; true keeps the busy display.
    property var onRetry: function() { return false }
    property bool _isRetrying: false

    function _handleRetry() {
        _isRetrying = true
        Promise.resolve(onRetry()).then(function(result) {
            if (screen && result !== true)
                screen._isRetrying = false
        })
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(parent.width - 48, 560)
            x: (parent.width - width) / 2
            y: Math.max(24, (screen.height - implicitHeight) / 2)
            spacing: 16

            StorageIcon {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 80
                Layout.preferredHeight: 80
                color: Material.color(Material.Red)
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Database Error"
                font.pixelSize: 24
                font.bold: true
            }
            Label {
                objectName: "databaseErrorMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: screen.errorMessage
                color: Material.color(Material.Grey, Material.Shade700)
                font.pixelSize: 16
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "The app cannot function without a working database. Please try again or reinstall the app if the problem persists."
                color: Material.color(Material.Grey, Material.Shade600)
                font.pixelSize: 13
            }
            Item { Layout.preferredHeight: 8 }
            ColumnLayout {
                visible: screen._isRetrying
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: screen._isRetrying
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Retrying..."
                }
            }
            Button {
                objectName: "retryButton"
                visible: !screen._isRetrying
                Layout.alignment: Qt.AlignHCenter
                highlighted: true
                icon.source: "qrc:/qt/qml/Quillwave/qml/icons/refresh.svg"
                text: "Retry"
                font.capitalization: Font.MixedCase
                onClicked: screen._handleRetry()
            }
        }
    }
}
