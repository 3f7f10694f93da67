#include "windowbase/Dismissal.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFuture>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QWidget>

#include <QCoro/QCoroFuture>

#include <memory>

namespace lumenframe::Dismissal {

namespace {

// Runs `then` from the event loop, unless the context it was given is gone by then.
void later(std::function<void()> then, const QPointer<QObject> &context, bool hadContext)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [then = std::move(then), context, hadContext] {
            if (hadContext && !context) return;
            then();
        },
        Qt::QueuedConnection);
}

// A child of the watched window: it sees the window hidden or closed through an event filter, and its
// own destruction comes with the window's, whatever the order of the rest.
class Watch : public QObject {
public:
    Watch(QWidget *window, QObject *context, std::function<void()> then)
        : QObject(window), m_context(context), m_hadContext(context != nullptr), m_then(std::move(then))
    {
        window->installEventFilter(this);
    }
    ~Watch() override { fire(); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A close goes through by hiding the window (one the window turns down keeps it up); a window
        // minimised by the user is hidden spontaneously and stays open.
        if (watched == parent() && event->type() == QEvent::Hide && !event->spontaneous()) fire();
        return false;
    }

private:
    void fire()
    {
        if (!m_then) return;
        // Never from inside the window's own hide or destruction: the waiter runs once the event loop
        // is back, with whatever Qt still had to do for the window done.
        std::function<void()> then = std::move(m_then);
        m_then = nullptr;
        later(std::move(then), m_context, m_hadContext);
    }

    QPointer<QObject> m_context;
    bool m_hadContext;
    std::function<void()> m_then;
};

} // namespace

void whenDismissed(QWidget *window, QObject *context, std::function<void()> then)
{
    if (!window || !window->isVisible()) {
        later(std::move(then), context, context != nullptr);
        return;
    }
    new Watch(window, context, std::move(then));
}

QCoro::Task<> dismissed(QWidget *window)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    whenDismissed(window, nullptr, [promise] { promise->finish(); });
    co_await done;
}

} // namespace lumenframe::Dismissal
