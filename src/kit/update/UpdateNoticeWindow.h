#pragma once

#include <QWidget>

namespace lumenframe {

class UpdateNoticeView;

// The floating panel that holds a notice: 320 × 88, frameless, above other windows, never in the
// taskbar, never taking the keyboard focus from the application the user is in, not movable.
class UpdateNoticeWindow : public QWidget {
    Q_OBJECT
public:
    UpdateNoticeWindow();

    // Takes ownership of the view and fills the panel with it.
    void setContentView(UpdateNoticeView *view);
    UpdateNoticeView *contentView() const { return m_view; }

private:
    UpdateNoticeView *m_view = nullptr;
};

} // namespace lumenframe
