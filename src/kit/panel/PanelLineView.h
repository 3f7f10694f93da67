#pragma once

// The panel's fixed-pitch text (the detail, a message, the uploaded link), optionally led by a symbol.
// A message may take more than one line, broken at words, so that it reads whole; what still does not
// fit is cut with an ellipsis.

#include <QColor>
#include <QStringList>
#include <QWidget>

namespace lumenframe {

class PanelLineView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal textSize = 10.5;
    static constexpr int lineHeight = 14;

    explicit PanelLineView(QWidget *parent = nullptr);

    // Up to `maxLines` lines; the view's height follows the number of lines the text takes in its width.
    void set(const QString &text, const QColor &color, QFont::Weight weight, Qt::TextElideMode elide,
             const QString &symbol = {}, const QColor &symbolColor = {}, int maxLines = 1);
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    // The lines as drawn in the current width.
    QStringList shownLines() const;
    // The same on one line.
    QString shownText() const;
    // The height the text takes in `width`.
    int heightFor(int width) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF textRect() const;
    QStringList linesFor(qreal room) const;
    qreal lead() const;

    QString m_text;
    QColor m_color;
    QFont::Weight m_weight = QFont::Normal;
    Qt::TextElideMode m_elide = Qt::ElideRight;
    QString m_symbol;
    QColor m_symbolColor;
    int m_maxLines = 1;
};

} // namespace lumenframe
