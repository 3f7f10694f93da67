#pragma once

#include "Geometry.h"

#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace lumenframe {

// The bar of key hints near the bottom of the overlay, one set for window mode, one for area mode
// before a drag and one during it. The faces and the hints' widths are measured once: looking a face
// up costs more than a repaint of the bar.
class OverlayHintBar {
public:
    enum class Set { window, area, dragging };

    OverlayHintBar();

    // The bar's rectangle in a view `viewWidth` wide (view coordinates, bottom-left origin).
    Rect bar(Set set, double viewWidth) const;
    // `bar` in widget coordinates.
    void draw(QPainter &p, const QRectF &bar, Set set) const;
    // The keys the set names, as the bar shows them.
    QStringList keys(Set set) const;

private:
    struct Hint {
        QString key;
        QString label;
        qreal keyWidth = 0;
        qreal labelWidth = 0;
    };

    QFont m_key, m_label;
    qreal m_keyHeight = 0, m_labelHeight = 0;
    QList<Hint> m_hints[3];
};

} // namespace lumenframe
