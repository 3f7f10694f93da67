#pragma once

// Global keys on X11: passive grabs of key combinations on the root window (with every lock-state
// variant, so NumLock and CapsLock do not stop a shortcut), seen through a native event filter on
// Qt's own connection. The handlers never run inside the filter: every press and release is posted
// to the main event queue and handled on a later turn.

#include "Hotkeys.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>

#include <functional>

namespace lumenframe::platform {

class KeyGrabber : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    enum class Result {
        grabbed,
        // Another program holds the combination (the server answered BadAccess).
        taken,
        // This program already holds it; a second holder would never see its presses.
        duplicate,
        // The key has no X key on this keyboard.
        unmapped,
        // No X11 display.
        unavailable,
    };

    // Called on the main thread, after the event: true for a press, false for a release.
    using Handler = std::function<void(bool pressed)>;

    // The process-wide grabber, owned by the application object.
    static KeyGrabber &instance();

    // Grabs a macOS key code with modifiers for `handler`; the id is positive when grabbed.
    int grab(quint16 macKeyCode, KeyModifiers modifiers, Handler handler, Result *result = nullptr);
    // Lets the combination go; other programs get its keys again. Unknown ids are ignored.
    void release(int id);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    explicit KeyGrabber(QObject *parent);
    ~KeyGrabber() override;

    struct Grab {
        quint8 keycode = 0;
        quint16 modifiers = 0;
        // The NumLock modifier the grab's variants were made with.
        quint16 numLock = 0;
        Handler handler;
    };
    struct PendingRelease {
        quint32 time = 0;
        int id = 0;
    };

    quint16 numLockMask() const;
    void dispatch(int id, bool pressed);
    void flushRelease(quint8 keycode, quint32 time);

    QHash<int, Grab> grabs;
    // The modifier NumLock sets on this keyboard (Mod2 on common keymaps), read at each grab.
    quint16 numLock = 0x10;
    int nextId = 1;
    // Keys whose press was delivered and whose release is still to come, by X keycode.
    QHash<quint8, int> down;
    // Releases held back for a moment: X auto-repeat sends a release and a press with the same
    // timestamp for every repeat, and only the real release may reach the handler.
    QHash<quint8, PendingRelease> pending;
};

} // namespace lumenframe::platform
