// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

Page {
    id: screen
    objectName: "errorApp"

    required property string failureText
    signal retryRequested()

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(parent.width - 48, 560)
            x: (parent.width - width) / 2
            y: Math.max(24, (screen.height - implicitHeight) / 2)
            spacing: 16

            ErrorIcon {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 80
                Layout.preferredHeight: 80
                color: Material.color(Material.Red)
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Failed to initialize"
                font.pixelSize: Typography.headline
                font.bold: true
            }
            Label {
                objectName: "failureText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: screen.failureText
                color: Material.color(Material.Grey, Material.Shade700)
            }
            Button {
                objectName: "retryButton"
                Layout.alignment: Qt.AlignHCenter
                highlighted: true
                icon.source: "qrc:/qt/qml/Quillwave/qml/icons/refresh.svg"
                text: "Retry"
                font.capitalization: Font.MixedCase
                onClicked: screen.retryRequested()
            }
        }
    }
}
