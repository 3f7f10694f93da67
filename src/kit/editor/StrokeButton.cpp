/*
 * Paints one stroke size as a bar, coloured by the chosen and hovered flags of HoverButton; being
 * chosen wins over being hovered.
 */
#include "editor/StrokeButton.h"

#include "theme/HUDDraw.h"
#include "theme/Theme.h"

#include <QPainter>

namespace lumenframe {

StrokeButton::StrokeButton(StrokeSize size, QWidget *parent) : HoverButton(parent), m_size(size)
{
    // Within a constructor this call reaches this class's own sizeHint(), which needs only
    // constants.
    setFixedSize(sizeHint());
    const QString help = QStringLiteral("Stroke ") + StrokeSizes::label(size);
    setToolTip(help);
    setAccessibleName(help);
}

QSize StrokeButton::sizeHint() const { return QSize(int(frameWidth), int(frameHeight)); }

void StrokeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, frameWidth, frameHeight);
    if (isOn()) {
        HUDDraw::fill(painter, frame, 2, HUD::at(HUD::cyan(), 0.12));
        HUDDraw::strokeInside(painter, frame, 2, 1, HUD::at(HUD::cyan(), 0.55));
    }
    const qreal height = StrokeSizes::points(m_size);
    // Centred in the frame: for medium, 3.5 points thick, the bar starts at x = (32 − 18) / 2 = 7
    // and y = (22 − 3.5) / 2 = 9.25. The radius of half its height rounds the ends.
    const QRectF bar((frameWidth - barWidth) / 2, (frameHeight - height) / 2, barWidth, height);
    const QColor color = isOn() ? HUD::cyan() : isHovered() ? HUD::textSecondary() : HUD::textTertiary();
    HUDDraw::fill(painter, bar, height / 2, color);
}

} // namespace lumenframe
