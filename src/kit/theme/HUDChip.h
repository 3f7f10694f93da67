#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace lumenframe {

// A small tag: its text in capitals on a faint plate of its tint, framed in the tint.
class HUDChip : public QWidget {
    Q_OBJECT
public:
    explicit HUDChip(const QString &text, const QColor &tint = QColor(), QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);

    static QSizeF measure(const QString &text);
    static void paint(QPainter &painter, const QRectF &rect, const QString &text, const QColor &tint);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_tint;
};

} // namespace lumenframe
