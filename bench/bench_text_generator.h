// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <random>

// Book-like prose: sentences of 6 to 24 words, paragraphs of 2 to 8 sentences, lines wrapped near
// 72 columns with "\n" and paragraphs separated by a blank line, as plain-text books come.
namespace benchtext {

// Draws words from a small list with a seeded generator, so a repeated call with the same size and
// seed gives the same bytes. Whole paragraphs are added until the size is reached, then the excess
// is cut. The file writer below holds the full text in memory before writing it.
inline QByteArray prose(qint64 bytes, quint32 seed = 42)
{
    static const char *words[]
        = { "the",        "quiet",   "river",  "ran",      "past",   "old",    "houses",   "and",    "a",
            "woman",      "walked",  "slowly", "towards",  "bridge", "where",  "children", "played", "with",
            "stones",     "evening", "light",  "fell",     "across", "water",  "café",     "naïve",  "remembered",
            "everything", "that",    "had",    "happened", "before", "winter", "came" };
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> word(0, int(std::size(words)) - 1);
    std::uniform_int_distribution<int> sentenceLength(6, 24);
    std::uniform_int_distribution<int> paragraphLength(2, 8);
    QByteArray out;
    // The size is checked only between paragraphs; the longest, 8 sentences of 24 words, stays
    // under the spare 4096 bytes, so the buffer need not grow.
    out.reserve(bytes + 4096);
    while (out.size() < bytes) {
        int column = 0;
        const int sentences = paragraphLength(random);
        for (int s = 0; s < sentences; ++s) {
            const int length = sentenceLength(random);
            for (int w = 0; w < length; ++w) {
                QByteArray token = words[word(random)];
                if (w == 0)
                    token[0] = char(std::toupper(token[0]));
                // Only a paragraph's fifth sentence asks a question, as s ends at 7 at most.
                if (w == length - 1)
                    token += (s % 5 == 4) ? "?" : ".";
                // The 1 is the joining space: at column 66 a 5-byte token fits exactly, a 6-byte
                // one wraps. Widths are bytes, so "café" counts as 5.
                if (column > 0 && column + token.size() + 1 > 72) {
                    out += '\n';
                    column = 0;
                } else if (column > 0) {
                    out += ' ';
                    ++column;
                }
                out += token;
                column += int(token.size());
            }
        }
        out += "\n\n";
    }
    // Makes the size exact, even if the cut falls inside a word.
    out.truncate(bytes);
    return out;
}

inline void writeProseFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(prose(bytes));
}

} // namespace benchtext
