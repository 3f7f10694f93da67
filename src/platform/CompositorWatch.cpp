#include "CompositorWatch.h"

#include "Compositor.h"
#include "X11Connection.h"

#include <xcb/xfixes.h>

namespace lumenframe::platform {

using x11::Reply;

CompositorWatch::CompositorWatch(xcb_connection_t *connection) : c(connection)
{
    if (!c || !x11::hasExtension(c, &xcb_xfixes_id)) return;
    // A compositing manager owns the selection _NET_WM_CM_S<screen number>; Qt shows its windows on screen 0.
    m_selection = x11::atom(c, "_NET_WM_CM_S0");
    if (m_selection == XCB_ATOM_NONE) return;
    Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    if (!version) return;
    m_notify = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    // Notices first, then the owner as it is now: a change in between arrives as a notice after it.
    Reply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_xfixes_select_selection_input_checked(c, x11::root(c), m_selection,
                                                     XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                         XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                         XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE)));
    if (error) return;
    m_running = Compositor::running(c);
    m_watching = true;
}

bool CompositorWatch::running()
{
    if (!m_watching) return Compositor::running(c);
    // Errors of requests sent without a check land here as well, and go with the rest.
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == m_notify) {
            const auto *notice = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
            if (notice->selection == m_selection)
                m_running = notice->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                            notice->owner != XCB_WINDOW_NONE;
        }
        free(event);
    }
    return m_running;
}

} // namespace lumenframe::platform
