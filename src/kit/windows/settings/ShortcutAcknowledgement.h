#pragma once

#include "windows/PendingShortcuts.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace lumenframe {

// The notice shown while new shortcuts are held back because macOS's own screenshot shortcuts still
// own some of them: what to turn off, and three ways on.
class ShortcutAcknowledgement : public QWidget {
    Q_OBJECT
public:
    ShortcutAcknowledgement(const PendingShortcuts &pending, std::function<void()> onOpenSettings,
                            std::function<void()> onConfirm, std::function<void()> onCancel, QWidget *parent = nullptr);

    QList<QAbstractButton *> buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QAbstractButton *> m_buttons;
};

} // namespace lumenframe
