/*
 * Lays out and paints a row of key caps, each followed by its label. The constructor turns the
 * texts of each set into hints with measured widths, and `bar` and `draw` both walk those stored
 * widths. They repeat the same paddings, so a spacing changed in one has to change in the other or
 * the plate no longer fits its contents. `draw` expects the rectangle that `bar` gave for the same
 * set, already converted to widget coordinates.
 */
#include "capture/OverlayHintBar.h"

#include "capture/OverlayPaint.h"
#include "theme/HUDDraw.h"
#include "theme/HUDText.h"
#include "theme/KeyNotation.h"
#include "theme/Theme.h"

#include <QPainter>

#include <cmath>

namespace lumenframe {

using OverlayPaint::colour;

namespace {

struct HintText {
    const char *key;
    const char *label;
};

QList<HintText> hintTexts(OverlayHintBar::Set set)
{
    switch (set) {
    case OverlayHintBar::Set::window:
        return {{"CLICK", "CAPTURE WINDOW"}, {"SPACE", "AREA MODE"}, {"ESC", "CANCEL"}};
    case OverlayHintBar::Set::area:
        return {{"DRAG", "SELECT AREA"}, {"⇧", "SQUARE"}, {"SPACE", "WINDOW MODE"}, {"ESC", "CANCEL"}};
    case OverlayHintBar::Set::dragging:
        break;
    }
    return {{"⇧", "SQUARE"}, {"HOLD SPACE", "MOVE"}, {"ESC", "CANCEL"}};
}

} // namespace

OverlayHintBar::OverlayHintBar()
    : m_key(HUD::tracked(HUD::nsMono(10.5, QFont::DemiBold), 0.63)),
      m_label(HUD::tracked(HUD::nsMono(10, QFont::Medium), 1.4)), m_keyHeight(HUDText::height(m_key)),
      m_labelHeight(HUDText::height(m_label))
{
    // The set's integer value is the index into `m_hints`, which has three slots: a further set
    // needs a larger array and a place in this list.
    for (const Set set : {Set::window, Set::area, Set::dragging}) {
        for (const HintText &h : hintTexts(set)) {
            // Key names in the desktop's notation, set in capitals like the rest of the bar.
            const QString key = KeyNotation::inText(QString::fromUtf8(h.key)).toUpper();
            const QString label = QString::fromUtf8(h.label);
            m_hints[int(set)].append(
                {key, label, HUDDraw::textSize(key, m_key).width(), HUDDraw::textSize(label, m_label).width()});
        }
    }
}

QStringList OverlayHintBar::keys(Set set) const
{
    QStringList keys;
    for (const Hint &h : m_hints[int(set)])
        keys << h.key;
    return keys;
}

Rect OverlayHintBar::bar(Set set, double viewWidth) const
{
    // 14 is the left margin. Each hint adds its cap (6 of padding on either side of the key), 8 to
    // the label and 22 after it; the last 22 serves as the right margin. One hint with a key 30
    // wide and a label 70 wide gives 14 + 42 + 8 + 70 + 22 = 156.
    double total = 14;
    for (const Hint &h : m_hints[int(set)])
        total += h.keyWidth + 12 + 8 + h.labelWidth + 22;
    return Rect(std::floor((viewWidth - total) / 2), 34, total, 36);
}

void OverlayHintBar::draw(QPainter &p, const QRectF &bar, Set set) const
{
    OverlayPaint::drawPlate(p, bar, colour(Palette::void_, 0.9), colour(Palette::border));
    OverlayPaint::drawBrackets(p, bar.adjusted(-3, -3, 3, 3), 7, 1.5, colour(Palette::cyan, 0.8));

    double x = bar.left() + 14;
    for (const Hint &h : m_hints[int(set)]) {
        const QRectF cap(x, bar.center().y() - 10, h.keyWidth + 12, 20);
        OverlayPaint::drawPlate(p, cap, colour(Palette::sunken), colour(Palette::borderStrong));
        OverlayPaint::drawLine(p, QPointF(cap.left() + 6, cap.center().y() - m_keyHeight / 2), h.key, m_key,
                               colour(Palette::text));
        const double labelX = cap.right() + 8;
        OverlayPaint::drawLine(p, QPointF(labelX, bar.center().y() - m_labelHeight / 2), h.label, m_label,
                               colour(Palette::textTertiary));
        x = labelX + h.labelWidth + 22;
    }
}

} // namespace lumenframe
