/*
 * Keeps one grab in the shared KeyGrabber for each action that could be registered, and forwards
 * key presses to `onTrigger`. Registering starts by dropping the previous grabs, and `refs` holds
 * what must be given back later. Once `m_released` is set, it is not cleared again, and it stops
 * both new registrations and the forwarding of presses.
 */
#include "keys/HotkeyCenter.h"

#include "KeyGrabber.h"
#include "KeyTable.h"

#include <QPointer>

namespace lumenframe {

HotkeyCenter::HotkeyCenter(QObject *parent) : QObject(parent) {}

HotkeyCenter::~HotkeyCenter() { unregisterAll(); }

QList<HotkeyAction> HotkeyCenter::registerHotkeys(const HotkeyMap &combos)
{
    // The old grabs go first, so a combination kept or moved to another action does not collide
    // with this object's own earlier grab.
    unregisterAll();
    QList<HotkeyAction> failures;
    // After quitting has begun, the empty result means nothing was tried, not that every action
    // was registered.
    if (m_released) return failures;
    for (HotkeyAction action : HotkeyAction::allCases) {
        const auto it = combos.find(action);
        if (it == combos.end()) continue;
        QPointer<HotkeyCenter> self(this);
        // Release events are not wanted here.
        const int ref = platform::KeyGrabber::instance().grab(
            it->second.keyCode, it->second.modifiers, [self, action](bool pressed) {
                // The grabber's callback can run after this object is gone, hence the QPointer.
                if (!pressed || !self || self->m_released || !self->onTrigger) return;
                self->onTrigger(action);
            });
        if (ref > 0) {
            refs[action] = ref;
        } else {
            failures.append(action);
        }
    }
    return failures;
}

void HotkeyCenter::unregisterAll()
{
    for (const auto &[action, ref] : refs)
        platform::KeyGrabber::instance().release(ref);
    refs.clear();
}

void HotkeyCenter::releaseForQuit()
{
    // Set before the grabs are released, so a press delivered from here on is already ignored.
    m_released = true;
    unregisterAll();
}

QList<HotkeyAction> HotkeyCenter::registeredActions() const
{
    QList<HotkeyAction> actions;
    for (const auto &[action, ref] : refs)
        actions.append(action);
    return actions;
}

KeyModifiers HotkeyCenter::modifiers(quint64 appKitFlags)
{
    // Flags combine: 0x120000 gives command and shift.
    KeyModifiers result;
    if (appKitFlags & 0x100000) result = result | KeyModifiers::command;
    if (appKitFlags & 0x80000) result = result | KeyModifiers::option;
    if (appKitFlags & 0x40000) result = result | KeyModifiers::control;
    if (appKitFlags & 0x20000) result = result | KeyModifiers::shift;
    return result;
}

KeyModifiers HotkeyCenter::modifiers(Qt::KeyboardModifiers qtModifiers) { return KeyTable::keyModifiers(qtModifiers); }

} // namespace lumenframe
