// SPDX-License-Identifier: GPL-3.0-or-later
#include "extraction_thread_error.h"

// The base reads the cause for its message before the member moves it away.
ExtractionThreadError::ExtractionThreadError(std::exception_ptr cause)
    : Exception(QStringLiteral("Text extraction failed in background isolate: ") + textOf(cause))
    , _cause(std::move(cause))
{
}
