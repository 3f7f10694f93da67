#include "Compositor.h"

#include "X11Connection.h"

namespace lumenframe::platform::Compositor {

bool running() { return running(x11::connection()); }

bool running(xcb_connection_t *c)
{
    if (!c) return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen number>; Qt shows its windows on screen 0.
    const xcb_atom_t selection = x11::atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE) return false;
    const x11::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace lumenframe::platform::Compositor
