/*
 * Rebuilds the parts of a screen picture that chosen windows cover, by painting what lies beneath
 * them: first the background, then the other windows' contents from the bottom up. The constructor
 * finds out which X extensions can be used, and their flags steer all later work. rootChildren()
 * supplies the stacking order that erase() depends on, while topLevelOf() and ClientIds relate
 * window ids to the root's children and to a client. Where a layer cannot be read, erase() puts
 * back the pixels the picture had.
 */
#include "OwnWindowEraser.h"

#include "Compositor.h"
#include "X11Connection.h"

#include <xcb/composite.h>
#include <xcb/xfixes.h>

#include <QPainter>

#include <vector>

namespace lumenframe::platform {

using x11::Reply;

QList<RootChild> rootChildren(xcb_connection_t *c, xcb_window_t root)
{
    QList<RootChild> result;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return result;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attrCookies(count);
    std::vector<xcb_get_geometry_cookie_t> geomCookies(count);
    // All requests go out before the first reply is read, so the cost is about one more round trip
    // however many windows there are.
    for (int i = 0; i < count; ++i) {
        attrCookies[i] = xcb_get_window_attributes(c, children[i]);
        geomCookies[i] = xcb_get_geometry(c, children[i]);
    }
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(c, attrCookies[i], nullptr));
        Reply<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(c, geomCookies[i], nullptr));
        // A window destroyed since the tree was read has no reply and is left out; the rest keep
        // their order.
        if (!attrs || !geom) continue;
        RootChild child;
        child.id = children[i];
        // X gives the position of the border's outer corner but a size without the border: a width
        // of 100 with a border of 2 makes 104.
        child.outer =
            QRect(geom->x, geom->y, geom->width + 2 * geom->border_width, geom->height + 2 * geom->border_width);
        child.border = geom->border_width;
        child.viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        child.inputOnly = attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
        result.append(child);
    }
    return result;
}

xcb_window_t topLevelOf(xcb_connection_t *c, xcb_window_t w, xcb_window_t root)
{
    // Climbs one parent at a time, one round trip each, and gives up after 64 levels. A window
    // without a parent is a root and is returned as it is.
    for (int depth = 0; depth < 64 && w != XCB_WINDOW_NONE; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree) return XCB_WINDOW_NONE;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE) return w;
        w = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

ClientIds ClientIds::of(xcb_connection_t *c)
{
    // Without a connection both fields stay 0, and contains() is then false for any id.
    if (!c) return {};
    const xcb_setup_t *setup = xcb_get_setup(c);
    // An id is the client's when clearing the mask's bits leaves the base: with base 0x4600000 and
    // mask 0x1fffff, 0x4600007 belongs to it and 0x4800007 does not.
    return {setup->resource_id_base, setup->resource_id_mask};
}

OwnWindowEraser::OwnWindowEraser(xcb_connection_t *connection, bool redirect, bool keepBackdrop,
                                 CompositorWatch *watch)
    : c(connection), m_reader(connection), m_backdrop(connection, m_reader), m_watch(watch),
      m_keepBackdrop(keepBackdrop), m_redirect(redirect)
{
    if (!c) return;
    m_root = x11::root(c);
    const char *names[2] = {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"};
    for (int i = 0; i < 2; ++i)
        m_wallpaperAtoms[i] = x11::atom(c, names[i]);
    if (x11::hasExtension(c, &xcb_xfixes_id)) {
        Reply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        // Regions came with XFixes 2. The version has to be exchanged before other XFixes requests
        // are made.
        m_shapes = version && version->major_version >= 2;
    }
    if (!x11::hasExtension(c, &xcb_composite_id)) return;
    Reply<xcb_composite_query_version_reply_t> version(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    // Naming a window's pixmap came with Composite 0.2; below that `m_composite` stays false and
    // other windows' contents are not read.
    if (!version || (version->major_version == 0 && version->minor_version < 2)) return;
    m_composite = true;
    // `this->` is needed because the parameter `redirect` hides the method.
    if (!compositorRunning()) this->redirect();
}

bool OwnWindowEraser::compositorRunning() { return m_watch ? m_watch->running() : Compositor::running(c); }

void OwnWindowEraser::redirect()
{
    if (!m_redirect || m_redirected || !m_composite) return;
    // Automatic redirection: the server still draws every window on screen itself. It fails only when
    // the root itself is redirected by hand; windows then have their pixmaps anyway.
    Reply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_composite_redirect_subwindows_checked(c, m_root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    // After a failure this stays false, so the next erase() without a compositing manager tries
    // again.
    m_redirected = !error;
}

std::optional<xcb_pixmap_t> OwnWindowEraser::wallpaper()
{
    // Both names asked at once: one wait for the server instead of two.
    xcb_get_property_cookie_t cookies[2];
    for (int i = 0; i < 2; ++i) {
        if (m_wallpaperAtoms[i] != XCB_ATOM_NONE)
            cookies[i] = xcb_get_property(c, 0, m_root, m_wallpaperAtoms[i], XCB_ATOM_PIXMAP, 0, 1);
    }
    std::optional<xcb_pixmap_t> found;
    for (int i = 0; i < 2; ++i) {
        if (m_wallpaperAtoms[i] == XCB_ATOM_NONE) continue;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookies[i], nullptr));
        // Tested after the reply is fetched, so that the second reply is taken off the connection
        // even when the first name already gave a pixmap.
        if (found || !reply || reply->type != XCB_ATOM_PIXMAP || reply->format != 32 ||
            xcb_get_property_value_length(reply.get()) < 4)
            continue;
        const xcb_pixmap_t id = *static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
        if (id != XCB_NONE) found = id;
    }
    return found;
}

// Gives the picture of the root's `rect` without any windows, or a null image when it cannot be
// known; erase() then keeps the original pixels.
QImage OwnWindowEraser::background(const QRect &rect, bool compositor)
{
    // A named wallpaper is what desktops agree on: a compositing manager draws it as the background.
    if (const std::optional<xcb_pixmap_t> named = wallpaper()) {
        // The property can still name a pixmap that has since been freed, so a failed read moves
        // on to the next source.
        QImage image = m_reader.read(*named, rect);
        if (!image.isNull()) return image;
    }
    // A compositing manager draws whatever it likes where no window is; the root's own background is
    // then not what the screen shows.
    if (compositor) {
        m_backdrop.release();
        return {};
    }
    return m_backdrop.read(rect);
}

namespace {

// The areas of `windows` as their bounding shapes cut them, in root coordinates: one round trip for
// all of them. Without XFixes every window is its rectangle.
std::vector<QRegion> shapesOf(xcb_connection_t *c, const std::vector<const RootChild *> &windows, bool shapes)
{
    std::vector<QRegion> result;
    result.reserve(windows.size());
    if (!shapes) {
        for (const RootChild *w : windows)
            result.emplace_back(w->outer);
        return result;
    }
    std::vector<xcb_xfixes_region_t> regions;
    std::vector<xcb_xfixes_fetch_region_cookie_t> cookies;
    // Each region is created on the server and fetched back at once; the replies are collected in
    // the second loop, in the same order.
    for (const RootChild *w : windows) {
        const xcb_xfixes_region_t region = xcb_generate_id(c);
        xcb_xfixes_create_region_from_window(c, region, w->id, XCB_SHAPE_SK_BOUNDING);
        regions.push_back(region);
        cookies.push_back(xcb_xfixes_fetch_region(c, region));
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        Reply<xcb_xfixes_fetch_region_reply_t> reply(xcb_xfixes_fetch_region_reply(c, cookies[i], nullptr));
        xcb_xfixes_destroy_region(c, regions[i]);
        // The window may be gone by now; its rectangle stands in, so that `result` keeps one entry
        // per window and its indexes match `windows`.
        if (!reply) {
            result.emplace_back(windows[i]->outer);
            continue;
        }
        // The bounding shape counts from the window's origin, inside its border.
        const QPoint origin = windows[i]->outer.topLeft() + QPoint(windows[i]->border, windows[i]->border);
        const xcb_rectangle_t *rects = xcb_xfixes_fetch_region_rectangles(reply.get());
        const int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
        QRegion region;
        // For a window with its outer corner at (100, 50) and a border of 2, the origin is (102,
        // 52), and a rectangle starting at (-2, -2) lands on (100, 50).
        for (int r = 0; r < count; ++r)
            region += QRect(origin.x() + rects[r].x, origin.y() + rects[r].y, rects[r].width, rects[r].height);
        // A shape may be set larger than its window, but the server shows no more than the window
        // with its border.
        result.push_back(region.intersected(windows[i]->outer));
    }
    return result;
}

} // namespace

bool OwnWindowEraser::erase(QImage &image, const QRect &rect, const QList<RootChild> &children,
                            const QSet<xcb_window_t> &own)
{
    std::vector<const RootChild *> ours;
    for (const RootChild &child : children) {
        if (own.contains(child.id) && child.viewable && !child.inputOnly && child.outer.intersects(rect))
            ours.push_back(&child);
    }
    // Nothing of ours is in the picture, so it is left untouched without asking the server
    // anything.
    if (ours.empty()) return false;
    QRegion hidden;
    for (const QRegion &shape : shapesOf(c, ours, m_shapes))
        hidden += shape;
    hidden &= rect;
    if (hidden.isEmpty()) return false;
    // Reading and painting below are confined to this box, and the clip narrows them further to
    // the hidden shape.
    const QRect box = hidden.boundingRect();

    std::vector<const RootChild *> others;
    for (const RootChild &child : children) {
        // Windows above ours count as well as those beneath: the background is painted over the
        // whole hidden area, so each visible layer there has to be put back.
        if (own.contains(child.id) || isBackdrop(child.id) || !child.viewable || child.inputOnly ||
            !child.outer.intersects(box))
            continue;
        others.push_back(&child);
    }
    const std::vector<QRegion> otherShapes = shapesOf(c, others, m_shapes);

    // Asked at each erasure, because a compositing manager can start or quit between two frames.
    // When one has quit, its redirection went with it and ours is needed.
    const bool compositor = compositorRunning();
    if (!compositor) redirect();
    // Where nothing truthful can be read, the picture keeps what the screen had: our window.
    const QImage original = image.copy(box.translated(-rect.topLeft()));
    QPainter painter(&image);
    // From here on the painter takes root coordinates, like `hidden`, `box` and the windows'
    // areas.
    painter.translate(-rect.topLeft());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setClipRegion(hidden);
    const QImage ground = background(box, compositor);
    painter.drawImage(box.topLeft(), ground.isNull() ? original : ground);
    // `others` keeps the order of `children`, bottom to top, so a higher window paints over a
    // lower one.
    for (size_t i = 0; i < others.size(); ++i) {
        const RootChild &child = *others[i];
        const QRegion part = otherShapes[i].intersected(hidden);
        if (part.isEmpty()) continue;
        const QRect partBox = part.boundingRect();
        QImage content;
        if (m_composite) {
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            // Fails when the window is not redirected or is no longer viewable; the id then names
            // nothing and must not be freed.
            Reply<xcb_generic_error_t> error(
                xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, child.id, pixmap)));
            if (!error) {
                // The pixmap includes the border, so it starts at the outer corner: for a window
                // at (300, 200), the screen point (350, 260) is (50, 60) in it.
                content = m_reader.read(pixmap, partBox.translated(-child.outer.topLeft()));
                // Frees our name for the pixmap; the window keeps its contents.
                xcb_free_pixmap(c, pixmap);
            }
        }
        painter.setClipRegion(part);
        // What this window shows is unknown, so the original pixels replace even the layers
        // already painted here. A readable window higher up can still cover them.
        if (content.isNull()) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(box.topLeft(), original);
        } else {
            // Content with an alpha channel is blended with the layers below it; opaque content
            // replaces them.
            painter.setCompositionMode(content.hasAlphaChannel() ? QPainter::CompositionMode_SourceOver
                                                                 : QPainter::CompositionMode_Source);
            painter.drawImage(partBox.topLeft(), content);
        }
    }
    painter.end();
    // Done after the last read, since background() may have used the backdrop. A recording keeps
    // it for the next frame.
    if (!m_keepBackdrop) m_backdrop.release();
    return true;
}

} // namespace lumenframe::platform
