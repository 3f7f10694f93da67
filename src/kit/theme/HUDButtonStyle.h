#pragma once

// The interface's text button: three kinds, a regular and a compact size, corner brackets that close
// in on hover, a glow on a hovered primary button, a small press, and a faded disabled state.

#include <QAbstractButton>
#include <QColor>
#include <QFont>

class QPainter;

namespace lumenframe {

class SpringValue;

struct HUDButtonStyle {
    enum class Kind { primary, standard, ghost };

    Kind kind;
    bool compact;

    HUDButtonStyle(Kind kind, bool compact) : kind(kind), compact(compact) {}

    // Room around the button for the hover brackets (3.5 out, stroked 1.5 wide) and the glow.
    static constexpr int overhang = 5;
    static constexpr qreal bracketLength = 5;
    static constexpr qreal bracketOutset = 3.5;
    static constexpr qreal bracketWidth = 1.5;
    static constexpr qreal restingBracketScale = 1.12;
    static constexpr qreal pressedScale = 0.97;
    static constexpr qreal disabledOpacity = 0.42;
    static constexpr qreal radius = 2;
    // An icon beside the title (save, copy): its size and its distance from the title.
    static constexpr qreal symbolSize = 11.5;
    static constexpr qreal symbolSpacing = 7;

    QFont font() const;
    qreal padding() const { return compact ? 9 : 14; }
    qreal height() const { return compact ? 26 : 32; }

    struct Look {
        QColor text;
        QColor background;
        QColor border;
    };
    Look look(bool hovered) const;
    QColor bracketColor() const;

    // The button's own size (without the overhang) for a title and an optional symbol.
    QSizeF size(const QString &title, const QString &symbol = {}) const;

    // The look of one moment: how far hover and press have gone (0...1, springs in between), whether
    // the button is enabled and whether motion is reduced.
    struct State {
        qreal hover = 0;
        qreal press = 0;
        bool enabled = true;
        bool reducedMotion = false;
    };
    // Draws a button filling `frame` (brackets and glow spill over it by up to `overhang`).
    void paint(QPainter &painter, const QRectF &frame, const QString &title, const State &state,
               const QString &symbol = {}) const;
};

// A push button drawn in a HUDButtonStyle. Hover feedback only while enabled; hover and press move
// along the interface spring.
class HUDButtonBody : public QAbstractButton {
    Q_OBJECT
public:
    HUDButtonBody(const QString &title, HUDButtonStyle style, QWidget *parent = nullptr);

    HUDButtonStyle style() const { return m_style; }
    void setStyle(HUDButtonStyle style);
    // A symbol shown before the title (HUDSymbols names); empty for none.
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);

    bool isHovered() const { return m_hoverFlag && isEnabled(); }
    QRectF frameRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void followState();
    void setHoverFlag(bool inside);

    HUDButtonStyle m_style;
    QString m_symbol;
    bool m_hoverFlag = false;
    SpringValue *m_hover;
    SpringValue *m_press;
};

} // namespace lumenframe
