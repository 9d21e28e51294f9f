// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text_mark.h"

#include <QString>

// The chapter headings of a plain text, for a document whose format gives no table of contents:
// lines standing alone between blank lines that read as headings ("CHAPTER IV.", "Chapter 12",
// "BOOK TWO", "PREFACE", a roman numeral alone), with a short title line right under a numbered
// one taken into its heading. Conservative on purpose: capital lines alone count only where the
// text has several of them and no numbered heading, and a text without clear headings has none
// (a wrong list is worse than none). A heading listed twice (once in a contents list, once where
// its chapter starts) is kept where the chapter starts. Stateless; any thread.
class HeadingFinder
{
public:
    // Heading marks with their ranges in `text`, in text order; parts and books are level 1 above
    // their chapters (level 2) when the text has both.
    static TextMarks find(const QString &text);
};
