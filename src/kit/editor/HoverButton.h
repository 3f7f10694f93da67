#pragma once

#include <QAbstractButton>

namespace lumenframe {

// A rail button that shows when it is chosen and when the pointer is over it; it never takes the
// keyboard, which stays on the canvas.
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HoverButton(QWidget *parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool isHovered() const { return m_hover; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_on = false;
    bool m_hover = false;
};

} // namespace lumenframe
