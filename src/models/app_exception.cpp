// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_exception.h"

// Gives failures of any origin a common text form, with the type name supplied by the subclass.
AppException::AppException(QString message)
    : _message(std::move(message))
{
}

QString AppException::toString() const
{
    return typeName() + QStringLiteral(": ") + _message;
}

const char *AppException::what() const noexcept
{
    // Built on first use and kept in the object, because the returned pointer must outlive this
    // call.
    if (_what.isEmpty())
        _what = toString().toUtf8();
    return _what.constData();
}

QString textOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const AppException *>(&error))
        return own->toString();
    return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
}

QString textOf(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        // Rethrowing is how the held exception's type is recovered.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return textOf(e);
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}
