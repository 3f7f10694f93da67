/*
 * Keeps the facts about each stroke size in one table, which the public functions read through
 * info().
 */
#include "editor/StrokeSize.h"

namespace lumenframe {

namespace {

struct SizeInfo {
    const char *raw;
    double points;
    double fontPoints;
    const char *label;
};

const SizeInfo &info(StrokeSize size)
{
    static const SizeInfo table[] = {
        {"small", 2, 13, "S"},
        {"medium", 3.5, 17, "M"},
        {"large", 6, 24, "L"},
    };
    // The enum value is the row index, so rows must stay in the order of StrokeSize: large is 2
    // and gives 6 points, 24-point text and "L".
    return table[int(size)];
}

} // namespace

QString StrokeSizes::rawValue(StrokeSize size) { return QString::fromLatin1(info(size).raw); }

std::optional<StrokeSize> StrokeSizes::fromRawValue(const QString &raw)
{
    for (StrokeSize size : allCases)
        if (rawValue(size) == raw) return size;
    // Unknown text gives no value, leaving the fallback to the caller.
    return std::nullopt;
}

double StrokeSizes::points(StrokeSize size) { return info(size).points; }
double StrokeSizes::fontPoints(StrokeSize size) { return info(size).fontPoints; }
QString StrokeSizes::label(StrokeSize size) { return QString::fromLatin1(info(size).label); }

} // namespace lumenframe
