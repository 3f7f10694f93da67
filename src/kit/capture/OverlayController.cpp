#include "capture/OverlayController.h"

#include "OverlayWindows.h"
#include "ScreenGeometry.h"
#include "Screens.h"
#include "capture/OverlayWindow.h"
#include "capture/SelectionOverlayView.h"
#include "keys/KeyTrap.h"

#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace lumenframe {

namespace {

constexpr quint16 escapeKeyCode = 53;
constexpr quint16 spaceKeyCode = 49;

OverlayMode opposite(OverlayMode mode) { return mode == OverlayMode::area ? OverlayMode::window : OverlayMode::area; }

} // namespace

OverlayController::OverlayController(QObject *parent) : OverlayController(platform::screenSource(), parent) {}

OverlayController::OverlayController(platform::ScreenSource &screens, QObject *parent)
    : QObject(parent), m_screens(&screens)
{
}

OverlayController::~OverlayController()
{
    m_completion = nullptr;
    takeDown();
    for (OverlayWindow *window : std::as_const(m_spareWindows))
        window->deleteLater();
}

void OverlayController::begin(const QList<DisplayShot> &shots, const QList<WindowList::Info> &windows, OverlayMode mode,
                              Completion completion)
{
    if (m_completion) return;
    if (shots.isEmpty()) {
        // Nothing to show: holding the completion and the keys would leave no way out and drop every
        // later capture, so the overlay ends before it starts.
        if (completion) {
            QTimer::singleShot(0, this,
                               [completion = std::move(completion)] { completion(OverlayResult::cancelled()); });
        }
        return;
    }
    m_shots = shots;
    m_completion = std::move(completion);

    const QList<platform::Screen> screens = m_screens->screens();
    const double primaryHeight = screens.isEmpty() ? 0 : screens.first().frame.height();
    const Point pointer = m_screens->mouseLocation(screens);

    for (const DisplayShot &shot : shots) {
        const Rect frame = shot.screen.frame;
        const Rect viewBounds(0, 0, frame.width(), frame.height());
        QList<WindowTarget> targets;
        for (const WindowList::Info &info : windows) {
            const WindowTarget target{info.id, ScreenGeometry::viewRect(info.bounds, frame, primaryHeight),
                                      info.appName};
            if (target.frame.intersects(viewBounds)) targets.append(target);
        }
        const QSize size = platform::widgetGeometry(shot.screen).size();
        auto *view =
            new SelectionOverlayView(size, shot.image, mode, targets, QStringLiteral("DISPLAY %1").arg(shot.index));
        view->setDelegate(this);
        OverlayWindow *window = m_spareWindows.isEmpty() ? nullptr : m_spareWindows.takeFirst();
        if (!window) {
            window = new OverlayWindow;
            platform::makeOverlayWindow(window);
        }
        platform::placeOverlayWindow(window, shot.screen);
        window->setContent(shot.image, view);
        window->onKey = [self = QPointer<OverlayController>(this)](quint16 keyCode, bool pressed) {
            if (self) self->overlayKey(keyCode, pressed);
        };
        if (frame.contains(pointer)) view->setCursorPosition(Point{pointer.x - frame.minX(), pointer.y - frame.minY()});
        m_windows.append(window);
        m_views.append(view);
    }

    // A modal alert left open (its nested event loop running) would block the overlay's mouse and
    // keys. The first overlay window is modal itself, shown after the alert and so above it; the others
    // are its transient children, which it does not block.
    OverlayWindow *first = m_windows.first();
    for (OverlayWindow *window : std::as_const(m_windows)) {
        window->setWindowModality(window == first ? Qt::ApplicationModal : Qt::NonModal);
        window->winId();
        window->windowHandle()->setTransientParent(window == first ? nullptr : first->windowHandle());
    }
    trapKeys();
    // Each window's first frame is on screen as it maps (the paints that add the chrome follow).
    for (OverlayWindow *window : std::as_const(m_windows))
        window->holdFirstFrame();
    for (OverlayWindow *window : std::as_const(m_windows))
        platform::orderFrontRegardless(window);
    for (OverlayWindow *window : std::as_const(m_windows))
        window->releaseFirstFrame();
    OverlayWindow *keyWindow = m_windows.first();
    for (qsizetype i = 0; i < m_shots.size(); ++i) {
        if (m_shots[i].screen.frame.contains(pointer)) {
            keyWindow = m_windows[i];
            break;
        }
    }
    platform::makeKey(keyWindow);
    takeKeyboard(keyWindow);
}

void OverlayController::trapKeys()
{
    QPointer<OverlayController> self(this);
    m_keyTrap = std::make_unique<KeyTrap>(QList<KeyTrap::Key>{{escapeKeyCode,
                                                               [self] {
                                                                   if (self) self->escapePressed();
                                                               }},
                                                              {spaceKeyCode,
                                                               [self] {
                                                                   if (self) self->spacePressed();
                                                               }}},
                                          std::map<quint16, std::function<void()>>{{spaceKeyCode, [self] {
                                                                                        if (self) self->spaceReleased();
                                                                                    }}});
    m_overlayKeys.clear();
    for (quint16 key : {escapeKeyCode, spaceKeyCode}) {
        if (!m_keyTrap->holds(key)) m_overlayKeys.insert(key);
    }
}

void OverlayController::takeKeyboard(OverlayWindow *keyWindow)
{
    if (m_overlayKeys.isEmpty()) return;
    // Another program holds a key the overlay needs (Escape above all: a full-screen window above
    // everything must always be cancellable). Keys that program grabbed never reach a focused window,
    // so the overlay takes the whole keyboard while it is up; the trap then sees no key at all, and the
    // overlay answers every one of them itself, each exactly once.
    m_holdsKeyboard = platform::grabKeyboard(keyWindow);
    if (m_holdsKeyboard) m_overlayKeys = {escapeKeyCode, spaceKeyCode};
}

void OverlayController::overlayKey(quint16 keyCode, bool pressed)
{
    if (!m_overlayKeys.contains(keyCode)) return;
    if (keyCode == escapeKeyCode && pressed) escapePressed();
    if (keyCode == spaceKeyCode) pressed ? spacePressed() : spaceReleased();
}

void OverlayController::cancel() { finish(OverlayResult::cancelled()); }

void OverlayController::escapePressed() { finish(OverlayResult::cancelled()); }

void OverlayController::spacePressed()
{
    for (SelectionOverlayView *view : std::as_const(m_views)) {
        if (view->isDragging()) {
            view->startRepositioning();
            return;
        }
    }
    const OverlayMode mode = m_views.isEmpty() ? OverlayMode::area : opposite(m_views.first()->mode());
    for (SelectionOverlayView *view : std::as_const(m_views))
        view->setMode(mode);
}

void OverlayController::spaceReleased()
{
    for (SelectionOverlayView *view : std::as_const(m_views))
        view->stopRepositioning();
}

void OverlayController::overlayDidMovePointer(SelectionOverlayView *view)
{
    // While a drag runs its pointer belongs to the dragging display, whatever the others report.
    for (SelectionOverlayView *other : std::as_const(m_views)) {
        if (other != view && other->isDragging()) return;
    }
    for (SelectionOverlayView *other : std::as_const(m_views)) {
        if (other != view && other->state().cursor()) other->setCursorPosition(std::nullopt);
    }
}

const DisplayShot *OverlayController::shot(const SelectionOverlayView *view) const
{
    const qsizetype i = m_views.indexOf(view);
    return i >= 0 && i < m_shots.size() ? &m_shots[i] : nullptr;
}

void OverlayController::overlayDidSelect(SelectionOverlayView *view, const Rect &selection)
{
    const DisplayShot *s = shot(view);
    if (!s) return finish(OverlayResult::cancelled());
    const Rect pixelRect = ScreenGeometry::pixelRect(selection, view->state().bounds(), view->state().pixelSize());
    finish(OverlayResult::area(*s, pixelRect));
}

void OverlayController::overlayDidPick(SelectionOverlayView *view, const WindowTarget &target)
{
    const DisplayShot *s = shot(view);
    if (!s) return finish(OverlayResult::cancelled());
    const Rect visible = target.frame.intersection(view->state().boundsRect());
    const Rect pixelRect = ScreenGeometry::pixelRect(visible, view->state().bounds(), view->state().pixelSize());
    finish(OverlayResult::window(target.id, OverlayResult::Area{*s, pixelRect}));
}

void OverlayController::finish(const OverlayResult &result)
{
    if (!m_completion) return;
    const Completion completion = std::move(m_completion);
    m_completion = nullptr;
    // `result` may refer into the stills taken down below.
    const OverlayResult kept = result;
    takeDown();
    completion(kept);
}

void OverlayController::takeDown()
{
    if (m_keyTrap) m_keyTrap->invalidate();
    m_keyTrap.reset();
    if (m_holdsKeyboard) platform::ungrabKeyboard();
    m_holdsKeyboard = false;
    m_overlayKeys.clear();
    for (SelectionOverlayView *view : std::as_const(m_views))
        view->setDelegate(nullptr);
    for (OverlayWindow *window : std::as_const(m_windows)) {
        window->onKey = nullptr;
        platform::orderOut(window);
        window->clearContent();
        m_spareWindows.append(window);
    }
    const bool hadWindows = !m_windows.isEmpty();
    m_windows.clear();
    m_views.clear();
    m_shots.clear();
    // Gone from the screen before the completion runs (it may take a still of the picked window).
    if (hadWindows) platform::syncWindows();
}

} // namespace lumenframe
