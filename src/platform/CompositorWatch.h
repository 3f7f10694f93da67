#pragma once

// Whether a compositing manager runs, kept up to date from the server's notices about the owner of
// the manager's selection (XFixes), so that asking costs no round trip: a recording's frames thread
// asks several times for every picture, and each question it sends the server waits for a reply.
//
// It reads the events of the connection it is given, so it only suits a connection of the caller's
// own that nothing else reads events from (never Qt's). What it says is as fresh as the last reply
// the connection received: the server sends the notice before any reply to a later request.

#include <xcb/xcb.h>

namespace lumenframe::platform {

class CompositorWatch {
public:
    // Without XFixes selection notices, running() asks the server each time instead.
    explicit CompositorWatch(xcb_connection_t *c);
    CompositorWatch(const CompositorWatch &) = delete;
    CompositorWatch &operator=(const CompositorWatch &) = delete;

    bool running();

private:
    xcb_connection_t *c;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    uint8_t m_notify = 0;
    bool m_watching = false;
    bool m_running = false;
};

} // namespace lumenframe::platform
