#pragma once

#include <QWidget>

namespace lumenframe {

// A one-point rule in the subtle border colour that separates regions of a window: horizontal rules
// are one point high, vertical ones one point wide.
QWidget *hairline(Qt::Orientation orientation, QWidget *parent);

} // namespace lumenframe
