#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace lumenframe {

// A 6-pixel dot that glows in the colour of its tone (all but idle). The glow reaches `overhang`
// pixels beyond the dot, so the widget is that much larger on every side.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    enum class Tone { ok, live, warn, err, idle };

    static constexpr qreal diameter = 6;
    static constexpr qreal glowRadius = 3;
    static constexpr int overhang = 3;

    explicit StatusDot(Tone tone, QWidget *parent = nullptr);

    Tone tone() const { return m_tone; }
    void setTone(Tone tone);

    static QColor color(Tone tone);
    static bool glows(Tone tone) { return tone != Tone::idle; }
    // Draws the dot centred on `centre`, for views that paint it themselves.
    static void paint(QPainter &painter, const QPointF &centre, Tone tone);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tone m_tone;
};

} // namespace lumenframe
