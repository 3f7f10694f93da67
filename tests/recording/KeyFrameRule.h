#pragma once

// The recording's key-frame rule, checked on a real file's picture and key-frame times (seconds, earliest
// first, as MediaProbe reads them): the first picture is a key frame, and each later picture is one
// exactly when it comes two seconds or more after the key frame before it; every key frame is a picture,
// and no two pictures are closer than a picture interval.

#include <QList>
#include <QString>
#include <QStringList>

#include <cmath>

namespace lumenframe::test {

// What breaks the rule, one line each; empty when nothing does.
inline QStringList keyFrameRuleBreaks(const QList<double> &pictures, const QList<double> &keys)
{
    // Far below a picture interval, far above the file's rounding of times.
    constexpr double slack = 1e-3;
    QStringList breaks;
    if (pictures.isEmpty()) return {QStringLiteral("no picture")};
    qsizetype nextKey = 0;
    double lastKey = 0;
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const double at = pictures[i];
        if (i > 0 && at - pictures[i - 1] < 1.0 / 30 - slack)
            breaks << QStringLiteral("pictures at %1 s and %2 s are closer than 1/30 s").arg(pictures[i - 1]).arg(at);
        const bool key = nextKey < keys.size() && std::abs(keys[nextKey] - at) < slack;
        const bool due = i == 0 || at - lastKey >= 2.0 - slack;
        if (key && !due)
            breaks << QStringLiteral("a key frame at %1 s, %2 s after the one before").arg(at).arg(at - lastKey);
        if (!key && due)
            breaks << QStringLiteral("no key frame at %1 s, %2 s after the one before").arg(at).arg(at - lastKey);
        if (key) {
            lastKey = at;
            ++nextKey;
        }
    }
    if (nextKey < keys.size()) breaks << QStringLiteral("a key frame at %1 s that is no picture").arg(keys[nextKey]);
    return breaks;
}

} // namespace lumenframe::test
