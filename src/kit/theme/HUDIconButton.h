#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

class QPainter;

namespace lumenframe {

class SpringValue;

// A 32 × 30 symbol button. On, it is tinted and bracketed; hovered (and enabled), it lifts onto a
// raised plate; otherwise it is a bare symbol. Disabled, it fades to 0.35.
class HUDIconButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal frameWidth = 32;
    static constexpr qreal frameHeight = 30;
    static constexpr qreal symbolSize = 13.5;
    static constexpr qreal bracketLength = 4;
    static constexpr qreal bracketOutset = 2.5;
    static constexpr qreal bracketWidth = 1.25;
    static constexpr qreal disabledOpacity = 0.35;
    static constexpr qreal radius = 2;
    // Room for the brackets, which sit outside the frame.
    static constexpr int overhang = 4;

    HUDIconButton(const QString &systemName, const QString &help, bool isOn = false, const QColor &tint = QColor(),
                  std::function<void()> action = {}, QWidget *parent = nullptr);

    QString systemName() const { return m_systemName; }
    QString help() const { return m_help; }
    bool isOn() const { return m_isOn; }
    void setOn(bool on);
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    bool isHovered() const { return m_hoverFlag && isEnabled(); }
    QRectF frameRect() const;

    struct Look {
        QColor symbol;
        QColor background;
        QColor border;
    };
    // The look of a state: on wins over hovered.
    static Look look(bool on, bool hovered, const QColor &tint);

    // `on` is how far the on state has gone (0...1).
    static void paint(QPainter &painter, const QRectF &frame, const QString &systemName, qreal on, bool hovered,
                      bool enabled, const QColor &tint);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void setHoverFlag(bool inside);

    QString m_systemName;
    QString m_help;
    bool m_isOn;
    QColor m_tint;
    bool m_hoverFlag = false;
    SpringValue *m_on;
};

} // namespace lumenframe
