// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_exception.h"

#include <exception>

// A failure of an extraction that ran on a thread of its own. Its text form names the thread and
// then the extractor's own failure; `cause` is that failure, for the user's message.
class ExtractionThreadError : public Exception
{
public:
    explicit ExtractionThreadError(std::exception_ptr cause);

    const std::exception_ptr &cause() const { return _cause; }

private:
    std::exception_ptr _cause;
};
