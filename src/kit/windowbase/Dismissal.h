#pragma once

// Waiting for the user to be done with a dialog, an alert or a window. Qt may hide, close, schedule
// for deletion and delete a window in several orders (a box that deletes itself on close is gone
// before the events queued behind its `finished` run), and a waiter that listens to one signal of it
// misses the others. A waiter here is resumed exactly once, by whichever comes first: the window
// hidden by the program (not minimised by the user), closed, or destroyed.

#include <QCoro/QCoroTask>

#include <functional>

class QObject;
class QWidget;

namespace lumenframe::Dismissal {

// Calls `then` once when `window` is dismissed, on the interface thread, after the event that
// dismissed it has been handled; never when `context` is gone by then. A window that is null or not
// shown counts as dismissed already.
void whenDismissed(QWidget *window, QObject *context, std::function<void()> then);

// Resumes the awaiting coroutine once `window` is dismissed (at once for a null or hidden window).
QCoro::Task<> dismissed(QWidget *window);

} // namespace lumenframe::Dismissal
