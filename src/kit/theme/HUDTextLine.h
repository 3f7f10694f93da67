#pragma once

// One line of plain interface text (not upper case, not tracked unless its font is) at its exact
// size. Where the room runs out it is cut at a word, or for a link in the middle, with an ellipsis, and
// the whole text becomes its tooltip, shown as plain text.

#include <QColor>
#include <QFont>
#include <QWidget>

namespace lumenframe {

class HUDTextLine : public QWidget {
    Q_OBJECT
public:
    HUDTextLine(const QFont &font, const QColor &color, Qt::TextElideMode elide = Qt::ElideRight,
                QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QFont textFont() const { return m_font; }

    // The text as drawn in the current width.
    QString shownText() const;
    bool isCut() const { return shownText() != m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void followFit();

    QString m_text;
    QFont m_font;
    QColor m_color;
    Qt::TextElideMode m_elide;
};

} // namespace lumenframe
