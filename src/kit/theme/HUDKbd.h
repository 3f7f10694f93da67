#pragma once

#include <QWidget>

class QPainter;

namespace lumenframe {

// A key cap: its text as given (no change of case) on a sunken plate with a ledge along the bottom.
class HUDKbd : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal minWidth = 22;
    static constexpr qreal minHeight = 20;

    explicit HUDKbd(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    static QSizeF measure(const QString &text);
    static void paint(QPainter &painter, const QRectF &rect, const QString &text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace lumenframe
