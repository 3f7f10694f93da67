#pragma once

#include <QColor>

namespace lumenframe::Blend {

// The colour `t` of the way from `a` to `b` (t in 0...1), for cross-fades. A fully clear end takes the
// other end's hue, so fading in from nothing never passes through black.
QColor mix(const QColor &a, const QColor &b, qreal t);

} // namespace lumenframe::Blend
