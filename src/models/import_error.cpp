// SPDX-License-Identifier: GPL-3.0-or-later
#include "import_error.h"

ImportError::ImportError(QString message, ImportStage stage)
    : AppException(std::move(message))
    , _stage(stage)
{
}

QString ImportError::toString() const
{
    return QStringLiteral("ImportError(%1): %2").arg(ImportStages::toString(_stage), message());
}
