#pragma once

// Small helpers over Qt's own xcb connection. Everything the platform layer asks of the X server goes
// through the connection Qt already holds, so our requests are ordered with Qt's own and events reach
// Qt's native event filters.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace lumenframe::platform::x11 {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
// An xcb reply or error, freed with free() as libxcb requires.
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Qt's connection, or nullptr when the application does not run on the xcb platform.
xcb_connection_t *connection();
// The first screen of the connection (the one Qt shows its windows on), or nullptr.
xcb_screen_t *screen(xcb_connection_t *c);
xcb_window_t root(xcb_connection_t *c);

// An interned atom; cached per name for Qt's connection. XCB_ATOM_NONE on failure.
xcb_atom_t atom(xcb_connection_t *c, const char *name);
QString atomName(xcb_connection_t *c, xcb_atom_t a);

bool hasExtension(xcb_connection_t *c, xcb_extension_t *ext);

// Property readers; nullopt when the property is missing or of another format.
std::optional<std::vector<uint32_t>> cardinalProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property,
                                                      xcb_atom_t type, uint32_t maxItems = 1024);
std::optional<QByteArray> byteProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property,
                                       uint32_t maxBytes = 4096);

} // namespace lumenframe::platform::x11
