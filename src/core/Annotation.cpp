#include "Annotation.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace lumenframe {

namespace {

// NaN would make the integer conversion undefined; out-of-range values would print more than two
// digits or wrap. Both are clamped so a colour from anywhere still prints as a colour.
int byteOf(double component)
{
    if (std::isnan(component)) return 0;
    const double c = std::clamp(component, 0.0, 1.0);
    return int(std::round(c * 255.0)); // std::round rounds halves away from zero
}

double linearised(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

float unit(double c) { return std::isnan(c) ? 0.0f : float(std::clamp(c, 0.0, 1.0)); }

} // namespace

QString RGBA::hexString() const
{
    return QStringLiteral("#%1%2%3")
        .arg(byteOf(r), 2, 16, QLatin1Char('0'))
        .arg(byteOf(g), 2, 16, QLatin1Char('0'))
        .arg(byteOf(b), 2, 16, QLatin1Char('0'))
        .toUpper();
}

double RGBA::luminance() const { return 0.2126 * linearised(r) + 0.7152 * linearised(g) + 0.0722 * linearised(b); }

QColor RGBA::color() const { return QColor::fromRgbF(unit(r), unit(g), unit(b), unit(a)); }

std::size_t qHash(const RGBA &c, std::size_t seed) noexcept
{
    // +0.0 and -0.0 compare equal, so they must hash alike.
    auto bits = [](double v) { return v == 0 ? 0.0 : v; };
    return qHashMulti(seed, bits(c.r), bits(c.g), bits(c.b), bits(c.a));
}

} // namespace lumenframe
