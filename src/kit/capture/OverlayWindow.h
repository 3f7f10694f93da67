#pragma once

#include "Executor.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

namespace lumenframe::platform {
class OverlayBackdrop;
}

namespace lumenframe {

class SelectionOverlayView;

// The window over one display while the selection overlay is up: it shows the display's frozen still,
// stretched to fill the display (a 2x still fills its display exactly), with the overlay view on top.
// Keys reach the overlay through the controller's key trap; the few the trap could not take arrive
// here as ordinary key events and go to `onKey`.
//
// The controller keeps its windows hidden between two overlays: mapping a window that exists, with its
// drawing buffer, is much quicker than making a new one, and the hot key is pressed many times a day.
class OverlayWindow : public QWidget {
    Q_OBJECT
public:
    OverlayWindow();
    ~OverlayWindow() override;

    // Shows `frozen` under `overlay` (taking ownership of it) instead of what it showed before.
    void setContent(const QImage &frozen, SelectionOverlayView *overlay);
    // Lets go of the still and the view (deleted later: this may run inside one of the view's handlers).
    void clearContent();
    SelectionOverlayView *overlay() const { return m_overlay; }

    // Before the window maps: the still under the veil becomes the window's background, so the server
    // shows it the moment it maps the window, while the first paint (which adds the chrome over the
    // same pixels) still waits for its expose. Nothing is held when the first frame shows more than
    // the veiled still (a hole in the veil) or the server cannot take it.
    void holdFirstFrame();
    // Once the window is mapped: its own paints take over.
    void releaseFirstFrame();

    // A press or release of a macOS key code (Escape 53, Space 49); auto-repeats are left out.
    std::function<void(quint16 keyCode, bool pressed)> onKey;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    static constexpr int bandThreads = 3;

    void key(QKeyEvent *event, bool pressed);
    // The still under `r` (widget coordinates), stretched as the window shows it.
    void paintStill(QPainter &p, const QRect &r) const;

    QImage m_frozen;
    SelectionOverlayView *m_overlay = nullptr;
    std::unique_ptr<platform::OverlayBackdrop> m_backdrop;
    bool m_holdsFirstFrame = false;
    // The first frame's bands but one are painted here.
    Executor m_bands{QStringLiteral("Lumenframe overlay"), bandThreads};
};

} // namespace lumenframe
