/*
 * Grabs the global shortcuts through the shared key grabber and turns a press into the start of
 * its action. The settings' combinations go into registerHotkeys, which keeps a grab reference per
 * action in refs and hands back the actions it could not grab. A press runs onTrigger, which
 * routeHotkeys points at the application object's start. References stay in refs until
 * unregisterAll gives them back, at the latest on destruction.
 */
#include "HotkeyCenter.h"

#include "KeyGrabber.h"
#include "KeyTable.h"
#include "app/AppSettings.h"
#include "app/LumenframeApp.h"
#include "windows/ShortcutRecorder.h"

#include <QLoggingCategory>
#include <QPointer>

namespace lumenframe {

Q_LOGGING_CATEGORY(lcHotkeys, "lumenframe.hotkeys")

HotkeyCenter::HotkeyCenter(QObject *parent) : QObject(parent) {}

HotkeyCenter::~HotkeyCenter() { unregisterAll(); }

QList<HotkeyAction> HotkeyCenter::registerHotkeys(const HotkeyMap &combos)
{
    // Releasing first lets a combination move from one action to another, and keeps the assignment
    // to refs below from overwriting a reference that is still held.
    unregisterAll();
    QList<HotkeyAction> failures;
    for (HotkeyAction action : HotkeyAction::allCases) {
        const auto it = combos.find(action);
        // An action without a combination is skipped and doesn't count as a failure.
        if (it == combos.end()) continue;
        QPointer<HotkeyCenter> self(this);
        // Release events are not wanted here.
        const int ref = platform::KeyGrabber::instance().grab(it->second.keyCode, it->second.modifiers,
                                                              [self, action](bool pressed) {
                                                                  // onTrigger is looked up at the press, not at the
                                                                  // grab, so it may be set or replaced after
                                                                  // registering.
                                                                  if (!pressed || !self || !self->onTrigger) return;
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
    // Emptied so that a second call, such as the destructor's, releases no reference twice.
    refs.clear();
}

QList<HotkeyAction> HotkeyCenter::registeredActions() const
{
    QList<HotkeyAction> actions;
    for (const auto &[action, ref] : refs)
        actions.append(action);
    return actions;
}

// Each bit is tested on its own and other bits are ignored: 0x120000 gives command and shift.
KeyModifiers HotkeyCenter::modifiers(quint64 appKitFlags)
{
    KeyModifiers result;
    if (appKitFlags & 0x100000) result = result | KeyModifiers::command;
    if (appKitFlags & 0x80000) result = result | KeyModifiers::option;
    if (appKitFlags & 0x40000) result = result | KeyModifiers::control;
    if (appKitFlags & 0x20000) result = result | KeyModifiers::shift;
    return result;
}

KeyModifiers HotkeyCenter::modifiers(Qt::KeyboardModifiers qtModifiers) { return KeyTable::keyModifiers(qtModifiers); }

// ---- The application object's hot-key steps.

void LumenframeApp::routeHotkeys()
{
    // The centre lives as long as the application object, but a press already posted may arrive
    // while the object is being torn down.
    QPointer<LumenframeApp> self(this);
    m_hotkeys->onTrigger = [self](HotkeyAction action) {
        if (self) self->start(action);
    };
}

void LumenframeApp::registerHotkeys()
{
    // Kept for the shortcut recorder, which marks each failed action in the settings window; there is
    // no alert of its own.
    failedHotkeys = m_hotkeys->registerHotkeys(m_settings->hotkeys());
    shortcutRecorder().setRegistrationFailures(QSet<HotkeyAction>(failedHotkeys.begin(), failedHotkeys.end()));
    for (HotkeyAction action : std::as_const(failedHotkeys))
        qCWarning(lcHotkeys, "The shortcut %s for %s could not be registered",
                  qPrintable(m_settings->combo(action).displayString()), qPrintable(action.rawValue()));
    // Counts the grabs held now, so failed actions and those without a combination are left out.
    qCInfo(lcHotkeys, "Global shortcuts registered: %d", int(m_hotkeys->registeredActions().size()));
    refreshMenuShortcuts();
}

void LumenframeApp::unregisterHotkeys() { m_hotkeys->unregisterAll(); }

} // namespace lumenframe
