// SPDX-License-Identifier: GPL-3.0-or-later
#include "import_stage.h"

// Turns an import stage into its qualified text, which ImportError puts into its own text form.
QString ImportStages::toString(ImportStage stage)
{
    switch (stage) {
    case ImportStage::picking:
        return QStringLiteral("ImportStage.picking");
    case ImportStage::validating:
        return QStringLiteral("ImportStage.validating");
    case ImportStage::copying:
        return QStringLiteral("ImportStage.copying");
    case ImportStage::extracting:
        return QStringLiteral("ImportStage.extracting");
    case ImportStage::chunking:
        return QStringLiteral("ImportStage.chunking");
    case ImportStage::saving:
        return QStringLiteral("ImportStage.saving");
    case ImportStage::complete:
        return QStringLiteral("ImportStage.complete");
    case ImportStage::error:
        return QStringLiteral("ImportStage.error");
    }
    // Only a value outside the enumeration gets here and yields a null text. Leaving out a default
    // label lets the compiler warn about a stage without a case.
    return {};
}
