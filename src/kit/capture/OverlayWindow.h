#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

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

    // Shows `frozen` under `overlay` (taking ownership of it) instead of what it showed before.
    void setContent(const QImage &frozen, SelectionOverlayView *overlay);
    // Lets go of the still and the view (deleted later: this may run inside one of the view's handlers).
    void clearContent();
    SelectionOverlayView *overlay() const { return m_overlay; }

    // A press or release of a macOS key code (Escape 53, Space 49); auto-repeats are left out.
    std::function<void(quint16 keyCode, bool pressed)> onKey;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void key(QKeyEvent *event, bool pressed);

    QImage m_frozen;
    SelectionOverlayView *m_overlay = nullptr;
};

} // namespace lumenframe
