#include "recording/RecordingPlan.h"

#include "FileNaming.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace lumenframe {

namespace {

// The longer side of the output; larger captures are scaled down to it.
constexpr double kMaxSide = 1920;
// Bits per pixel per frame: 0.04 at 30 frames per second is 1.2 bits per pixel per second, enough for
// sharp text in screen content without bloating the upload.
constexpr double kBitsPerPixelFrame = 0.04;
constexpr qint64 kMinBitrate = 500000;
constexpr qint64 kMaxBitrate = 2400000;

int evenSide(double scaled)
{
    // std::round rounds halves away from zero.
    const double rounded = std::round(scaled);
    if (!(rounded >= 3)) return 2;
    if (rounded > 1 << 30) return 1 << 30;
    return static_cast<int>(rounded) & ~1;
}

} // namespace

RecordingPlan::RecordingPlan(int pixelWidth, int pixelHeight)
{
    const double longer = std::max<double>({double(pixelWidth), double(pixelHeight), 1.0});
    const double scale = std::min(1.0, kMaxSide / longer);
    width = evenSide(pixelWidth * scale);
    height = evenSide(pixelHeight * scale);
    const double bits = double(qint64(width) * qint64(height) * framesPerSecond) * kBitsPerPixelFrame;
    videoBitrate = int(std::clamp<qint64>(qint64(bits), kMinBitrate, kMaxBitrate));
}

QString RecordingPlan::filename(const QDateTime &date, const QTimeZone &timeZone)
{
    return QStringLiteral("Lumenframe Recording ") +
           QLocale::c().toString(date.toTimeZone(timeZone), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss")) +
           QStringLiteral(".mp4");
}

CreatedFile RecordingPlan::createOutputFile(const QUrl &folder, const QDateTime &date, const QTimeZone &timeZone)
{
    return FileNaming::createUnique(folder, filename(date, timeZone));
}

QString RecordingPlan::clock(double seconds)
{
    // Whole seconds, at least 0; the upper bound only keeps the conversion defined.
    const double whole = std::trunc(seconds);
    const qint64 s = whole > 0 ? qint64(std::min(whole, 1e15)) : 0;
    return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
}

} // namespace lumenframe
