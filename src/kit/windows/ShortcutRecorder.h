#pragma once

// Records new global shortcuts from the keyboard while the settings window is in front, one action at
// a time, checks them through the settings and stores them. Combinations that one of the desktop's own
// screenshot shortcuts still owns are held back as a pending proposal until those are off or the user
// confirms. While a shortcut is being recorded the application's global hot keys are off, so pressing
// the current combination is recorded instead of starting a capture.

#include "Hotkeys.h"
#include "SystemScreenshotShortcuts.h"
#include "windows/KeyEventMonitoring.h"
#include "windows/PendingShortcuts.h"

#include <QDateTime>
#include <QObject>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace lumenframe {

class AppSettings;

class ShortcutRecorder : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using Reader = std::function<SystemScreenshotShortcuts::EnabledMap()>;

    // A click that stopped the recording of a row's own button is followed by that button's action
    // within this time; the action is then not taken as a new start.
    static constexpr qint64 clickGuardMs = 600;

    // Without a monitor, one watching the application's windows; without a clock, the current date;
    // without a reader, the desktop's screenshot shortcuts. The shortcuts are read once, here.
    explicit ShortcutRecorder(AppSettings &settings, std::unique_ptr<KeyEventMonitoring> monitor = nullptr,
                              Clock now = {}, Reader readSystemScreenshots = {}, QObject *parent = nullptr);
    ~ShortcutRecorder() override;

    std::optional<HotkeyAction> recording() const { return m_recording; }
    // The last validation message of each action.
    const std::map<HotkeyAction, QString> &errors() const { return m_errors; }
    const std::optional<PendingShortcuts> &pending() const { return m_pending; }
    const SystemScreenshotShortcuts::EnabledMap &systemScreenshots() const { return m_systemScreenshots; }
    // The actions whose global hot key another program holds; written after every registration.
    const QSet<HotkeyAction> &registrationFailures() const { return m_registrationFailures; }
    void setRegistrationFailures(const QSet<HotkeyAction> &failures);
    bool isListening() const { return m_monitor->isActive(); }

    // True when recording starts from idle, false whenever it stops.
    std::function<void(bool)> onRecordingChanged = [](bool) {};

    // A row's key-cap button: stops the row that records, moves recording to another row.
    void toggle(HotkeyAction action);
    void start(HotkeyAction action);
    // One recorded key press.
    void handleKey(quint16 keyCode, KeyModifiers modifiers);
    void stopRecording();
    void cancel() { stopRecording(); }

    void refreshSystemShortcuts();
    // Applies the pending proposal although the desktop still owns some of it.
    void acknowledge();
    void dismissPending();
    void apply(HotkeyPreset preset);
    void resetToDefaults() { apply(HotkeyPreset::lumenframe); }
    void settingsClosed();

    // "The desktop is using this shortcut", "Another app already uses this", or nothing.
    std::optional<QString> warning(HotkeyAction action) const;

signals:
    // Any of the published values changed.
    void changed();

private:
    void clickedWhileRecording();
    void propose(const HotkeyMap &combos);
    void stop();

    AppSettings &m_settings;
    std::unique_ptr<KeyEventMonitoring> m_monitor;
    Clock m_now;
    Reader m_readSystemScreenshots;

    std::optional<HotkeyAction> m_recording;
    std::map<HotkeyAction, QString> m_errors;
    std::optional<PendingShortcuts> m_pending;
    SystemScreenshotShortcuts::EnabledMap m_systemScreenshots;
    QSet<HotkeyAction> m_registrationFailures;

    struct StoppedByClick {
        HotkeyAction action;
        QDateTime at;
    };
    std::optional<StoppedByClick> m_stoppedByClick;
};

} // namespace lumenframe
