// The recording's view of whether a compositing manager runs, from the server's notices about the
// manager's selection, on the Xvfb display.

#include "Compositor.h"
#include "CompositorWatch.h"
#include "X11Connection.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace lumenframe::platform;

namespace {

// Waits for the server to answer on `c`: everything it sent before is then in the connection's hands.
void roundTrip(xcb_connection_t *c)
{
    x11::Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

struct Connection {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ~Connection() { xcb_disconnect(c); }
};

// Another program taking the compositing manager's selection, as a compositing manager does on start.
xcb_window_t takeSelection(xcb_connection_t *c)
{
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, x11::root(c), -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, owner, x11::atom(c, "_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    roundTrip(c);
    return owner;
}

} // namespace

TEST(CompositorWatch, FollowsAManagerThatComesAndGoes)
{
    Connection ours;
    ASSERT_FALSE(xcb_connection_has_error(ours.c));
    CompositorWatch watch(ours.c);
    ASSERT_FALSE(Compositor::running(ours.c));
    EXPECT_FALSE(watch.running());

    // A manager whose window goes away, and one whose whole connection closes (a crash).
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "connection closed" : "window destroyed");
        auto manager = std::make_unique<Connection>();
        const xcb_window_t owner = takeSelection(manager->c);
        roundTrip(ours.c);
        EXPECT_TRUE(watch.running());
        if (crash) {
            manager.reset();
            // The server learns of a closed connection in its own time; once it answers that no one
            // owns the selection, its notice has reached our connection ahead of that answer.
            for (int i = 0; i < 500 && Compositor::running(ours.c); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            xcb_destroy_window(manager->c, owner);
            roundTrip(manager->c);
            roundTrip(ours.c);
        }
        EXPECT_FALSE(watch.running());
        EXPECT_EQ(watch.running(), Compositor::running(ours.c));
    }
}

TEST(CompositorWatch, AManagerAlreadyRunningIsSeenAtOnce)
{
    Connection manager;
    takeSelection(manager.c);
    Connection ours;
    CompositorWatch watch(ours.c);
    EXPECT_TRUE(watch.running());
    // Asking again without news changes nothing.
    EXPECT_TRUE(watch.running());
}

TEST(CompositorWatch, KnowsWithoutAskingTheServer)
{
    // A question to the server would need a reply; the watch answers from what it already holds, so
    // asking costs the connection no request at all.
    Connection ours;
    CompositorWatch watch(ours.c);
    roundTrip(ours.c);
    const xcb_get_input_focus_cookie_t before = xcb_get_input_focus(ours.c);
    for (int i = 0; i < 10; ++i)
        watch.running();
    const xcb_get_input_focus_cookie_t after = xcb_get_input_focus(ours.c);
    EXPECT_EQ(after.sequence, before.sequence + 1);
    xcb_discard_reply(ours.c, before.sequence);
    xcb_discard_reply(ours.c, after.sequence);
}
