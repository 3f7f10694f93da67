#pragma once

// An icon painted at render time by a function, so every size a tray or menu asks for is sharp and
// nothing is drawn before it is shown.

#include <QIcon>
#include <QIconEngine>

#include <functional>

namespace lumenframe {

class DrawnIcon : public QIconEngine {
public:
    using Paint = std::function<void(QPainter &, const QRectF &, QIcon::Mode)>;

    static QIcon make(Paint paint);

    explicit DrawnIcon(Paint paint) : m_paint(std::move(paint)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override { return new DrawnIcon(m_paint); }

private:
    Paint m_paint;
};

} // namespace lumenframe
