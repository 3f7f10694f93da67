/*
 * Grabs each key without modifiers and runs its action on press and its optional action on
 * release. Callbacks find their action by the key's position in the list, so the two action lists
 * stay parallel to the constructor's `keys`.
 */
#include "keys/KeyTrap.h"

#include "KeyGrabber.h"

#include <QPointer>

namespace lumenframe {

KeyTrap::KeyTrap(const QList<Key> &keys, const std::map<quint16, std::function<void()>> &released, QObject *parent)
    : QObject(parent)
{
    // Both lists are complete before the first grab, so no callback can meet a half-filled one.
    for (const Key &key : keys) {
        actions.append(key.action);
        const auto it = released.find(key.keyCode);
        // An empty function keeps the positions aligned for a key without a release action.
        releaseActions.append(it != released.end() ? it->second : std::function<void()>());
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QPointer<KeyTrap> self(this);
        const int ref = platform::KeyGrabber::instance().grab(keys[i].keyCode, KeyModifiers(), [self, i](bool pressed) {
            // After `invalidate` the lists are empty, so a late callback stops here.
            if (!self || i >= self->actions.size()) return;
            // Copied: an action may invalidate the trap.
            const std::function<void()> run = pressed ? self->actions[i] : self->releaseActions[i];
            if (run) run();
        });
        if (ref > 0) {
            refs.append(ref);
            heldKeys.append(keys[i].keyCode);
        }
    }
}

KeyTrap::~KeyTrap() { invalidate(); }

void KeyTrap::invalidate()
{
    for (int ref : std::as_const(refs))
        platform::KeyGrabber::instance().release(ref);
    refs.clear();
    heldKeys.clear();
    actions.clear();
    releaseActions.clear();
}

} // namespace lumenframe
