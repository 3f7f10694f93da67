#pragma once

// The status menu's rows with a column for a check mark before the symbol, as the platform's menus
// have: the base style shows a checked row with a symbol only by a faint frame round the symbol, which
// a user cannot read at a glance.

#include <QProxyStyle>

namespace lumenframe {

class MenuCheckStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Takes ownership of `base`.
    explicit MenuCheckStyle(QStyle *base);

    // The column's width in device-independent pixels.
    static constexpr int checkColumn = 16;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;

    // The check mark drawn in the column of a row's rectangle.
    static QRectF checkRect(const QRect &row);
};

} // namespace lumenframe
