// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <exception>
#include <optional>

// The root of every failure the program raises itself. Each failure has a text form,
// "TypeName: message", which is what the screens show behind their fixed phrases.
// Exceptions are values: they are copied across threads and coroutine boundaries.
class AppException : public std::exception
{
public:
    explicit AppException(QString message);

    const QString &message() const { return _message; }

    // "TypeName: message"; subclasses that carry a cause append it.
    virtual QString toString() const;
    virtual QString typeName() const = 0;

    const char *what() const noexcept override;

private:
    QString _message;
    mutable QByteArray _what;
};

// A general error with no type of its own: its text form is "Exception: message".
class Exception : public AppException
{
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("Exception"); }
};

// A value that does not fit what was asked of it (an unknown enumeration name, an out-of-range argument).
class ArgumentError : public AppException
{
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("ArgumentError"); }
};

// A stored value of the wrong kind, or a required one that is missing.
class TypeError : public AppException
{
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("TypeError"); }
};

// Text that does not parse (for example a time that is not ISO-8601).
class FormatException : public AppException
{
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("FormatException"); }
};

// The text form of any failure: ours give their own, a foreign std::exception reads as a general error.
QString textOf(const std::exception &error);
QString textOf(const std::exception_ptr &error);
