// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The components named on the About screen: the speech components and the libraries the program
// is built on, with versions read from the libraries themselves where they offer them, and where
// their licence texts are on this system. Any thread.
class AboutInfo : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString supportUrl READ supportUrl CONSTANT)
    Q_PROPERTY(QVariantList speechComponents READ speechComponentsList CONSTANT)
    Q_PROPERTY(QVariantList libraries READ librariesList CONSTANT)

public:
    struct Component
    {
        QString name;
        QString version;
        QString licence;
        QString description;
        QString sourceUrl;
        // Files with the licence texts: the distribution's copyright file and the full licence.
        QStringList licenceFiles;
    };

    using QObject::QObject;
    static AboutInfo *create(QQmlEngine *, QJSEngine *) { return new AboutInfo; }

    // The project's version, as the build knows it.
    static QString appVersion();
    static QString supportUrl() { return QStringLiteral("https://quillwave.app/support"); }
    // The engines and the speech data: built-in Flite voices, and sherpa-onnx for the Piper voices
    // the user adds. No Piper voice ships with the program.
    static QList<Component> speechComponents();
    // GUI toolkit, audio player, database, observable-model support, PDF, ZIP, file-open dialog.
    static QList<Component> libraries();

    static QVariantList toVariantList(const QList<Component> &components);

    // The program's own licence and then every component's, as far as this system has the files;
    // a missing file is named with where the text can be found instead.
    static QString licenceText(const Component &component);
    static QString programLicenceText();
    // By the component's name, for the licences page ("Quillwave" for the program itself).
    Q_INVOKABLE QString licenceTextOf(const QString &name) const;
    QVariantList speechComponentsList() const { return toVariantList(speechComponents()); }
    QVariantList librariesList() const { return toVariantList(libraries()); }
};
