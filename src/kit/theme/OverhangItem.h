#pragma once

// A layout item for a component that draws beyond its frame (brackets, glows) by `overhang` on every
// side. The layout sizes, spaces and pads the frame, as the design measures it; the widget itself gets
// the frame grown by the overhang, so nothing it draws is clipped.

#include <QWidgetItem>

namespace lumenframe {

class OverhangItem : public QWidgetItem {
public:
    OverhangItem(QWidget *widget, int overhang);

    int overhang() const { return m_overhang; }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    void setGeometry(const QRect &rect) override;
    QRect geometry() const override;

private:
    QSize shrunk(QSize size) const;

    int m_overhang;
};

} // namespace lumenframe
