#pragma once

// One line of the panel's fixed-pitch text (the detail, a message, the uploaded link), optionally led
// by a symbol, cut with an ellipsis where it does not fit.

#include <QColor>
#include <QWidget>

namespace lumenframe {

class PanelLineView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal textSize = 10.5;
    static constexpr int lineHeight = 14;

    explicit PanelLineView(QWidget *parent = nullptr);

    void set(const QString &text, const QColor &color, QFont::Weight weight, Qt::TextElideMode elide,
             const QString &symbol = {}, const QColor &symbolColor = {});
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    // The text as drawn in the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF textRect() const;

    QString m_text;
    QColor m_color;
    QFont::Weight m_weight = QFont::Normal;
    Qt::TextElideMode m_elide = Qt::ElideRight;
    QString m_symbol;
    QColor m_symbolColor;
};

} // namespace lumenframe
