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
class OverlayWindow : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `overlay`.
    OverlayWindow(const QImage &frozen, SelectionOverlayView *overlay);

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
    SelectionOverlayView *m_overlay;
};

} // namespace lumenframe
