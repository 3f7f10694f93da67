#pragma once

#include "editor/StrokeSize.h"

#include "editor/HoverButton.h"

namespace lumenframe {

// One stroke size of the tool rail: a bar as thick as the size's width in points, in a 32 × 22 frame
// that is tinted and outlined while the size is chosen.
class StrokeButton : public HoverButton {
    Q_OBJECT
public:
    static constexpr qreal frameWidth = 32;
    static constexpr qreal frameHeight = 22;
    static constexpr qreal barWidth = 18;

    explicit StrokeButton(StrokeSize size, QWidget *parent = nullptr);

    StrokeSize size() const { return m_size; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StrokeSize m_size;
};

} // namespace lumenframe
