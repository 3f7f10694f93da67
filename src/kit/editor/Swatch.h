#pragma once

#include "Annotation.h"

#include "editor/HoverButton.h"

namespace lumenframe {

// One colour of the tool rail: an 18-point square of the colour with a faint edge (stronger on very
// dark colours) and corner ticks just outside it when chosen or hovered.
class Swatch : public HoverButton {
    Q_OBJECT
public:
    static constexpr qreal side = 18;
    // Room for the ticks, which sit 3.5 points outside the square.
    static constexpr int overhang = 5;

    Swatch(const RGBA &color, int index, QWidget *parent = nullptr);

    const RGBA &color() const { return m_color; }

    // The edge's opacity: 0.35 below a luminance of 0.05, else 0.12.
    static double borderOpacity(const RGBA &color);
    // "Colour n  (#HEX)".
    static QString help(const RGBA &color, int index);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RGBA m_color;
};

} // namespace lumenframe
