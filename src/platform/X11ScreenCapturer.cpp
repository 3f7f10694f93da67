#include "X11ScreenCapturer.h"

#include "OwnWindowEraser.h"
#include "Screens.h"
#include "X11Connection.h"
#include "X11Displays.h"

#include <xcb/composite.h>

#include <QGuiApplication>
#include <QSet>
#include <QWindow>

#include <unistd.h>

#include <algorithm>

namespace lumenframe::platform {

namespace {

using x11::Reply;

// A window another program has taken into its own, as a tray host does with our tray icon: not under
// the root, yet not managed by a window manager either (which marks what it frames with WM_STATE).
// It is drawn as a part of that program's window, which is not ours to leave out.
bool embeddedElsewhere(xcb_connection_t *c, xcb_window_t w, xcb_window_t root)
{
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE) return false;
    const xcb_atom_t state = x11::atom(c, "WM_STATE");
    return !x11::cardinalProperty(c, w, state, state, 2).has_value();
}

// Every shown native top-level window of this process, and the root children (frames) that hold them.
QSet<xcb_window_t> ownWindows(xcb_connection_t *c, xcb_window_t root, bool withTopLevels)
{
    QSet<xcb_window_t> own;
    const QList<QWindow *> windows = QGuiApplication::allWindows();
    for (QWindow *w : windows) {
        // winId() would create a native window for one that has none; only existing ones count, and
        // hidden ones are not on screen.
        if (!w->isTopLevel() || !w->handle() || !w->isVisible()) continue;
        const auto id = xcb_window_t(w->winId());
        if (embeddedElsewhere(c, id, root)) continue;
        own.insert(id);
        if (withTopLevels) {
            const xcb_window_t top = topLevelOf(c, id, root);
            if (top != XCB_WINDOW_NONE) own.insert(top);
        }
    }
    return own;
}

// _NET_FRAME_EXTENTS and _GTK_FRAME_EXTENTS order: left, right, top, bottom.
QMargins extents(xcb_connection_t *c, xcb_window_t w, const char *property)
{
    const auto values = x11::cardinalProperty(c, w, x11::atom(c, property), XCB_ATOM_CARDINAL, 4);
    if (!values || values->size() < 4) return {};
    return QMargins(int((*values)[0]), int((*values)[2]), int((*values)[1]), int((*values)[3]));
}

bool isViewable(xcb_connection_t *c, xcb_window_t w)
{
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The window-server layer of a window from its _NET_WM_WINDOW_TYPE list. Clients put their own
// extension types first and a standard one after it (a frameless window is [_KDE_NET_WM_WINDOW_TYPE_
// OVERRIDE, NORMAL]), so the first type known here decides, as it does for window managers. Without
// a known type a window is a normal one.
int layerOf(xcb_connection_t *c, const std::vector<uint32_t> &types)
{
    for (const uint32_t type : types) {
        for (const char *normal :
             {"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY"}) {
            if (type == x11::atom(c, normal)) return 0;
        }
        // The levels of the nearest window-server layers: the dock, the desktop, everything else floats.
        if (type == x11::atom(c, "_NET_WM_WINDOW_TYPE_DOCK")) return 20;
        if (type == x11::atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP")) return -2147483623;
        for (const char *floating :
             {"_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_SPLASH",
              "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
              "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"}) {
            if (type == x11::atom(c, floating)) return 3;
        }
    }
    return 0;
}

double scaleAt(const QRect &nativeRect)
{
    const QList<Screen> screens = screenSource().screens();
    for (const Screen &s : screens) {
        if (s.nativeGeometry.contains(nativeRect.center())) return s.backingScaleFactor;
    }
    return screens.isEmpty() ? 1.0 : screens.first().backingScaleFactor;
}

} // namespace

X11ScreenCapturer::X11ScreenCapturer() { connection(); }

X11ScreenCapturer::~X11ScreenCapturer() = default;

xcb_connection_t *X11ScreenCapturer::connection()
{
    xcb_connection_t *now = x11::connection();
    if (now == c) return c;
    c = now;
    reader.reset(c ? new ShmImageReader(c) : nullptr);
    eraser.reset(c ? new OwnWindowEraser(c, true) : nullptr);
    return c;
}

QList<CaptureDisplay> X11ScreenCapturer::displays()
{
    xcb_connection_t *conn = connection();
    if (!conn || xcb_connection_has_error(conn))
        throw CaptureFailure(QStringLiteral("There is no X11 display to capture."));
    QList<CaptureDisplay> result;
    const QList<x11::Display> found = x11::displays(conn);
    for (const x11::Display &d : found)
        result.append({d.id, d.geometry});
    return result;
}

QImage X11ScreenCapturer::captureRootRect(const QRect &rect)
{
    xcb_connection_t *conn = connection();
    if (!conn || !reader) return {};
    const xcb_window_t root = x11::root(conn);
    QImage image = reader->read(root, rect);
    if (image.isNull()) return image;

    const QSet<xcb_window_t> own = ownWindows(conn, root, true);
    if (own.isEmpty()) return image;
    eraser->erase(image, rect, rootChildren(conn, root), own);
    return image;
}

QImage X11ScreenCapturer::captureDisplay(const CaptureDisplay &display)
{
    if (!connection()) throw CaptureFailure(QStringLiteral("There is no X11 display to capture."));
    QImage image = captureRootRect(display.nativeGeometry);
    if (image.isNull()) throw CaptureFailure(QStringLiteral("The screen could not be read."));
    return image;
}

std::optional<WindowImage> X11ScreenCapturer::captureWindow(quint32 id)
{
    xcb_connection_t *conn = connection();
    if (!conn) throw CaptureFailure(QStringLiteral("There is no X11 display to capture."));
    const xcb_window_t root = x11::root(conn);
    if (!isViewable(conn, id)) return std::nullopt;
    const xcb_window_t top = topLevelOf(conn, id, root);
    if (top == XCB_WINDOW_NONE) return std::nullopt;

    Reply<xcb_get_geometry_reply_t> topGeom(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, top), nullptr));
    Reply<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, id), nullptr));
    Reply<xcb_translate_coordinates_reply_t> offset(
        xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, id, top, 0, 0), nullptr));
    if (!topGeom || !geom || !offset) return std::nullopt;

    // Pixmap coordinates of the top-level window include its border.
    const int border = topGeom->border_width;
    const QRect outer(0, 0, topGeom->width + 2 * border, topGeom->height + 2 * border);
    QRect crop(offset->dst_x + border, offset->dst_y + border, geom->width, geom->height);
    if (top != id) crop = crop.marginsAdded(extents(conn, id, "_NET_FRAME_EXTENTS"));
    // Shadows a toolkit draws around its own window are not part of it.
    crop = crop.marginsRemoved(extents(conn, id, "_GTK_FRAME_EXTENTS")).intersected(outer);
    if (crop.isEmpty()) return std::nullopt;
    const QRect onRoot = crop.translated(topGeom->x, topGeom->y);
    const double scale = scaleAt(onRoot);

    if (eraser->composite()) {
        const xcb_pixmap_t pixmap = xcb_generate_id(conn);
        Reply<xcb_generic_error_t> error(
            xcb_request_check(conn, xcb_composite_name_window_pixmap_checked(conn, top, pixmap)));
        if (!error) {
            QImage image = reader->read(pixmap, crop);
            xcb_free_pixmap(conn, pixmap);
            if (!image.isNull()) return WindowImage{image, scale};
        }
        if (!isViewable(conn, id)) return std::nullopt;
    }

    // Not redirected: the window as it shows on screen, cut from the root.
    Reply<xcb_get_geometry_reply_t> rootGeom(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, root), nullptr));
    const QRect visible = rootGeom ? onRoot.intersected(QRect(0, 0, rootGeom->width, rootGeom->height)) : onRoot;
    if (visible.isEmpty()) return std::nullopt;
    QImage image = captureRootRect(visible);
    if (image.isNull()) {
        if (!isViewable(conn, id)) return std::nullopt;
        throw CaptureFailure(QStringLiteral("The window could not be read."));
    }
    return WindowImage{image, scale};
}

QList<WindowEntry> X11ScreenCapturer::windows()
{
    QList<WindowEntry> result;
    xcb_connection_t *conn = connection();
    if (!conn) return result;
    const xcb_window_t root = x11::root(conn);
    const QSet<xcb_window_t> own = ownWindows(conn, root, true);
    const qint64 pid = qint64(getpid());

    // A window manager keeps the stacking list bottom to top; without one, the root's children are
    // the windows, also bottom to top.
    std::vector<xcb_window_t> order;
    bool managed = false;
    if (auto stacking =
            x11::cardinalProperty(conn, root, x11::atom(conn, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 65536)) {
        order.assign(stacking->begin(), stacking->end());
        managed = true;
    } else {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr));
        if (!tree) return result;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        order.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    const auto currentDesktop =
        x11::cardinalProperty(conn, root, x11::atom(conn, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 1);
    const xcb_atom_t hidden = x11::atom(conn, "_NET_WM_STATE_HIDDEN");
    const QList<Screen> screens = screenSource().screens();

    // Every question about every window goes out at once and the answers are read afterwards: one
    // round trip for the whole list instead of a dozen per window.
    auto property = [&](xcb_window_t w, const char *name, xcb_atom_t type, uint32_t words) {
        return xcb_get_property(conn, 0, w, x11::atom(conn, name), type, 0, words);
    };
    struct Requests {
        xcb_window_t window;
        xcb_get_window_attributes_cookie_t attrs;
        xcb_get_property_cookie_t state, desktop, type, pid, opacity, frame, wmClass;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
    };
    std::vector<Requests> requests;
    requests.reserve(order.size());
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const xcb_window_t w = *it;
        requests.push_back({w, xcb_get_window_attributes(conn, w), property(w, "_NET_WM_STATE", XCB_ATOM_ATOM, 64),
                            property(w, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, 1),
                            property(w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 16),
                            property(w, "_NET_WM_PID", XCB_ATOM_CARDINAL, 1),
                            property(w, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL, 1),
                            property(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, 4),
                            xcb_get_property(conn, 0, w, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                            xcb_get_geometry(conn, w), xcb_translate_coordinates(conn, w, root, 0, 0)});
    }

    // 32-bit values of a property of the expected type; nullopt when missing or of another type.
    auto values = [&](xcb_get_property_cookie_t cookie, xcb_atom_t type) -> std::optional<std::vector<uint32_t>> {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn, cookie, nullptr));
        if (!reply || reply->type != type || reply->format != 32) return std::nullopt;
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
        return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
    };

    for (const Requests &r : requests) {
        // Every answer is read, so none is left behind in the connection.
        Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(conn, r.attrs, nullptr));
        const auto state = values(r.state, XCB_ATOM_ATOM);
        const auto desktop = values(r.desktop, XCB_ATOM_CARDINAL);
        const auto types = values(r.type, XCB_ATOM_ATOM);
        const auto pidValue = values(r.pid, XCB_ATOM_CARDINAL);
        const auto opacity = values(r.opacity, XCB_ATOM_CARDINAL);
        const auto frame = values(r.frame, XCB_ATOM_CARDINAL);
        Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(conn, r.wmClass, nullptr));
        Reply<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(conn, r.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> pos(xcb_translate_coordinates_reply(conn, r.position, nullptr));

        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE || attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        if (!managed && attrs->override_redirect) continue;
        if (state && std::find(state->begin(), state->end(), hidden) != state->end()) continue;
        if (desktop && !desktop->empty() && currentDesktop && !currentDesktop->empty()) {
            const uint32_t d = desktop->front();
            if (d != 0xFFFFFFFFu && d != currentDesktop->front()) continue;
        }

        WindowEntry entry;
        entry.layer = layerOf(conn, types.value_or(std::vector<uint32_t>()));
        if (own.contains(r.window)) {
            entry.ownerPID = pid;
        } else if (pidValue && !pidValue->empty()) {
            entry.ownerPID = qint64(pidValue->front());
        }
        if (opacity && !opacity->empty()) entry.alpha = double(opacity->front()) / double(0xFFFFFFFFu);
        entry.number = r.window;
        if (geom && pos) {
            QRect native(pos->dst_x, pos->dst_y, geom->width, geom->height);
            if (managed && frame && frame->size() >= 4)
                native = native.marginsAdded(
                    QMargins(int((*frame)[0]), int((*frame)[2]), int((*frame)[1]), int((*frame)[3])));
            entry.bounds = ScreenSource::displayRect(native, screens);
        }
        if (wmClass && wmClass->format == 8) {
            // Instance name, then class name, each ended by a zero byte; the class names the program.
            const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(wmClass.get())),
                                   xcb_get_property_value_length(wmClass.get()));
            const QList<QByteArray> parts = bytes.split('\0');
            if (parts.size() >= 2 && !parts[1].isEmpty()) entry.ownerName = QString::fromUtf8(parts[1]);
        }
        result.append(entry);
    }
    return result;
}

bool X11ScreenCapturer::accessGranted()
{
    xcb_connection_t *conn = connection();
    if (!conn || xcb_connection_has_error(conn)) return false;
    // Untrusted clients (ssh -X without -Y) may not read the root.
    Reply<xcb_get_image_reply_t> probe(xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, x11::root(conn), 0, 0, 1, 1, ~0u), nullptr));
    return bool(probe);
}

} // namespace lumenframe::platform
