// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// The terms and conditions or the privacy policy.
SubPage {
    id: screen
    objectName: kind === "terms" ? "termsPage" : "privacyPage"

    // "terms" or "privacy".
    property string kind: "terms"

    readonly property var terms: [
        ["1. Acceptance of Terms", "By downloading, installing or using Quillwave (\"the App\") you agree to these terms. If you do not agree, do not use the App."],
        ["2. Description of Service", "Quillwave is a text-to-speech reader that turns the documents you import into audio on your computer: with its built-in voices (the Flite speech engine) or with Piper neural voices you add yourself. All processing happens locally on your device."],
        ["3. User Content", "You keep all rights to the documents you import. The App does not transmit your documents or any personal data."],
        ["4. Acceptable Use", "You may use the App for lawful purposes only. Do not use it to process content that infringes the intellectual property of others."],
        ["5. Intellectual Property", "The App is free software under the GNU General Public License v3.0 or later. The components it is built with, including the built-in Flite voices, are under their own licences, listed on the About page. A Piper voice you add remains under its own licence."],
        ["6. Disclaimer of Warranties", "The App is provided \"as is\", without warranty of any kind. We do not guarantee that it will operate without errors or interruption."],
        ["7. Limitation of Liability", "The developer is not liable for any indirect, incidental, special or consequential damages arising from the use of the App."],
        ["8. Changes to Terms", "These terms may change from time to time. Continued use of the App after a change means you accept the new terms."],
        ["9. Contact", "Questions about these terms can be sent through the support page linked in the App's settings."]
    ]
    readonly property var privacy: [
        ["1. Overview", "Privacy is a core principle of Quillwave. All speech synthesis runs on your device, and no data is sent to any server."],
        ["2. Data Collection", "The App collects, stores and transmits no personal data, no usage analytics and no document content. After installation it works fully offline."],
        ["3. Local Storage", "The following is kept on your device only:\n• imported documents and their extracted text\n• cached audio files made by the speech engine\n• reading positions and preferences\nAll of it can be deleted from the Settings screen."],
        ["4. Third-Party Services", "The App uses no outside analytics, advertising or tracking services."],
        ["5. Voices", "The built-in voices (Flite) and any Piper voice you add run entirely on your device. No text or audio is sent to a server. A Piper voice you add is copied into the App's folder on your computer."],
        ["6. Children's Privacy", "The App does not knowingly collect any information from children under 13."],
        ["7. Changes to This Policy", "This policy may change. Changes arrive with updates of the App."],
        ["8. Contact", "Questions about this policy can be sent through the support page linked in the App's settings."]
    ]

    title: kind === "terms" ? "Terms and Conditions" : "Privacy Policy"

    Label {
        objectName: "legalHeading"
        Layout.fillWidth: true
        text: screen.title
        font.pixelSize: Typography.headline
        font.bold: true
        wrapMode: Text.Wrap
    }
    Label {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        text: "Last updated: December 2026"
        font.pixelSize: Typography.lead
        lineHeight: 1.6
    }
    Repeater {
        objectName: "legalSections"
        model: screen.kind === "terms" ? screen.terms : screen.privacy
        delegate: ColumnLayout {
            id: section
            required property var modelData
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "legalSectionHeading"
                Layout.fillWidth: true
                text: section.modelData[0]
                font.pixelSize: Typography.lead
                font.bold: true
                lineHeight: 1.6
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                text: section.modelData[1]
                font.pixelSize: Typography.lead
                lineHeight: 1.6
                wrapMode: Text.Wrap
            }
        }
    }
}
