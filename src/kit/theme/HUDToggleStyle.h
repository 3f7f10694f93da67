#pragma once

// The interface's switch: the toggle's label on the leading side, a small square switch on the
// trailing side, and the whole row one button that flips the value.

#include <QAbstractButton>
#include <QPointer>

class QHBoxLayout;
class QPainter;

namespace lumenframe {

class SpringValue;

struct HUDToggleStyle {
    static constexpr qreal switchWidth = 34;
    static constexpr qreal switchHeight = 18;
    static constexpr qreal knobSize = 12;
    static constexpr qreal knobInset = 3;
    static constexpr qreal trackRadius = 2;
    static constexpr qreal knobRadius = 1.5;
    static constexpr qreal glowRadius = 4;
    static constexpr qreal spacing = 12;
    static constexpr qreal minGap = 12;
    // Room for the knob's glow beyond the track.
    static constexpr int overhang = 3;

    // Draws the switch filling `track`, `on` being how far it has gone towards on (0...1).
    static void paintSwitch(QPainter &painter, const QRectF &track, qreal on);
};

// A checkable row: the label widget, a flexible gap, the switch. Clicking anywhere in the row flips
// the value; the switch follows it along the interface spring.
class HUDToggleBody : public QAbstractButton {
    Q_OBJECT
public:
    // `label` is shown on the leading side; the body takes it over.
    explicit HUDToggleBody(QWidget *label, bool on = false, QWidget *parent = nullptr);
    // A plain text label in the interface face.
    explicit HUDToggleBody(const QString &label, bool on = false, QWidget *parent = nullptr);

    QWidget *label() const { return m_label; }
    // The switch's track in this widget's coordinates.
    QRectF switchRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void init(QWidget *label, bool on);

    QHBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_label;
    QWidget *m_switchSlot = nullptr;
    SpringValue *m_on = nullptr;
};

} // namespace lumenframe
