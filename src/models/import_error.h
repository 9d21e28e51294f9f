// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app_exception.h"
#include "import_stage.h"

// The one failure of an import: a message meant for the user and the stage it happened at.
// Its text form is "ImportError(ImportStage.<stage>): <message>".
class ImportError : public AppException
{
public:
    ImportError(QString message, ImportStage stage);

    ImportStage stage() const { return _stage; }
    QString typeName() const override { return QStringLiteral("ImportError"); }
    QString toString() const override;

private:
    ImportStage _stage;
};
