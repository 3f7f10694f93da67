/*
 * Hands the painting of an icon to a stored function, either straight onto the caller's painter or
 * through a transparent pixmap of the requested size.
 */
#include "menu/DrawnIcon.h"

#include <QPainter>
#include <QPixmap>

namespace lumenframe {

// The QIcon takes ownership of the engine.
QIcon DrawnIcon::make(Paint paint) { return QIcon(new DrawnIcon(std::move(paint))); }

void DrawnIcon::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    m_paint(*painter, rect, mode);
    painter->restore();
}

QPixmap DrawnIcon::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    QPixmap pixmap(size);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(), size), mode, state);
    return pixmap;
}

} // namespace lumenframe
