#include "windows/LocalKeyEventMonitor.h"

#include "KeyTable.h"
#include "keys/HotkeyCenter.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace lumenframe {

LocalKeyEventMonitor::LocalKeyEventMonitor(QObject *parent) : QObject(parent) {}

LocalKeyEventMonitor::~LocalKeyEventMonitor() { stop(); }

void LocalKeyEventMonitor::start(KeyHandler onKey, std::function<void()> onMouseDown)
{
    stop();
    m_onKey = std::move(onKey);
    m_onMouseDown = std::move(onMouseDown);
    if (QCoreApplication *app = QCoreApplication::instance()) app->installEventFilter(this);
    m_active = true;
    // Without it the display server hands a combination that another program grabbed to that program,
    // and the user could never record it (nor learn that it is taken).
    if (QWindow *front = QGuiApplication::focusWindow(); front && front->setKeyboardGrabEnabled(true))
        m_keyboardHolder = front;
}

void LocalKeyEventMonitor::stop()
{
    if (!m_active) return;
    if (QCoreApplication *app = QCoreApplication::instance()) app->removeEventFilter(this);
    if (m_keyboardHolder) m_keyboardHolder->setKeyboardGrabEnabled(false);
    m_keyboardHolder = nullptr;
    m_active = false;
    m_onKey = nullptr;
    m_onMouseDown = nullptr;
}

bool LocalKeyEventMonitor::isModifierKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

std::optional<quint16> LocalKeyEventMonitor::keyCode(const QKeyEvent &event)
{
    if (event.nativeScanCode() != 0) return KeyTable::macKeyCodeForXKeycode(event.nativeScanCode());
    if (event.nativeVirtualKey() != 0) return KeyTable::macKeyCode(event.nativeVirtualKey());
    // Synthetic events (tests, input methods) carry neither: Qt's key is the keysym for Latin-1 keys.
    if (event.key() == Qt::Key_Escape) return KeyCodes::escape;
    if (event.key() > 0 && event.key() < 0x100) return KeyTable::macKeyCode(quint32(event.key()));
    return std::nullopt;
}

bool LocalKeyEventMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_active) return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepted, the key is no shortcut: no menu or action of the application fires while a
        // combination is being recorded.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Every event reaches the window first and then each widget on the way to the focus: acting on
        // the window alone sees each press once.
        if (!watched->isWindowType()) return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && !isModifierKey(key->key())) {
            // A key without a macOS code is still a press: it is recorded as a key without a name, which
            // the settings refuse, never as code 0 ("A").
            const quint16 code = keyCode(*key).value_or(0xFFFF);
            const KeyModifiers modifiers = HotkeyCenter::modifiers(key->modifiers());
            if (m_onKey) {
                const KeyHandler onKey = m_onKey;
                onKey(code, modifiers);
            }
        }
        return true;
    }
    case QEvent::MouseButtonPress: {
        if (!watched->isWindowType()) return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if ((mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) && m_onMouseDown) {
            const std::function<void()> onMouseDown = m_onMouseDown;
            onMouseDown();
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace lumenframe
