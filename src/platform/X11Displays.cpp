#include "X11Displays.h"

#include "X11Connection.h"

#include <xcb/randr.h>

#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>

#include <optional>

#include <utility>

namespace lumenframe::platform::x11 {

namespace {

// Atom names never change while the server runs: each monitor name is asked for once.
QString monitorName(xcb_connection_t *c, xcb_atom_t name)
{
    static QHash<xcb_atom_t, QString> names;
    if (c != connection()) return atomName(c, name);
    auto it = names.constFind(name);
    if (it == names.constEnd()) it = names.insert(name, atomName(c, name));
    return *it;
}

QList<Display> monitors(xcb_connection_t *c, xcb_window_t rootWindow)
{
    QList<Display> result;
    Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, rootWindow, 1), nullptr));
    if (!reply) return result;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t *m = it.data;
        // A monitor without an output (one made by hand with xrandr --setmonitor ... none) has no
        // display id of its own; it stays out like a display without an identifier.
        if (xcb_randr_monitor_info_outputs_length(m) < 1) continue;
        Display d;
        d.name = monitorName(c, m->name);
        d.id = xcb_randr_monitor_info_outputs(m)[0];
        d.geometry = QRect(m->x, m->y, m->width, m->height);
        d.primary = m->primary;
        result.append(d);
    }
    return result;
}

// The RandR version the server speaks, asked once per connection; 0.0 without RandR.
std::pair<int, int> randrVersion(xcb_connection_t *c)
{
    static xcb_connection_t *askedOn = nullptr;
    static std::pair<int, int> version;
    if (c == askedOn) return version;
    std::pair<int, int> answer{0, 0};
    if (hasExtension(c, &xcb_randr_id)) {
        Reply<xcb_randr_query_version_reply_t> reply(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        if (reply) answer = {int(reply->major_version), int(reply->minor_version)};
    }
    if (c == connection()) {
        askedOn = c;
        version = answer;
    }
    return answer;
}

QList<Display> outputs(xcb_connection_t *c, xcb_window_t rootWindow)
{
    QList<Display> result;
    Reply<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, rootWindow), nullptr));
    if (!res) return result;
    Reply<xcb_randr_get_output_primary_reply_t> primary(
        xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, rootWindow), nullptr));
    const xcb_randr_output_t *outs = xcb_randr_get_screen_resources_current_outputs(res.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(res.get());
    for (int i = 0; i < count; ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outs[i], res->config_timestamp), nullptr));
        if (!info || info->crtc == XCB_NONE || info->connection != XCB_RANDR_CONNECTION_CONNECTED) continue;
        Reply<xcb_randr_get_crtc_info_reply_t> crtc(
            xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, info->crtc, res->config_timestamp), nullptr));
        if (!crtc || crtc->width == 0 || crtc->height == 0) continue;
        Display d;
        d.name = QString::fromUtf8(reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.get())),
                                   xcb_randr_get_output_info_name_length(info.get()));
        d.id = outs[i];
        d.geometry = QRect(crtc->x, crtc->y, crtc->width, crtc->height);
        d.primary = primary && primary->output == outs[i];
        result.append(d);
    }
    return result;
}

} // namespace

namespace {

QList<Display> query(xcb_connection_t *c)
{
    xcb_screen_t *s = screen(c);
    if (!s) return {};
    const auto [major, minor] = randrVersion(c);
    if (major > 1 || (major == 1 && minor >= 5)) {
        QList<Display> found = monitors(c, s->root);
        if (!found.isEmpty()) return found;
    }
    if (major >= 1 && (major > 1 || minor >= 3)) {
        QList<Display> found = outputs(c, s->root);
        if (!found.isEmpty()) return found;
    }
    return {Display{QString(), s->root, QRect(0, 0, s->width_in_pixels, s->height_in_pixels), true}};
}

} // namespace

namespace {

// The displays as last asked, kept until Qt reports a change of the screens: Qt learns of every
// RandR change from the same server events, so the answer is as fresh as the screen list it is
// joined with, and a capture spares the round trip.
struct DisplayCache {
    QPointer<QGuiApplication> watched;
    std::optional<QList<Display>> answer;

    void watch(QGuiApplication *app)
    {
        watched = app;
        answer.reset();
        auto drop = [this] { answer.reset(); };
        auto follow = [this, drop](QScreen *screen) {
            QObject::connect(screen, &QScreen::geometryChanged, watched, drop);
            QObject::connect(screen, &QScreen::virtualGeometryChanged, watched, drop);
        };
        QObject::connect(app, &QGuiApplication::screenAdded, app, [drop, follow](QScreen *screen) {
            drop();
            follow(screen);
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, app, drop);
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, drop);
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (QScreen *screen : screens)
            follow(screen);
    }
};

} // namespace

QList<Display> displays(xcb_connection_t *c)
{
    static DisplayCache cache;
    if (c != connection() || !qGuiApp) return query(c);
    if (cache.watched != qGuiApp) cache.watch(qGuiApp);
    if (!cache.answer) cache.answer = query(c);
    return *cache.answer;
}

} // namespace lumenframe::platform::x11
