// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app_exception.h"
#include "import_stage.h"

// The one failure of an import: a message meant for the user, the stage it happened at and, once
// a file was picked, the name of that file (so a failure among several imports says whose it is).
// Its text form is "ImportError(ImportStage.<stage>): <message>".
class ImportError : public AppException
{
public:
    ImportError(QString message, ImportStage stage, QString fileName = {});

    ImportStage stage() const { return _stage; }
    const QString &fileName() const { return _fileName; }
    QString typeName() const override { return QStringLiteral("ImportError"); }
    QString toString() const override;

private:
    ImportStage _stage;
    QString _fileName;
};
