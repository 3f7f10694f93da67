#include "OwnWindowEraser.h"

#include "X11Connection.h"

#include <xcb/composite.h>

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
    for (int i = 0; i < count; ++i) {
        attrCookies[i] = xcb_get_window_attributes(c, children[i]);
        geomCookies[i] = xcb_get_geometry(c, children[i]);
    }
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(c, attrCookies[i], nullptr));
        Reply<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(c, geomCookies[i], nullptr));
        if (!attrs || !geom) continue;
        RootChild child;
        child.id = children[i];
        child.outer =
            QRect(geom->x, geom->y, geom->width + 2 * geom->border_width, geom->height + 2 * geom->border_width);
        child.viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        child.inputOnly = attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
        result.append(child);
    }
    return result;
}

xcb_window_t topLevelOf(xcb_connection_t *c, xcb_window_t w, xcb_window_t root)
{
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
    if (!c) return {};
    const xcb_setup_t *setup = xcb_get_setup(c);
    return {setup->resource_id_base, setup->resource_id_mask};
}

OwnWindowEraser::OwnWindowEraser(xcb_connection_t *connection, bool redirect) : c(connection), m_reader(connection)
{
    if (!c) return;
    m_root = x11::root(c);
    const char *names[2] = {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"};
    for (int i = 0; i < 2; ++i)
        m_wallpaperAtoms[i] = x11::atom(c, names[i]);
    if (!redirect || !x11::hasExtension(c, &xcb_composite_id)) return;
    Reply<xcb_composite_query_version_reply_t> version(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    if (!version || (version->major_version == 0 && version->minor_version < 2)) return;
    // Automatic redirection: the server still draws every window on screen itself. It fails only when
    // the root itself is redirected by hand; windows then have their pixmaps anyway.
    Reply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_composite_redirect_subwindows_checked(c, m_root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    m_composite = true;
}

std::optional<xcb_pixmap_t> OwnWindowEraser::wallpaper()
{
    for (const xcb_atom_t name : m_wallpaperAtoms) {
        if (name == XCB_ATOM_NONE) continue;
        const auto id = x11::cardinalProperty(c, m_root, name, XCB_ATOM_PIXMAP, 1);
        if (id && !id->empty() && id->front() != XCB_NONE) return id->front();
    }
    return std::nullopt;
}

bool OwnWindowEraser::erase(QImage &image, const QRect &rect, const QList<RootChild> &children,
                            const QSet<xcb_window_t> &own)
{
    QList<QRect> repairs;
    for (const RootChild &child : children) {
        if (!own.contains(child.id) || !child.viewable || child.inputOnly) continue;
        const QRect r = child.outer.intersected(rect);
        if (!r.isEmpty()) repairs.append(r);
    }
    if (repairs.isEmpty()) return false;

    const std::optional<xcb_pixmap_t> background = wallpaper();
    QPainter painter(&image);
    for (const QRect &repair : repairs) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QImage under = background ? m_reader.read(*background, repair) : QImage();
        if (under.isNull()) {
            painter.fillRect(repair.translated(-rect.topLeft()), Qt::black);
        } else {
            painter.drawImage(repair.topLeft() - rect.topLeft(), under);
        }
        if (!m_composite) continue;
        for (const RootChild &child : children) {
            if (own.contains(child.id) || !child.viewable || child.inputOnly) continue;
            const QRect part = child.outer.intersected(repair);
            if (part.isEmpty()) continue;
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            Reply<xcb_generic_error_t> error(
                xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, child.id, pixmap)));
            if (error) continue;
            const QImage content = m_reader.read(pixmap, part.translated(-child.outer.topLeft()));
            xcb_free_pixmap(c, pixmap);
            if (content.isNull()) continue;
            painter.setCompositionMode(content.hasAlphaChannel() ? QPainter::CompositionMode_SourceOver
                                                                 : QPainter::CompositionMode_Source);
            painter.drawImage(part.topLeft() - rect.topLeft(), content);
        }
    }
    return true;
}

} // namespace lumenframe::platform
