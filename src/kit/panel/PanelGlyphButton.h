#pragma once

// The panel's small plain buttons (close, show in the file manager): one symbol in an 18 × 18 square
// that takes clicks over its whole area.

#include <QAbstractButton>
#include <QColor>

namespace lumenframe {

class PanelGlyphButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int side = 18;

    PanelGlyphButton(const QString &symbol, qreal symbolSize, const QColor &color, const QString &help,
                     QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return QSize(side, side); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_symbolSize;
    QColor m_color;
};

} // namespace lumenframe
