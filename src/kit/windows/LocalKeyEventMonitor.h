#pragma once

#include "windows/KeyEventMonitoring.h"

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWindow;

namespace lumenframe {

// Watches the application's own windows through an application-wide event filter. While it listens,
// the window in front holds the keyboard, so a combination another program has taken as its global
// shortcut still reaches the recorder instead of that program.
class LocalKeyEventMonitor : public QObject, public KeyEventMonitoring {
    Q_OBJECT
public:
    explicit LocalKeyEventMonitor(QObject *parent = nullptr);
    ~LocalKeyEventMonitor() override;

    bool isActive() const override { return m_active; }
    void start(KeyHandler onKey, std::function<void()> onMouseDown) override;
    void stop() override;

    // The macOS key code of a key event: the X key's position when the event has one, else its keysym;
    // nothing for a key without a macOS code.
    static std::optional<quint16> keyCode(const QKeyEvent &event);
    // A press of ⌘, ⌥, ⌃ or ⇧ alone: it changes the modifiers and is no key of its own.
    static bool isModifierKey(int qtKey);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_active = false;
    QPointer<QWindow> m_keyboardHolder;
    KeyHandler m_onKey;
    std::function<void()> m_onMouseDown;
};

} // namespace lumenframe
