#include "theme/HUDText.h"

#include "theme/Theme.h"

#include "ShownText.h"

#include <QFontMetricsF>
#include <QList>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumenframe::HUDText {

namespace {

const QString ellipsis = QStringLiteral("…");

// The font at `factor` times its size, a whole number of pixels.
struct Scaled {
    QFont font;
    qreal factor = 1;
};

Scaled scaled(const QFont &font)
{
    const qreal px = HUD::pixelSize(font);
    if (px <= 0) return {font, 1};
    // Sizes come in halves and quarters; eighths leave at most 1/16 pixel off.
    int factor = 8;
    for (const int k : {1, 2, 4}) {
        if (std::abs(px * k - std::round(px * k)) < 0.01) {
            factor = k;
            break;
        }
    }
    if (factor == 1) return {font, 1};
    QFont big = font;
    big.setPixelSize(int(std::round(px * factor)));
    // Hinting would fit the outlines to the large size's pixel grid, not to the one drawn.
    big.setHintingPreference(QFont::PreferNoHinting);
    if (font.letterSpacingType() == QFont::AbsoluteSpacing)
        big.setLetterSpacing(QFont::AbsoluteSpacing, font.letterSpacing() * factor);
    return {big, qreal(factor)};
}

// Trailing blanks and the separators a cut line should not end on.
QString withoutTrailingSeparators(QString text)
{
    static const QString separators = QStringLiteral(" \t·,;:—–-/|");
    while (!text.isEmpty() && separators.contains(text.back()))
        text.chop(1);
    return text;
}

// Where each word of `text` ends: the positions of the blanks that follow a character other than a
// blank.
QList<qsizetype> wordEnds(const QString &text)
{
    QList<qsizetype> ends;
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text.at(i).isSpace() && !text.at(i - 1).isSpace()) ends << i;
    return ends;
}

// The largest n in [lo, hi] for which `fits(n)` holds, `lo` when none after it does. A longer piece of
// the same text is never narrower, so the pieces that fit come before those that do not and halving
// finds the last of them: a few measures however long the text, where trying each length in turn made
// one long word cost seconds.
template <typename Fits> qsizetype lastFitting(qsizetype lo, qsizetype hi, Fits fits)
{
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

thread_local quint64 measurements = 0;
thread_local quint64 measuredUnits = 0;

} // namespace

qreal width(const QString &text, const QFont &font)
{
    if (text.isEmpty()) return 0;
    ++measurements;
    measuredUnits += quint64(text.size());
    const Scaled s = scaled(font);
    return QFontMetricsF(s.font).horizontalAdvance(text) / s.factor;
}

qreal ascent(const QFont &font)
{
    const Scaled s = scaled(font);
    return QFontMetricsF(s.font).ascent() / s.factor;
}

qreal descent(const QFont &font)
{
    const Scaled s = scaled(font);
    return QFontMetricsF(s.font).descent() / s.factor;
}

qreal height(const QFont &font) { return ascent(font) + descent(font); }

namespace {

// A piece of a text to be cut, with where its graphemes begin: cuts fall between graphemes only.
struct Piece {
    QString text;
    QList<qsizetype> bounds;
    // Only the start or the end of a longer text: it never shows whole.
    bool partial = false;

    Piece(QString shown, bool cut) : text(std::move(shown)), bounds(ShownText::graphemeBounds(text)), partial(cut) {}
    qsizetype graphemes() const { return bounds.size() - 1; }
    QString first(qsizetype n) const { return text.left(bounds.at(n)); }
    QString last(qsizetype n) const { return text.mid(bounds.at(graphemes() - n)); }
};

// The most graphemes `lines` lines of `room` can show, every one of them a pixel wide at least: what
// is past them is never measured, however long the text.
qsizetype mostShown(qreal room, int lines)
{
    return (qsizetype(std::ceil(std::max<qreal>(0, room))) + 1) * std::max(1, lines);
}

Piece startOf(QStringView text, qsizetype most)
{
    ShownText::Start start = ShownText::start(text, most);
    return Piece(std::move(start.text), start.cut);
}

Piece endOf(QStringView text, qsizetype most)
{
    ShownText::Start end = ShownText::end(text, most);
    return Piece(std::move(end.text), end.cut);
}

bool fitsIn(const QString &candidate, const QFont &font, qreal room)
{
    // Half a pixel of slack: the widths are sums of fractions.
    return width(candidate, font) <= room + 0.5;
}

// `head` cut at its end: after the last whole word that fits with the ellipsis, or inside a lone first
// word too long for the room.
QString elidedAtEnd(const Piece &head, const QFont &font, qreal room)
{
    auto fits = [&](const QString &candidate) { return fitsIn(candidate, font, room); };
    if (!fits(ellipsis)) return {};
    // The longest run of whole words that fits with the ellipsis after it. A run that is only separators
    // is empty and counts as fitting, as the ellipsis alone does.
    const QList<qsizetype> ends = wordEnds(head.text);
    auto words = [&](qsizetype count) { return withoutTrailingSeparators(head.text.left(ends.at(count - 1))); };
    const qsizetype count = lastFitting(0, ends.size(), [&](qsizetype n) {
        const QString run = words(n);
        return run.isEmpty() || fits(run + ellipsis);
    });
    if (count > 0) {
        const QString run = words(count);
        if (!run.isEmpty()) return run + ellipsis;
    }
    // Not even the first word fits: it is cut where the room ends.
    const qsizetype most = head.graphemes() - (head.partial ? 0 : 1);
    const qsizetype kept = lastFitting(0, std::max<qsizetype>(0, most),
                                       [&](qsizetype n) { return fits(head.first(n) + ellipsis); });
    return head.first(kept) + ellipsis;
}

} // namespace

QString elided(const QString &text, const QFont &font, qreal room, Qt::TextElideMode mode)
{
    auto fits = [&](const QString &candidate) { return fitsIn(candidate, font, room); };
    if (mode == Qt::ElideNone) return text;
    const qsizetype most = mostShown(room, 1);
    const Piece head = startOf(text, most);
    if (!head.partial && fits(text)) return text;
    if (!fits(ellipsis)) return {};

    if (mode == Qt::ElideRight) return elidedAtEnd(head, font, room);
    const Piece tail = head.partial ? endOf(text, most) : head;
    if (mode == Qt::ElideMiddle) {
        // Kept graphemes split between the two ends, the odd one at the start; none is the ellipsis.
        const qsizetype all =
            head.partial ? 2 * std::min(head.graphemes(), tail.graphemes()) : head.graphemes() - 1;
        auto candidate = [&](qsizetype kept) { return head.first(kept - kept / 2) + ellipsis + tail.last(kept / 2); };
        return candidate(lastFitting(0, all, [&](qsizetype kept) { return fits(candidate(kept)); }));
    }
    auto candidate = [&](qsizetype kept) { return ellipsis + tail.last(kept); };
    const qsizetype all = tail.graphemes() - (tail.partial ? 0 : 1);
    return candidate(lastFitting(0, all, [&](qsizetype kept) { return fits(candidate(kept)); }));
}

QStringList wrapped(const QString &text, const QFont &font, qreal room, int maxLines)
{
    auto fits = [&](const QString &candidate) { return fitsIn(candidate, font, room); };
    QStringList lines;
    QStringView rest(text);
    while (!rest.isEmpty() && lines.size() < maxLines) {
        // What one line could show of the rest; the text after it is not looked at.
        const Piece line = startOf(rest, mostShown(room, 1));
        const bool whole = !line.partial && fits(line.text);
        if (whole || lines.size() == maxLines - 1) {
            lines << (whole ? line.text : elidedAtEnd(line, font, room));
            break;
        }
        // The longest run of whole words that fits.
        const QList<qsizetype> ends = wordEnds(line.text);
        const qsizetype words =
            lastFitting(0, ends.size(), [&](qsizetype n) { return fits(line.text.left(ends.at(n - 1))); });
        qsizetype cut = words > 0 ? ends.at(words - 1) : 0;
        // Not even the first word fits: it is broken where the room ends, after one grapheme at least.
        if (cut == 0)
            cut = line.bounds.at(lastFitting(1, std::max<qsizetype>(1, line.graphemes() - 1),
                                             [&](qsizetype n) { return fits(line.first(n)); }));
        lines << line.text.left(cut);
        rest = rest.mid(cut);
        qsizetype blanks = 0;
        while (blanks < rest.size() && rest.at(blanks).isSpace())
            ++blanks;
        rest = rest.mid(blanks);
    }
    return lines;
}

quint64 measuredWidths() { return measurements; }

quint64 measuredLength() { return measuredUnits; }

void draw(QPainter &painter, QPointF origin, const QString &text, const QFont &font, const QColor &color)
{
    if (text.isEmpty()) return;
    const Scaled s = scaled(font);
    painter.save();
    painter.setPen(color);
    if (s.factor == 1) {
        painter.setFont(font);
        painter.drawText(origin, text);
    } else {
        painter.translate(origin);
        painter.scale(1 / s.factor, 1 / s.factor);
        painter.setFont(s.font);
        painter.drawText(QPointF(0, 0), text);
    }
    painter.restore();
}

void draw(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
          Qt::Alignment alignment)
{
    if (text.isEmpty()) return;
    const qreal w = width(text, font);
    const qreal up = ascent(font), down = descent(font);
    qreal x = rect.left();
    if (alignment & Qt::AlignRight)
        x = rect.right() - w;
    else if (alignment & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - w) / 2;
    qreal y = rect.top() + (rect.height() - up - down) / 2 + up;
    if (alignment & Qt::AlignTop)
        y = rect.top() + up;
    else if (alignment & Qt::AlignBottom)
        y = rect.bottom() - down;
    draw(painter, QPointF(x, y), text, font, color);
}

} // namespace lumenframe::HUDText
