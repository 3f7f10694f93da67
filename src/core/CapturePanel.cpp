/*
 * Decides what a capture panel may do next, when it closes and where it stands. The machine
 * changes phase only when the current one allows the move, so late or repeated calls leave it as
 * it is. The deadline follows from the phase and idle time passed in, the layout from sizes alone.
 */
#include "CapturePanel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumenframe {

// A failed panel may try again; it restarts at 0 because progress can only rise.
bool CapturePanelMachine::startUpload()
{
    if (m_phase.isUploading() || m_phase.isUploaded()) return false;
    m_phase = CapturePanelPhase::uploading(0);
    return true;
}

void CapturePanelMachine::progress(double fraction)
{
    const auto *current = m_phase.asUploading();
    if (!current) return;
    // NaN survives std::clamp but fails the comparison below, so it changes nothing.
    const double limited = std::clamp(fraction, 0.0, 1.0);
    // After 0.4, a report of 0.3 is ignored. The assignment replaces what current points to, so
    // current must not be read afterwards.
    if (limited > current->fraction) m_phase = CapturePanelPhase::uploading(limited);
}

void CapturePanelMachine::finish(const QString &confirmation, const QString &link, const QUrl &url)
{
    if (!m_phase.isUploading()) return;
    m_phase = CapturePanelPhase::uploaded(confirmation, link, url);
}

void CapturePanelMachine::fail(const QString &message)
{
    if (!m_phase.isUploading()) return;
    m_phase = CapturePanelPhase::failed(message);
}

std::optional<QDateTime> CapturePanelDismissPolicy::deadline(const CapturePanelPhase &phase, bool hovered,
                                                             const QDateTime &idleSince) const
{
    if (hovered || phase.isUploading()) return std::nullopt;
    const double delay = phase.isFailed() ? failureDelay : idleDelay;
    return idleSince.addMSecs(std::llround(delay * 1000));
}

namespace CapturePanelStack {

namespace {

// How many frames fit, before the count is applied; 0 when there is no room at all.
qint64 fitting(Size size, const Rect &visibleFrame, double margin, double spacing)
{
    // n panels have only n - 1 gaps, so one spacing is added before dividing. With height 500,
    // margin 10, spacing 10 and panels 100 high, 490 / 110 gives 4.
    const double usable = visibleFrame.height() - 2 * margin + spacing;
    if (!(usable > 0) || !(size.height > 0)) return 0;
    const double fit = std::floor(usable / (size.height + spacing));
    // A panel too tall for the room still gets one place.
    if (!(fit >= 1)) return 1;
    // Limited before the conversion, since capacity() narrows the result to int.
    return qint64(std::min<double>(fit, std::numeric_limits<int>::max()));
}

} // namespace

QList<Rect> frames(int count, Size size, const Rect &visibleFrame, double margin, double spacing)
{
    QList<Rect> result;
    if (count <= 0) return result;
    const qint64 k = std::min<qint64>(count, fitting(size, visibleFrame, margin, spacing));
    result.reserve(k);
    const double x = visibleFrame.maxX() - margin - size.width;
    for (qint64 i = 0; i < k; ++i)
        result.append(
            Rect(x, visibleFrame.minY() + margin + double(i) * (size.height + spacing), size.width, size.height));
    return result;
}

int capacity(Size size, const Rect &visibleFrame, double margin, double spacing)
{
    return int(fitting(size, visibleFrame, margin, spacing));
}

} // namespace CapturePanelStack

} // namespace lumenframe
