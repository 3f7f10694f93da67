#include "theme/HUDText.h"

#include "theme/Theme.h"

#include <QFontMetricsF>
#include <QList>
#include <QPainter>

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

} // namespace

qreal width(const QString &text, const QFont &font)
{
    if (text.isEmpty()) return 0;
    ++measurements;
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

QString elided(const QString &text, const QFont &font, qreal room, Qt::TextElideMode mode)
{
    // Half a pixel of slack: the widths are sums of fractions.
    auto fits = [&](const QString &candidate) { return width(candidate, font) <= room + 0.5; };
    if (mode == Qt::ElideNone || fits(text)) return text;
    if (!fits(ellipsis)) return {};

    if (mode == Qt::ElideMiddle) {
        // Kept characters split between the two ends, the odd one at the start; none is the ellipsis.
        auto candidate = [&](qsizetype kept) { return text.left(kept - kept / 2) + ellipsis + text.right(kept / 2); };
        return candidate(lastFitting(0, text.size() - 1, [&](qsizetype kept) { return fits(candidate(kept)); }));
    }
    if (mode == Qt::ElideLeft) {
        auto candidate = [&](qsizetype kept) { return ellipsis + text.right(kept); };
        return candidate(lastFitting(0, text.size() - 1, [&](qsizetype kept) { return fits(candidate(kept)); }));
    }

    // The longest run of whole words that fits with the ellipsis after it. A run that is only separators
    // is empty and counts as fitting, as the ellipsis alone does.
    const QList<qsizetype> ends = wordEnds(text);
    auto words = [&](qsizetype count) { return withoutTrailingSeparators(text.left(ends.at(count - 1))); };
    const qsizetype count = lastFitting(0, ends.size(), [&](qsizetype n) {
        const QString run = words(n);
        return run.isEmpty() || fits(run + ellipsis);
    });
    if (count > 0) {
        const QString run = words(count);
        if (!run.isEmpty()) return run + ellipsis;
    }
    // Not even the first word fits: it is cut where the room ends.
    const qsizetype kept = lastFitting(0, text.size() - 1, [&](qsizetype n) { return fits(text.left(n) + ellipsis); });
    return text.left(kept) + ellipsis;
}

QStringList wrapped(const QString &text, const QFont &font, qreal room, int maxLines)
{
    auto fits = [&](const QString &candidate) { return width(candidate, font) <= room + 0.5; };
    QStringList lines;
    QString rest = text;
    while (!rest.isEmpty() && lines.size() < maxLines) {
        if (lines.size() == maxLines - 1 || fits(rest)) {
            lines << elided(rest, font, room);
            break;
        }
        // The longest run of whole words that fits.
        const QList<qsizetype> ends = wordEnds(rest);
        const qsizetype words =
            lastFitting(0, ends.size(), [&](qsizetype n) { return fits(rest.left(ends.at(n - 1))); });
        qsizetype cut = words > 0 ? ends.at(words - 1) : 0;
        // Not even the first word fits: it is broken where the room ends, after one character at least.
        if (cut == 0) cut = lastFitting(1, rest.size() - 1, [&](qsizetype n) { return fits(rest.left(n)); });
        lines << rest.left(cut);
        rest = rest.mid(cut);
        qsizetype blanks = 0;
        while (blanks < rest.size() && rest.at(blanks).isSpace())
            ++blanks;
        rest = rest.mid(blanks);
    }
    return lines;
}

quint64 measuredWidths() { return measurements; }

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
