#pragma once

#include "Hotkeys.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;

namespace lumenframe {

class AppSettings;
class ShortcutRecorder;

// One shortcut row of the settings page: the action's title, a warning chip when there is something
// to say, and the key-cap button that records a new combination. The row reads the settings and the
// recorder and calls nothing but the recorder's toggle.
class HotkeyRecorder : public QWidget {
    Q_OBJECT
public:
    HotkeyRecorder(HotkeyAction action, AppSettings &settings, ShortcutRecorder &recorder, QWidget *parent = nullptr);

    HotkeyAction action() const { return m_action; }
    bool isRecording() const;
    // The chip's text, or nothing when no chip shows.
    std::optional<QString> chipMessage() const;
    // A message of the settings or the recorder as this desktop's user reads it.
    static QString shownMessage(const QString &message);
    QAbstractButton *button() const { return m_button; }

private:
    void refresh();

    HotkeyAction m_action;
    AppSettings &m_settings;
    ShortcutRecorder &m_recorder;
    QWidget *m_chip;
    QAbstractButton *m_button;
};

} // namespace lumenframe
