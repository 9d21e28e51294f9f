// SPDX-License-Identifier: GPL-3.0-or-later
#include "marked_pieces.h"

#include "utils/unicode_trim.h"

#include <algorithm>

// Splits chunk views at heading boundaries and turns text positions into chunk indexes with
// offsets. Both methods locate a piece by subtracting text.data() from its pointer, so pieces must
// be ascending views into the same buffer as `text`. For places in the cut chunks, placeOf needs
// the list cutAtHeadings returned.
QList<QStringView> MarkedPieces::cutAtHeadings(QStringView text, const QList<QStringView> &pieces,
                                               const TextMarks &marks)
{
    QList<qsizetype> cuts;
    for (const TextMark &mark : marks) {
        if (mark.kind != TextMark::Kind::Heading)
            continue;
        cuts.append(mark.start);
        if (mark.end > mark.start)
            cuts.append(mark.end);
    }
    if (cuts.isEmpty())
        return pieces;
    // The walk below needs ascending cuts; one heading's end may equal the next one's start.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    QList<QStringView> out;
    out.reserve(pieces.size() + cuts.size());
    const auto keep = [&out](QStringView part) {
        const QStringView trimmed = unicodeTrimmed(part);
        if (!trimmed.isEmpty())
            out.append(trimmed);
    };
    auto cut = cuts.cbegin();
    for (const QStringView piece : pieces) {
        qsizetype start = piece.data() - text.data();
        const qsizetype end = start + piece.size();
        // A cut at the piece's start splits nothing: piece 10–30 with cuts 10 and 18 gives 10–18
        // and 18–30.
        while (cut != cuts.cend() && *cut <= start)
            ++cut;
        if (cut == cuts.cend() || *cut >= end) {
            out.append(piece); // untouched: it keeps the white space the chunker gave it
            continue;
        }
        while (cut != cuts.cend() && *cut < end) {
            keep(text.sliced(start, *cut - start));
            start = *cut++;
        }
        keep(text.sliced(start, end - start));
    }
    return out;
}

MarkedPieces::Place MarkedPieces::placeOf(QStringView text, const QList<QStringView> &pieces, qsizetype position)
{
    // last() below needs a non-empty list.
    if (pieces.isEmpty())
        return {};
    // The first piece that ends after the position.
    const auto after
        = std::upper_bound(pieces.cbegin(), pieces.cend(), position, [&](qsizetype pos, QStringView piece) {
              // Ends are exclusive: with pieces 0–5 and 6–9, position 5 goes to the second.
              return pos < (piece.data() - text.data()) + piece.size();
          });
    if (after == pieces.cend())
        return { pieces.size() - 1, pieces.last().size() };
    const qsizetype start = after->data() - text.data();
    // There 5 - 6 is negative, hence the clamp to 0.
    return { after - pieces.cbegin(), std::max<qsizetype>(0, position - start) };
}
