/*
 * Runs a small state machine around one optional recording action. start() turns on the key
 * monitor, whose presses arrive in handleKey(); an accepted combination ends the recording and
 * goes to propose(), which passes it to the settings or parks it in m_pending when the desktop
 * owns it. A parked set is applied later by refreshSystemShortcuts() or acknowledge(), or dropped
 * by dismissPending(), a new recording or a preset. Presets reach propose() through apply().
 * Listeners hear of new state through changed(), while onRecordingChanged reports when recording
 * begins and ends.
 */
#include "windows/ShortcutRecorder.h"

#include "preferences/AppSettings.h"
#include "windows/LocalKeyEventMonitor.h"

#include <QPointer>

namespace lumenframe {

ShortcutRecorder::ShortcutRecorder(AppSettings &settings, std::unique_ptr<KeyEventMonitoring> monitor, Clock now,
                                   Reader readSystemScreenshots, QObject *parent)
    : QObject(parent), m_settings(settings),
      m_monitor(monitor ? std::move(monitor) : std::make_unique<LocalKeyEventMonitor>()),
      m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      m_readSystemScreenshots(readSystemScreenshots ? std::move(readSystemScreenshots)
                                                    : Reader(&SystemScreenshotShortcuts::readCurrent)),
      m_systemScreenshots(m_readSystemScreenshots())
{
}

// Stops the monitor directly and not through stop(), so this class sends no signal or callback
// while it is being destroyed.
ShortcutRecorder::~ShortcutRecorder() { m_monitor->stop(); }

void ShortcutRecorder::setRegistrationFailures(const QSet<HotkeyAction> &failures)
{
    if (failures == m_registrationFailures) return;
    m_registrationFailures = failures;
    emit changed();
}

// The monitor is stopped even when nothing is recording. The recording is cleared before the
// signal, so a slot that reads recording() already sees the idle state.
void ShortcutRecorder::stop()
{
    m_monitor->stop();
    if (!m_recording) return;
    m_recording.reset();
    emit changed();
    onRecordingChanged(false);
}

void ShortcutRecorder::stopRecording() { stop(); }

void ShortcutRecorder::start(HotkeyAction action)
{
    const bool wasRecording = m_recording.has_value();
    m_monitor->stop();
    m_stoppedByClick.reset();
    m_pending.reset();
    m_recording = action;
    m_errors.erase(action);
    QPointer<ShortcutRecorder> self(this);
    m_monitor->start(
        [self](quint16 keyCode, KeyModifiers modifiers) {
            if (self) self->handleKey(keyCode, modifiers);
        },
        [self] {
            if (self) self->clickedWhileRecording();
        });
    emit changed();
    // Moving from one row to another keeps the hot keys off without a second call.
    if (!wasRecording) onRecordingChanged(true);
}

void ShortcutRecorder::toggle(HotkeyAction action)
{
    if (m_recording == action) {
        stop();
        return;
    }
    // With the press at 0 ms and its click at 120 ms, 120 < 600 swallows the click. From 600 ms
    // on, or on another row, the click starts a recording.
    if (m_stoppedByClick && m_stoppedByClick->action == action &&
        m_stoppedByClick->at.msecsTo(m_now()) < clickGuardMs) {
        // The mouse press on this row's own button stopped its recording; this is that button's click.
        m_stoppedByClick.reset();
        return;
    }
    start(action);
}

void ShortcutRecorder::handleKey(quint16 keyCode, KeyModifiers modifiers)
{
    if (!m_recording) return;
    const HotkeyAction action = *m_recording;
    if (keyCode == KeyCodes::escape) {
        // The old shortcut stays; a refusal of a combination that was not kept would read as if the
        // old one were refused.
        m_errors.erase(action);
        stop();
        emit changed();
        return;
    }
    const KeyCombo combo{keyCode, modifiers};
    // A refused combination leaves the recording on, so the user can press another one straight
    // away.
    if (const std::optional<QString> problem = m_settings.problem(combo, action)) {
        m_errors[action] = *problem;
        emit changed();
        return;
    }
    m_errors.erase(action);
    stop();
    propose({{action, combo}});
    emit changed();
}

void ShortcutRecorder::clickedWhileRecording()
{
    if (!m_recording) return;
    // Must come before stop(), which clears m_recording.
    m_stoppedByClick = StoppedByClick{*m_recording, m_now()};
    stop();
}

void ShortcutRecorder::propose(const HotkeyMap &combos)
{
    refreshSystemShortcuts();
    QList<KeyCombo> blocked;
    // Walking allCases instead of the map puts the blocked combinations in action order. A single
    // one is enough to hold back the whole set.
    for (const HotkeyAction action : HotkeyAction::allCases) {
        const auto it = combos.find(action);
        if (it != combos.end() && m_systemScreenshots.contains(it->second)) blocked << it->second;
    }
    if (!blocked.isEmpty()) {
        m_pending = PendingShortcuts{combos, blocked};
        emit changed();
        return;
    }
    // A set that would clash with itself or a reserved shortcut changes nothing and says nothing.
    m_settings.setCombos(combos);
}

void ShortcutRecorder::refreshSystemShortcuts()
{
    m_systemScreenshots = m_readSystemScreenshots();
    if (m_pending) {
        // One combination still owned keeps the whole set waiting: of three blocked, switching two
        // off applies nothing yet.
        const bool stillBlocked =
            std::any_of(m_pending->blocked.begin(), m_pending->blocked.end(),
                        [this](const KeyCombo &combo) { return m_systemScreenshots.contains(combo); });
        if (!stillBlocked) {
            // Copied first, because reset() destroys the set that m_pending holds.
            const HotkeyMap combos = m_pending->combos;
            m_pending.reset();
            m_settings.setCombos(combos);
        }
    }
    emit changed();
}

void ShortcutRecorder::acknowledge()
{
    if (!m_pending) return;
    const HotkeyMap combos = m_pending->combos;
    m_pending.reset();
    m_settings.setCombos(combos);
    m_systemScreenshots = m_readSystemScreenshots();
    emit changed();
}

void ShortcutRecorder::dismissPending()
{
    if (!m_pending) return;
    m_pending.reset();
    emit changed();
}

void ShortcutRecorder::apply(HotkeyPreset preset)
{
    stop();
    m_errors.clear();
    // Cleared before propose(), whose refresh could otherwise apply the older set ahead of the
    // preset.
    m_pending.reset();
    emit changed();
    propose(preset.combos());
}

void ShortcutRecorder::settingsClosed()
{
    stop();
    dismissPending();
}

// Looks at the combination in the settings, not at a pending one. The desktop's claim is reported
// first when both reasons apply.
std::optional<QString> ShortcutRecorder::warning(HotkeyAction action) const
{
    const KeyCombo combo = m_settings.combo(action);
    if (m_systemScreenshots.contains(combo)) return QStringLiteral("The desktop is using this shortcut");
    if (m_registrationFailures.contains(action)) return QStringLiteral("Another app already uses this");
    return std::nullopt;
}

} // namespace lumenframe
