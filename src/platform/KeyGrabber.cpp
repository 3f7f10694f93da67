#include "KeyGrabber.h"

#include "KeyTable.h"
#include "X11Connection.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <array>

namespace lumenframe::platform {

namespace {

using x11::Reply;

constexpr quint32 numLockKeysym = 0xff7f; // XK_Num_Lock
// The modifiers that tell combinations apart; lock state and mouse buttons are left out.
constexpr quint16 modifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 |
                                 XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;
// How long a release waits for the press of an auto-repeat to cancel it. The pair arrives in one
// batch, so a few milliseconds are plenty and the wait is not noticeable.
constexpr int releaseDelayMs = 10;

struct KeySymbols {
    explicit KeySymbols(xcb_connection_t *c) : symbols(xcb_key_symbols_alloc(c)) {}
    ~KeySymbols() { xcb_key_symbols_free(symbols); }
    // The first keycode that produces the keysym, or 0.
    quint8 keycode(quint32 keysym) const
    {
        Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
        return codes ? codes.get()[0] : 0;
    }
    xcb_key_symbols_t *symbols;
};

KeyGrabber *theGrabber = nullptr;

} // namespace

KeyGrabber &KeyGrabber::instance()
{
    // Made with the application and dropped with it; a grabber asked for before the application
    // exists would never see an event.
    Q_ASSERT(QCoreApplication::instance());
    if (!theGrabber) theGrabber = new KeyGrabber(QCoreApplication::instance());
    return *theGrabber;
}

KeyGrabber::KeyGrabber(QObject *parent) : QObject(parent)
{
    if (auto *app = QCoreApplication::instance()) app->installNativeEventFilter(this);
}

KeyGrabber::~KeyGrabber()
{
    const QList<int> ids = grabs.keys();
    for (int id : ids)
        release(id);
    if (auto *app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    if (theGrabber == this) theGrabber = nullptr;
}

quint16 KeyGrabber::numLockMask() const
{
    xcb_connection_t *c = x11::connection();
    if (!c) return XCB_MOD_MASK_2;
    const quint8 numLock = KeySymbols(c).keycode(numLockKeysym);
    Reply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!map || numLock == 0) return XCB_MOD_MASK_2;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    for (int mod = 0; mod < 8; ++mod) {
        for (int k = 0; k < perModifier; ++k) {
            if (codes[mod * perModifier + k] == numLock) return quint16(1 << mod);
        }
    }
    return XCB_MOD_MASK_2;
}

int KeyGrabber::grab(quint16 macKeyCode, KeyModifiers modifiers, Handler handler, Result *result)
{
    auto answer = [&](Result r) {
        if (result) *result = r;
        return r == Result::grabbed ? nextId++ : 0;
    };
    xcb_connection_t *c = x11::connection();
    if (!c) return answer(Result::unavailable);
    const std::optional<quint32> keysym = KeyTable::keysym(macKeyCode);
    if (!keysym) return answer(Result::unmapped);
    const quint8 keycode = KeySymbols(c).keycode(*keysym);
    if (keycode == 0) return answer(Result::unmapped);
    const quint16 mods = KeyTable::xModifiers(modifiers);
    for (const Grab &g : std::as_const(grabs)) {
        if (g.keycode == keycode && g.modifiers == mods) return answer(Result::duplicate);
    }

    numLock = numLockMask();
    const std::array<quint16, 4> variants{0, XCB_MOD_MASK_LOCK, numLock, quint16(XCB_MOD_MASK_LOCK | numLock)};
    const xcb_window_t root = x11::root(c);
    std::array<xcb_void_cookie_t, 4> cookies{};
    for (size_t i = 0; i < variants.size(); ++i) {
        // owner_events false: while the grab is active every key event comes to the root, even when one
        // of our own windows has the focus, so the release of the grabbed key is never lost to it.
        cookies[i] = xcb_grab_key_checked(c, 0, root, uint16_t(mods | variants[i]), keycode, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC);
    }
    bool taken = false;
    for (const xcb_void_cookie_t &cookie : cookies) {
        Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
        if (error) taken = true;
    }
    if (taken) {
        // Grabs that did succeed were ours alone; a combination that failed anywhere is not held.
        for (quint16 v : variants)
            xcb_ungrab_key(c, keycode, root, uint16_t(mods | v));
        xcb_flush(c);
        return answer(Result::taken);
    }
    const int id = answer(Result::grabbed);
    grabs.insert(id, Grab{keycode, mods, numLock, std::move(handler)});
    return id;
}

void KeyGrabber::release(int id)
{
    auto it = grabs.find(id);
    if (it == grabs.end()) return;
    const Grab g = *it;
    grabs.erase(it);
    for (auto d = down.begin(); d != down.end();)
        d = d.value() == id ? down.erase(d) : std::next(d);
    for (auto p = pending.begin(); p != pending.end();)
        p = p->id == id ? pending.erase(p) : std::next(p);
    xcb_connection_t *c = x11::connection();
    if (!c) return;
    for (quint16 v : {quint16(0), quint16(XCB_MOD_MASK_LOCK), g.numLock, quint16(XCB_MOD_MASK_LOCK | g.numLock)})
        xcb_ungrab_key(c, g.keycode, x11::root(c), uint16_t(g.modifiers | v));
    xcb_flush(c);
}

bool KeyGrabber::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || grabs.isEmpty()) return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    xcb_connection_t *c = x11::connection();
    if (!c) return false;

    if (type == XCB_KEY_RELEASE) {
        // Matched by key alone: the modifiers may already be up when the key is let go.
        auto d = down.constFind(key->detail);
        if (d == down.constEnd()) return false;
        pending.insert(key->detail, PendingRelease{key->time, *d});
        const quint8 keycode = key->detail;
        const quint32 time = key->time;
        QTimer::singleShot(releaseDelayMs, this, [this, keycode, time] { flushRelease(keycode, time); });
        return true;
    }

    if (key->event != x11::root(c)) return false;
    // A press with the timestamp of the release just held back is an auto-repeat: neither counts.
    if (auto p = pending.find(key->detail); p != pending.end() && p->time == key->time) {
        pending.erase(p);
        return true;
    }
    // Still down (a repeat whose release never came): only the first press acts.
    if (down.contains(key->detail)) return true;

    const quint16 mods = key->state & modifierBits & ~numLock;
    for (auto it = grabs.constBegin(); it != grabs.constEnd(); ++it) {
        if (it->keycode != key->detail || it->modifiers != mods) continue;
        const int id = it.key();
        down.insert(key->detail, id);
        QTimer::singleShot(0, this, [this, id] { dispatch(id, true); });
        return true;
    }
    return false;
}

void KeyGrabber::flushRelease(quint8 keycode, quint32 time)
{
    auto p = pending.find(keycode);
    if (p == pending.end() || p->time != time) return;
    // When the repeat's press was not seen in time (a busy main thread), the server's key state
    // still tells: a key held down is not released, and the late press will find the release
    // pending and cancel it.
    if (xcb_connection_t *c = x11::connection()) {
        Reply<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
        if (keymap && (keymap->keys[keycode / 8] & (1 << (keycode % 8)))) return;
    }
    const int id = p->id;
    pending.erase(p);
    down.remove(keycode);
    dispatch(id, false);
}

void KeyGrabber::dispatch(int id, bool pressed)
{
    auto it = grabs.constFind(id);
    if (it == grabs.constEnd() || !it->handler) return;
    // A copy: the handler may release its own grab.
    const Handler handler = it->handler;
    handler(pressed);
}

} // namespace lumenframe::platform
