/*
 * Keeps one list of open panels, newest first, and derives every position on screen from it.
 * Showing or dismissing a panel changes the list and then runs the layout, which groups the
 * entries by display, computes each target frame and has the windows moved there. The layout can
 * itself dismiss panels that no longer fit, which runs it again on the shorter list. A single
 * timer polls the models' idle state while panels are open and closes those past their deadline.
 * Closing takes the entry out at once, while its window lives on until it has faded.
 */
#include "panel/CapturePanelCenter.h"

#include "FreedMemory.h"
#include "ScreenGeometry.h"
#include "panel/CapturePanelModel.h"
#include "panel/CapturePanelView.h"
#include "panel/CapturePanelWindow.h"
#include "theme/Motion.h"

#include <QEasingCurve>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>

#include <cmath>

namespace lumenframe {

namespace {

// The layout works with y growing upward, Qt with y growing downward, so the rectangle is
// converted against the primary screen's height before its values are rounded to whole pixels.
QRect qtRect(const Rect &points, double primaryHeight)
{
    const Rect r = ScreenGeometry::cgRect(points, primaryHeight);
    return QRect(int(std::lround(r.minX())), int(std::lround(r.minY())), int(std::lround(r.width())),
                 int(std::lround(r.height())));
}

} // namespace

CapturePanelCenter::CapturePanelCenter(ExportService &exports, platform::ScreenSource &screens, QObject *parent)
    : QObject(parent), m_exports(exports), m_screens(screens)
{
}

CapturePanelCenter::~CapturePanelCenter()
{
    // Models are shared and may outlive the centre, so their close hook is cleared. The windows
    // are deleted at once, without a fade; a window already gone reads as null, which delete
    // accepts.
    for (const Entry &entry : std::as_const(m_entries)) {
        entry.model->onClose = nullptr;
        delete entry.window.data();
    }
}

void CapturePanelCenter::show(const std::shared_ptr<CapturePanelModel> &model,
                              const std::optional<platform::Screen> &screen)
{
    // The model stores this closure itself, so a strong pointer in it would form a cycle and the
    // model would never be freed.
    const std::weak_ptr<CapturePanelModel> weakModel = model;
    const QPointer<CapturePanelCenter> weakCenter = this;
    model->onClose = [weakModel, weakCenter] {
        const auto m = weakModel.lock();
        if (m && weakCenter) weakCenter->dismiss(m.get());
    };

    auto *window = new CapturePanelWindow;
    auto *view = new CapturePanelView(model, m_exports);
    window->setContent(view);
    // A message that takes more lines makes its panel taller: the stack makes room.
    connect(view, &CapturePanelView::heightChanged, this, [this] { layout(nullptr); });
    window->onHover = [weakModel](bool inside) {
        if (const auto m = weakModel.lock()) m->setHovered(inside);
    };

    std::optional<quint32> displayID;
    if (screen) {
        displayID = screen->displayID;
    } else if (const std::optional<platform::Screen> under = m_screens.withMouse()) {
        displayID = under->displayID;
    }
    // Prepending keeps the list newest first; the layout relies on that to give the newest panel
    // the lowest place. The entry must be in the list before the layout runs, or the new window
    // gets no position and is never shown.
    m_entries.prepend(Entry{model, window, displayID});
    layout(window);
    startTimer();
}

void CapturePanelCenter::dismiss(const CapturePanelModel *model)
{
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [model](const Entry &e) { return e.model.get() == model; });
    if (it == m_entries.end()) return;
    // The copy keeps the model alive after the erase, even when the list held its last reference.
    // Erasing before the layout gives the freed place to the others and makes a repeated call for
    // this model return early.
    const Entry entry = *it;
    m_entries.erase(it);
    fadeOut(entry.window);
    layout(nullptr);
    // The layout above may have dismissed further panels and ended the timer already, hence the
    // null check. The timer is deleted later because this call can come from its own timeout
    // through tick().
    if (m_entries.isEmpty() && m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
        // The last panel's capture is gone once its window is: give its memory back then.
        QTimer::singleShot(fadeOutMs + 100, this, [] { platform::FreedMemory::giveBack(); });
    }
}

QList<std::shared_ptr<CapturePanelModel>> CapturePanelCenter::models() const
{
    QList<std::shared_ptr<CapturePanelModel>> out;
    for (const Entry &entry : m_entries)
        out.append(entry.model);
    return out;
}

CapturePanelWindow *CapturePanelCenter::window(const CapturePanelModel *model) const
{
    for (const Entry &entry : m_entries)
        if (entry.model.get() == model) return entry.window;
    return nullptr;
}

// Falls back to the main screen when the remembered display is no longer in the list. The entry
// keeps its display ID, so the panel returns to that display at the next layout that finds it.
std::optional<platform::Screen> CapturePanelCenter::screenFor(const std::optional<quint32> &displayID,
                                                              const QList<platform::Screen> &screens) const
{
    for (const platform::Screen &s : screens)
        if (s.displayID == displayID) return s;
    return m_screens.mainScreen(screens);
}

void CapturePanelCenter::layout(CapturePanelWindow *newcomer)
{
    const QList<platform::Screen> screens = m_screens.screens();
    const double primaryHeight = screens.isEmpty() ? 0 : screens.first().frame.height();

    // Groups by display, in the order their displays first occur, newest first within a group.
    QList<std::optional<quint32>> order;
    for (const Entry &entry : std::as_const(m_entries))
        if (!order.contains(entry.displayID)) order.append(entry.displayID);

    // Only collected here and closed after the loops, because dismiss() erases from the list and
    // starts a nested layout.
    QList<const CapturePanelModel *> overflow;
    for (const std::optional<quint32> &display : std::as_const(order)) {
        const std::optional<platform::Screen> screen = screenFor(display, screens);
        if (!screen) continue;
        QList<Entry> group;
        for (const Entry &entry : std::as_const(m_entries))
            if (entry.displayID == display) group.append(entry);
        const QList<Rect> frames = CapturePanelStack::frames(int(group.size()), Size{panelWidth, panelHeight},
                                                             screen->visibleFrame, margin, spacing);
        // A panel taller than the rest (its message took more lines) lifts every panel above it by as
        // much; one lifted past the top margin no longer fits.
        double lift = 0;
        // Goes from the newest panel upward. If the lowest is 106 high instead of 88, the lift
        // becomes 18 and the next panel's bottom edge moves up by 18. The height test skips index
        // 0, so the newest panel is never closed for being too tall.
        for (qsizetype k = 0; k < group.size(); ++k) {
            const QWidget *content = group[k].window ? group[k].window->content() : nullptr;
            const double height = content ? content->height() : panelHeight;
            const Rect frame =
                k < frames.size() ? Rect(frames[k].minX(), frames[k].minY() + lift, panelWidth, height) : Rect();
            if (k >= frames.size() || (k > 0 && frame.maxY() > screen->visibleFrame.maxY() - margin)) {
                overflow.append(group[k].model.get());
                continue;
            }
            lift += height - panelHeight;
            if (group[k].window) place(group[k].window, qtRect(frame, primaryHeight), group[k].window == newcomer);
        }
    }

    // An uploading panel beyond the stack stays where it was; so does one whose drag or menu is open.
    for (const CapturePanelModel *model : std::as_const(overflow)) {
        if (!model->phase().isUploading() && !model->isInteracting()) dismiss(model);
    }
}

// Moves a window to its target: a newcomer slides and fades in, others glide, and with reduced
// motion both jump there.
void CapturePanelCenter::place(CapturePanelWindow *window, const QRect &target, bool newcomer)
{
    const bool reduced = Motion::reduced();
    if (newcomer) {
        if (reduced) {
            window->setGeometry(target);
            window->setWindowOpacity(1);
            window->show();
            window->raise();
            return;
        }
        // The animations get no start value, so Qt takes the window's current one: offset and zero
        // opacity must be set before they start. Setting them before show() also keeps the panel
        // from flashing at its final place.
        window->setGeometry(target.translated(int(slideDistance), 0));
        window->setWindowOpacity(0);
        window->show();
        window->raise();
        auto *group = new QParallelAnimationGroup(window);
        auto *slide = new QPropertyAnimation(window, "pos", group);
        slide->setDuration(slideInMs);
        slide->setEndValue(target.topLeft());
        slide->setEasingCurve(QEasingCurve::OutCubic);
        auto *fade = new QPropertyAnimation(window, "windowOpacity", group);
        fade->setDuration(slideInMs);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        group->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    // Each layout visits all placed panels, so one already at its target must not start an
    // animation.
    if (window->geometry() == target) return;
    // A panel that changed its height takes its new size at once; only moves are animated.
    if (reduced || window->size() != target.size()) {
        window->setGeometry(target);
        return;
    }
    auto *move = new QPropertyAnimation(window, "pos", window);
    move->setDuration(moveMs);
    move->setEndValue(target.topLeft());
    move->setEasingCurve(QEasingCurve::InOutQuad);
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

void CapturePanelCenter::fadeOut(CapturePanelWindow *window)
{
    if (!window) return;
    // The window stays on screen during the fade; without its hook, pointer movement over it no
    // longer reaches the model.
    window->onHover = nullptr;
    // Deleted later, never here: the call may come from inside one of the window's own handlers.
    if (Motion::reduced()) {
        window->hide();
        window->deleteLater();
        return;
    }
    // The animation is a child of the window and the window is the connection's context, so
    // neither outlasts it if it is destroyed before the fade ends.
    auto *fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(fadeOutMs);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, window, [window] {
        window->hide();
        window->deleteLater();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// One timer serves all panels. Later calls find it running and leave it; dismiss() removes it with
// the last entry, and the next show() makes a new one.
void CapturePanelCenter::startTimer()
{
    if (m_timer) return;
    m_timer = new QTimer(this);
    m_timer->setInterval(tickMs);
    // A Qt timer also fires while a menu or a drag runs its own event loop.
    connect(m_timer, &QTimer::timeout, this, [this] { tick(QDateTime::currentDateTimeUtc()); });
    m_timer->start();
}

void CapturePanelCenter::tick(const QDateTime &now)
{
    // dismiss() changes the list, and its layout may close more panels, so the loop runs over a
    // copy. The copy also keeps the models alive; one already closed during this pass is simply
    // not found again.
    const QList<Entry> snapshot = m_entries;
    for (const Entry &entry : snapshot) {
        const CapturePanelModel &m = *entry.model;
        // Without a deadline the panel stays open. With a six second limit, a panel idle since
        // 12:00:00 survives a tick at 12:00:05.8 and closes at the one at 12:00:06.3.
        const std::optional<QDateTime> deadline =
            m_policy.deadline(m.phase(), m.hovered() || m.isInteracting(), m.idleSince());
        if (deadline && *deadline <= now) dismiss(entry.model.get());
    }
}

} // namespace lumenframe
