// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document.h"

// A finished import: the document as read back from the database, so it carries its id.
struct ImportResult
{
    Document document;
};
