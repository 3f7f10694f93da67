#pragma once

// The windows of a recording: its status panel at the bottom centre of the recorded screen, and, when
// an area is recorded, a red frame of 2 points round that area. The frame lies outside the area, so
// it is not part of the recording, and it lets every click through.

#include "Geometry.h"
#include "Screens.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace lumenframe {

class RecordingPanelView;

class RecordingHUD {
public:
    RecordingHUD() = default;
    ~RecordingHUD();
    RecordingHUD(const RecordingHUD &) = delete;
    RecordingHUD &operator=(const RecordingHUD &) = delete;

    // Shows `view` (taken over) on `screen`, with a frame round `rect` (in the screen's points, origin
    // at its top-left corner, y downwards) when there is one. Hides what was shown before.
    void show(RecordingPanelView *view, const platform::Screen &screen, const std::optional<Rect> &rect);
    void hide();
    void hideOutline();

    QWidget *panel() const { return m_panel; }
    QWidget *outline() const { return m_outline; }

    // In screen points (origin at the bottom-left of the primary display, y upwards): the panel 24
    // points above the bottom of the visible frame, centred; the frame's window, the area grown by 2.
    static Rect panelFrame(const Rect &visibleFrame);
    static Rect outlineFrame(const Rect &screenFrame, const Rect &area);
    // A rectangle in screen points as Qt's global top-left geometry.
    static QRect toWindowGeometry(const Rect &rect);

private:
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_outline;
};

} // namespace lumenframe
