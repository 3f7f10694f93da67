/*
 * Builds a plain widget one unit thick, its length left to the layout.
 */
#include "theme/Hairline.h"

#include "theme/Theme.h"

#include <QPalette>

namespace lumenframe {

QWidget *hairline(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QWidget(parent);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    // Without this a plain child widget would not paint the palette colour set below.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, HUD::borderSubtle());
    line->setPalette(palette);
    return line;
}

} // namespace lumenframe
