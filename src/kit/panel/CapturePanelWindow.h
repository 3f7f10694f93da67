#pragma once

// The floating window of a post-capture panel (also used by the recording HUD): borderless, above
// other windows, never taking the keyboard focus or a taskbar entry, and reporting the pointer
// entering and leaving it. A click into it acts at once.

#include <QWidget>

#include <functional>

namespace lumenframe {

class CapturePanelWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 320;
    static constexpr int height = 88;

    explicit CapturePanelWindow(QWidget *parent = nullptr);

    // The panel's content, filling the window; the window takes ownership.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    // True on entry, false on exit.
    std::function<void(bool)> onHover;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content = nullptr;
};

} // namespace lumenframe
