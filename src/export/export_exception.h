// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_exception.h"

// The failure of an audiobook export, in words the listener can act on: "ExportException: message".
class ExportException : public AppException
{
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("ExportException"); }
};
