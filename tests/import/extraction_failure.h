// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_exception.h"
#include "support/coro_helpers.h"

#include <QString>
#include <functional>
#include <gtest/gtest.h>

// The text form of the failure a synchronous step ends with; fails the test when it succeeds.
inline QString failureOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        return textOf(e);
    }
    ADD_FAILURE() << "expected the step to fail";
    return {};
}
