#include "theme/HUDText.h"

#include "theme/Theme.h"

#include <QFontMetricsF>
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

} // namespace

qreal width(const QString &text, const QFont &font)
{
    if (text.isEmpty()) return 0;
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
        QString best = ellipsis;
        for (qsizetype kept = 1; kept < text.size(); ++kept) {
            const QString candidate = text.left(kept - kept / 2) + ellipsis + text.right(kept / 2);
            if (!fits(candidate)) break;
            best = candidate;
        }
        return best;
    }
    if (mode == Qt::ElideLeft) {
        QString best = ellipsis;
        for (qsizetype kept = 1; kept < text.size(); ++kept) {
            const QString candidate = ellipsis + text.right(kept);
            if (!fits(candidate)) break;
            best = candidate;
        }
        return best;
    }

    // The longest run of whole words that fits with the ellipsis after it.
    QString best;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (!text.at(i).isSpace() || text.at(i - 1).isSpace()) continue;
        const QString words = withoutTrailingSeparators(text.left(i));
        if (words.isEmpty()) continue;
        const QString candidate = words + ellipsis;
        if (!fits(candidate)) break;
        best = candidate;
    }
    if (!best.isEmpty()) return best;
    // Not even the first word fits: it is cut where the room ends.
    for (qsizetype kept = text.size() - 1; kept > 0; --kept) {
        const QString candidate = text.left(kept) + ellipsis;
        if (fits(candidate)) return candidate;
    }
    return ellipsis;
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
        qsizetype cut = 0;
        for (qsizetype i = 1; i < rest.size(); ++i) {
            if (!rest.at(i).isSpace() || rest.at(i - 1).isSpace()) continue;
            if (!fits(rest.left(i))) break;
            cut = i;
        }
        // Not even the first word fits: it is broken where the room ends.
        if (cut == 0) {
            cut = 1;
            while (cut + 1 < rest.size() && fits(rest.left(cut + 1)))
                ++cut;
        }
        lines << rest.left(cut);
        rest = rest.mid(cut);
        qsizetype blanks = 0;
        while (blanks < rest.size() && rest.at(blanks).isSpace())
            ++blanks;
        rest = rest.mid(blanks);
    }
    return lines;
}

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
