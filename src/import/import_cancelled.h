// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_exception.h"

#include <atomic>
#include <memory>

// The user asked the running import to stop. Not a failure: nothing is reported, the import only
// undoes what it made.
class ImportCancelled : public AppException
{
public:
    ImportCancelled()
        : AppException(QStringLiteral("The import was cancelled"))
    {
    }
    QString typeName() const override { return QStringLiteral("ImportCancelled"); }
};

// Set by whoever cancels an import, read by every step of it on whatever thread it runs.
using CancelFlag = std::shared_ptr<const std::atomic_bool>;

inline bool isCancelled(const CancelFlag &flag)
{
    return flag && flag->load();
}
