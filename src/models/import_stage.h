// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>

// The stages of one import, in the order they are reached; `error` ends a failed one.
enum class ImportStage
{
    picking,
    validating,
    copying,
    extracting,
    chunking,
    saving,
    complete,
    error
};

namespace ImportStages {
// "ImportStage.extracting".
QString toString(ImportStage stage);
} // namespace ImportStages

Q_DECLARE_METATYPE(ImportStage)
