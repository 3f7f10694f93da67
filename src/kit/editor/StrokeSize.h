#pragma once

#include <QString>

#include <array>
#include <optional>

namespace lumenframe {

// The three sizes of new marks. Raw values are the case names.
enum class StrokeSize { small, medium, large };

namespace StrokeSizes {

inline constexpr std::array<StrokeSize, 3> allCases{StrokeSize::small, StrokeSize::medium, StrokeSize::large};

QString rawValue(StrokeSize size);
// Exact comparison: "Large" is no size.
std::optional<StrokeSize> fromRawValue(const QString &raw);

// Line width in points.
double points(StrokeSize size);
// Text size in points.
double fontPoints(StrokeSize size);
// "S", "M" or "L".
QString label(StrokeSize size);

} // namespace StrokeSizes

} // namespace lumenframe
