// SPDX-License-Identifier: GPL-3.0-or-later
#include "import_error.h"

// Builds an import failure from its message, stage and optional file name; the text form leaves
// the file name out.
ImportError::ImportError(QString message, ImportStage stage, QString fileName)
    : AppException(std::move(message))
    , _stage(stage)
    , _fileName(std::move(fileName))
{
}

QString ImportError::toString() const
{
    // Both texts go into one arg call, so a %1 or %2 inside the message is not replaced.
    return QStringLiteral("ImportError(%1): %2").arg(ImportStages::toString(_stage), message());
}
