#pragma once

#include "capture/DisplayShot.h"
#include "capture/OverlayMode.h"
#include "capture/OverlayResult.h"
#include "capture/SelectionOverlayDelegate.h"
#include "capture/WindowList.h"

#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

namespace lumenframe {

namespace platform {
class ScreenSource;
} // namespace platform

class KeyTrap;
class OverlayWindow;
class SelectionOverlayView;

// The full-screen selection overlay: one window per frozen still, above every other window, where the
// user drags out an area or picks a window on any display. Escape cancels; Space switches between area
// and window picking, or moves the selection while a drag is in progress. Every capture reports exactly
// one OverlayResult, after every overlay window has been taken off the screen and the keys given back.
//
// Created once by the application object and reused for every capture; at most one overlay is up.
class OverlayController : public QObject, public SelectionOverlayDelegate {
    Q_OBJECT
public:
    using Completion = std::function<void(const OverlayResult &)>;

    // Over the running platform's screens.
    explicit OverlayController(QObject *parent = nullptr);
    // Over other screens, for tests; `screens` must outlive the controller.
    explicit OverlayController(platform::ScreenSource &screens, QObject *parent = nullptr);
    // An overlay still up is taken down without calling its completion.
    ~OverlayController() override;

    // Covers each still's display with an overlay in `mode`, offering `windows` (front to back) for
    // picking, and returns at once; `completion` runs later, once, on the main thread. Ignored, with the
    // completion dropped, while an overlay is up. Without stills nothing is shown and the completion
    // gets `cancelled` on the next turn of the event loop.
    void begin(const QList<DisplayShot> &shots, const QList<WindowList::Info> &windows, OverlayMode mode,
               Completion completion);
    // An overlay is up (a completion is waiting).
    bool isActive() const { return bool(m_completion); }
    // Ends a running overlay with `cancelled`; nothing when none is up.
    void cancel();

    void overlayDidMovePointer(SelectionOverlayView *view) override;
    void overlayDidSelect(SelectionOverlayView *view, const Rect &selection) override;
    void overlayDidPick(SelectionOverlayView *view, const WindowTarget &target) override;

    // What Escape and Space do, from the key trap or, for keys it could not take, the focused overlay.
    void escapePressed();
    void spacePressed();
    void spaceReleased();

    // The overlay's windows and views while it is up, in the order of the stills.
    const QList<OverlayWindow *> &overlayWindows() const { return m_windows; }
    const QList<SelectionOverlayView *> &overlayViews() const { return m_views; }
    // The keys the overlay windows answer themselves because the key trap could not take them (all of
    // them while the overlay holds the keyboard).
    const QSet<quint16> &overlayKeys() const { return m_overlayKeys; }
    const KeyTrap *keyTrap() const { return m_keyTrap.get(); }

private:
    const DisplayShot *shot(const SelectionOverlayView *view) const;
    void finish(const OverlayResult &result);
    // The overlay's keys, taken before its first frame shows: a key pressed the moment it shows acts.
    void trapKeys();
    // When another program holds one of them: the whole keyboard, once `keyWindow` is mapped.
    void takeKeyboard(OverlayWindow *keyWindow);
    void overlayKey(quint16 keyCode, bool pressed);
    void takeDown();

    platform::ScreenSource *m_screens;
    QList<OverlayWindow *> m_windows;
    // Windows of earlier overlays, hidden, for the next one.
    QList<OverlayWindow *> m_spareWindows;
    QList<SelectionOverlayView *> m_views;
    QList<DisplayShot> m_shots;
    std::unique_ptr<KeyTrap> m_keyTrap;
    Completion m_completion;
    QSet<quint16> m_overlayKeys;
    bool m_holdsKeyboard = false;
};

} // namespace lumenframe
