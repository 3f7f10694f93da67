/*
 * Interpolates two colours channel by channel, alpha included, for cross-fades.
 */
#include "theme/Blend.h"

#include <algorithm>

namespace lumenframe::Blend {

QColor mix(const QColor &a, const QColor &b, qreal t)
{
    t = std::clamp(t, 0.0, 1.0);
    if (t <= 0) return a;
    if (t >= 1) return b;
    // From clear to opaque red at 0.5, this start is red with alpha 0, giving red at about half
    // alpha.
    const QColor from = a.alpha() == 0 ? QColor::fromRgbF(b.redF(), b.greenF(), b.blueF(), 0) : a;
    const QColor to = b.alpha() == 0 ? QColor::fromRgbF(a.redF(), a.greenF(), a.blueF(), 0) : b;
    const auto lerp = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

} // namespace lumenframe::Blend
