#pragma once

#include <QList>
#include <QObject>

#include <functional>
#include <map>

namespace lumenframe {

// A short-lived set of plain keys (no modifiers) taken from every application while the selection
// overlay is up. Actions run on the main thread, on a turn of the event loop after the key event; a
// held key acts on its first press only and releases once. The keys go back to other programs when
// the trap is invalidated or destroyed.
class KeyTrap : public QObject {
    Q_OBJECT
public:
    struct Key {
        quint16 keyCode; // macOS virtual key code
        std::function<void()> action;
    };

    // Takes the keys at once; a key that cannot be taken is left out without a report.
    KeyTrap(const QList<Key> &keys, const std::map<quint16, std::function<void()>> &released = {},
            QObject *parent = nullptr);
    ~KeyTrap() override;

    // Lets every key go and forgets the actions; harmless to call again.
    void invalidate();

    // How many keys the trap holds now.
    int registrationCount() const { return int(refs.size()); }
    // Whether the trap holds that key now (false once invalidated, or when it could not be taken).
    bool holds(quint16 keyCode) const { return heldKeys.contains(keyCode); }

private:
    QList<int> refs;
    QList<quint16> heldKeys;
    QList<std::function<void()>> actions;
    QList<std::function<void()>> releaseActions;
};

} // namespace lumenframe
