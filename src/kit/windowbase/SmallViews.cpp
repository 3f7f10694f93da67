/*
 * Draws small views for a window's layout to place. The reticle and the badge are painted by hand:
 * sizeHint() asks for the mark plus a margin for strokes that pass its edge, frameRect() centres
 * the mark in the widget's actual size, and a static paint() draws it there. The shortcut and the
 * chip build on ready-made widgets and supply the glyphs or colour and the accessible name.
 */
#include "windowbase/SmallViews.h"

#include "theme/Accessibility.h"
#include "theme/BracketCorners.h"
#include "theme/HUDDraw.h"
#include "theme/HUDKbd.h"
#include "theme/HUDSymbols.h"
#include "theme/KeyNotation.h"
#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumenframe {

// ReticleMark

ReticleMark::ReticleMark(qreal size, const QColor &color, QWidget *parent)
    : QWidget(parent), m_size(size), m_color(color.isValid() ? color : HUD::cyan())
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    Accessibility::hide(this);
}

// Stays at 1.25 for sizes below about 14, so small marks don't get hairline brackets: size 10
// gives 0.9, raised to 1.25, while size 30 gives 2.7.
qreal ReticleMark::lineWidth(qreal size) { return std::max(1.25, 0.09 * size); }

// Rounded up to whole pixels: at size 30, half of 2.7 is 1.35, so 2, and sizeHint() asks for 30 +
// 2 × 2 = 34 a side.
int ReticleMark::overhang(qreal size) { return int(std::ceil(lineWidth(size) / 2)); }

void ReticleMark::paint(QPainter &painter, const QRectF &frame, const QColor &color)
{
    // A frame that isn't square gets the mark in its largest centred square: 44 × 64 is drawn as
    // 44 × 44.
    const qreal s = std::min(frame.width(), frame.height());
    const QRectF square(frame.center().x() - s / 2, frame.center().y() - s / 2, s, s);
    BracketCorners(armLength(s)).stroke(painter, square, color, lineWidth(s));
    const qreal d = dotDiameter(s);
    const QRectF dot(square.center().x() - d / 2, square.center().y() - d / 2, d, d);
    // The glow goes first so that the solid dot lies on top of it.
    HUDDraw::glow(painter, dot, d / 2, HUD::at(color, 0.8), glowRadius(s));
    HUDDraw::fill(painter, dot, d / 2, color);
}

QRectF ReticleMark::frameRect() const
{
    return QRectF((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
}

QSize ReticleMark::sizeHint() const
{
    const int side = int(std::ceil(m_size)) + 2 * overhang(m_size);
    return {side, side};
}

void ReticleMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, frameRect(), m_color);
}

// ShortcutKeys

ShortcutKeys::ShortcutKeys(const KeyCombo &combo, QWidget *parent) : QWidget(parent), m_combo(combo)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (const QString &glyph : glyphs(combo))
        row->addWidget(new HUDKbd(glyph, this), 0, Qt::AlignVCenter);
    // One element for assistive technology: the whole shortcut, read as its display text.
    setAccessibleName(KeyNotation::text(combo));
    Accessibility::readAsOne(this);
}

QStringList ShortcutKeys::glyphs(const KeyCombo &combo) { return KeyNotation::caps(combo); }

// AccountBadge

AccountBadge::AccountBadge(const std::optional<Account> &account, qreal size, QWidget *parent)
    : QWidget(parent), m_account(account), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    Accessibility::hide(this);
}

QColor AccountBadge::tint(const std::optional<Account> &account)
{
    // The && binds tighter than the ?:, and a missing account stops before isPro(), so signed out
    // and free both get the secondary text colour.
    return account && account->isPro() ? HUD::cyan() : HUD::textSecondary();
}

void AccountBadge::paint(QPainter &painter, const QRectF &frame, const std::optional<Account> &account)
{
    const qreal s = std::min(frame.width(), frame.height());
    const QRectF square(frame.center().x() - s / 2, frame.center().y() - s / 2, s, s);
    const QColor c = tint(account);
    HUDDraw::fill(painter, square, 2, HUD::at(c, 0.12));
    HUDDraw::strokeInside(painter, square, 2, 1, HUD::at(c, 0.5));
    if (account) {
        HUDDraw::text(painter, square, account->initials(), HUD::mono(initialsSize(s), QFont::DemiBold), c);
    } else {
        HUDSymbols::paint(painter, QStringLiteral("person"), square.center(), symbolSize(s), c, QFont::Medium);
    }
    // Centred 2.5 outside the badge, a 1.25 stroke reaches 2.5 + 0.625 = 3.125, within the
    // overhang of 4 that sizeHint() adds on each side. Raising the outset or the width past that
    // would clip the brackets.
    BracketCorners(armLength(s))
        .stroke(painter, square.adjusted(-bracketOutset, -bracketOutset, bracketOutset, bracketOutset), c,
                bracketWidth);
}

QRectF AccountBadge::frameRect() const
{
    return QRectF((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
}

QSize AccountBadge::sizeHint() const
{
    const int side = int(std::ceil(m_size)) + 2 * overhang;
    return {side, side};
}

void AccountBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, frameRect(), m_account);
}

// PlanChip

PlanChip::PlanChip(const Account &account, QWidget *parent) : HUDChip(account.planLabel(), tintFor(account), parent)
{
    // Replaces the visible label for assistive technology, so a lifetime plan is also announced as
    // "Pro plan".
    setAccessibleName(accessibilityLabel(account));
}

// A free plan takes the tertiary text colour here, unlike the badge's secondary.
QColor PlanChip::tintFor(const Account &account) { return account.isPro() ? HUD::cyan() : HUD::textTertiary(); }

QString PlanChip::accessibilityLabel(const Account &account)
{
    return account.isPro() ? QStringLiteral("Pro plan") : QStringLiteral("Free plan");
}

} // namespace lumenframe
