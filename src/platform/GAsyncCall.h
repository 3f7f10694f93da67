#pragma once

// One GIO-style asynchronous call (libsecret's, GDBus's) awaited from a coroutine. The call is started
// with the callback and user data it is handed; its result comes back through the calling thread's
// GLib main context. On the interface thread that is the context Qt's own event dispatcher runs, so
// the thread goes on painting and answering while the call waits; where Qt runs a dispatcher of its
// own, a timer iterates the context while calls are pending.

#include <gio/gio.h>

#include <coroutine>
#include <functional>
#include <memory>

namespace lumenframe {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object) g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

class GAsyncCall {
public:
    using Start = std::function<void(GAsyncReadyCallback, gpointer)>;

    explicit GAsyncCall(Start start);

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiter);
    // The call's result, for its _finish function.
    GObjectPtr<GAsyncResult> await_resume();

private:
    struct State;
    static void finished(GObject *source, GAsyncResult *result, gpointer data);

    Start m_start;
    std::shared_ptr<State> m_state;
};

} // namespace lumenframe
