#include "GAsyncCall.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace lumenframe {

namespace {

// Qt's GLib dispatcher iterates the thread's GLib context; any other dispatcher (QT_NO_GLIB set, say)
// needs these turns, or a pending call would never be answered.
class ContextPump {
public:
    void callStarted()
    {
        if (!m_timer && !dispatcherRunsGlib()) {
            m_timer = new QTimer(QCoreApplication::instance());
            // Short enough that a keyring answer is not noticeably delayed, long enough to cost
            // nothing while a prompt stays up.
            m_timer->setInterval(5);
            QObject::connect(m_timer, &QTimer::timeout, [] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
            });
        }
        if (m_timer && m_pending++ == 0) m_timer->start();
    }

    void callFinished()
    {
        if (m_timer && m_pending > 0 && --m_pending == 0) m_timer->stop();
    }

private:
    static bool dispatcherRunsGlib()
    {
        const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        return !dispatcher || dispatcher->inherits("QEventDispatcherGlib");
    }

    QPointer<QTimer> m_timer;
    int m_pending = 0;
};

ContextPump &pump()
{
    static ContextPump instance;
    return instance;
}

} // namespace

struct GAsyncCall::State {
    GObjectPtr<GAsyncResult> result;
    std::coroutine_handle<> waiter;
    bool starting = false;
};

GAsyncCall::GAsyncCall(Start start) : m_start(std::move(start)), m_state(std::make_shared<State>()) {}

bool GAsyncCall::await_suspend(std::coroutine_handle<> waiter)
{
    m_state->waiter = waiter;
    m_state->starting = true;
    pump().callStarted();
    m_start(&GAsyncCall::finished, new std::shared_ptr<State>(m_state));
    m_state->starting = false;
    // A call that answered while it was being started goes on at once.
    return !m_state->result;
}

GObjectPtr<GAsyncResult> GAsyncCall::await_resume() { return std::move(m_state->result); }

void GAsyncCall::finished(GObject *, GAsyncResult *result, gpointer data)
{
    const std::unique_ptr<std::shared_ptr<State>> held(static_cast<std::shared_ptr<State> *>(data));
    State &state = **held;
    pump().callFinished();
    state.result.reset(G_ASYNC_RESULT(g_object_ref(result)));
    if (!state.starting) state.waiter.resume();
}

} // namespace lumenframe
