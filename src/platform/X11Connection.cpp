/*
 * Wraps the xcb requests the platform layer repeats: finding the connection, screen and root,
 * interning and naming atoms, and reading window properties. Each request is followed at once by
 * its reply, so a call that reaches the server blocks for a round trip. Failures come back as
 * null, XCB_ATOM_NONE, an empty string or nullopt, and error details are dropped.
 */
#include "X11Connection.h"

#include <QGuiApplication>
#include <QHash>
#include <QtGui/qguiapplication_platform.h>

namespace lumenframe::platform::x11 {

xcb_connection_t *connection()
{
    auto *app = qGuiApp;
    if (!app) return nullptr;
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_screen_t *screen(xcb_connection_t *c)
{
    if (!c) return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // `rem` counts the screens left to visit, so zero means the setup lists none and `data` must
    // not be used.
    return it.rem ? it.data : nullptr;
}

xcb_window_t root(xcb_connection_t *c)
{
    xcb_screen_t *s = screen(c);
    return s ? s->root : XCB_WINDOW_NONE;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    if (!c) return XCB_ATOM_NONE;
    // Atoms live as long as the server; only Qt's connection is long-lived enough to cache for.
    static QHash<QByteArray, xcb_atom_t> cache;
    const bool cacheable = c == connection();
    const QByteArray key(name);
    if (cacheable) {
        if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    }
    // The 0 is only_if_exists: a name the server doesn't know yet is created, so XCB_ATOM_NONE
    // here means the request failed.
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(key.size()), key.constData()), nullptr));
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    // A failure is not remembered, so the next call asks again.
    if (cacheable && a != XCB_ATOM_NONE) cache.insert(key, a);
    return a;
}

QString atomName(xcb_connection_t *c, xcb_atom_t a)
{
    Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr));
    if (!reply) return {};
    // The name in the reply has no terminating zero, hence the explicit length.
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

bool hasExtension(xcb_connection_t *c, xcb_extension_t *ext)
{
    // This data belongs to xcb's own per-connection cache and must not be freed, so it isn't held
    // in a Reply.
    const xcb_query_extension_reply_t *data = c ? xcb_get_extension_data(c, ext) : nullptr;
    return data && data->present;
}

std::optional<std::vector<uint32_t>> cardinalProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property,
                                                      xcb_atom_t type, uint32_t maxItems)
{
    if (property == XCB_ATOM_NONE) return std::nullopt;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, maxItems), nullptr));
    if (!reply || reply->type != type || reply->format != 32) return std::nullopt;
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 16 bytes give 4 values. A property longer than maxItems is cut off
    // there without notice.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<uint32_t>(values, values + count);
}

std::optional<QByteArray> byteProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property, uint32_t maxBytes)
{
    if (property == XCB_ATOM_NONE) return std::nullopt;
    // The protocol counts length in 4-byte units, so maxBytes is rounded up: 5 asks for 2 units
    // and may return 8 bytes.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, (maxBytes + 3) / 4), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

} // namespace lumenframe::platform::x11
