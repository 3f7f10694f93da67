#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QPainter;

namespace lumenframe {

// One line of upper-case text in the interface face, tracked by 0.14 × its size. Text that does not
// fit first loses tracking, then whole words (an ellipsis marks the cut; the whole text becomes the
// tooltip).
class HUDLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal defaultSize = 10.5;

    explicit HUDLabel(const QString &text, const QColor &color = QColor(), qreal size = defaultSize,
                      QFont::Weight weight = QFont::Medium, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // The text as drawn in the label's width, and whether words had to go.
    QString shownText() const;
    bool isCut() const;
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The face and tracking of a label of that size and weight.
    static QFont font(qreal size, QFont::Weight weight);
    static QSizeF measure(const QString &text, qreal size, QFont::Weight weight);
    static void paint(QPainter &painter, const QRectF &rect, const QString &text, const QColor &color, qreal size,
                      QFont::Weight weight, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How a text is drawn in `room` pixels: upper case, tracked as far as it fits, cut at a word when
    // even untracked it does not.
    struct Fitted {
        QString text;
        QFont font;
        bool cut = false;
    };
    static Fitted fitted(const QString &text, qreal size, QFont::Weight weight, qreal room);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void followFit();

    QString m_text;
    QColor m_color;
    qreal m_size;
    QFont::Weight m_weight;
    bool m_toolTipIsText = false;
};

} // namespace lumenframe
