#pragma once

#include "windowbase/ActionResponder.h"

#include <QWidget>

#include <memory>

namespace lumenframe {

class CanvasView;
class EditorModel;
class EditorStatusBar;
class EditorToolRail;
class EditorTopBar;

// The whole content of an editor window: the top bar, the tool rail beside the canvas, and the status
// bar, separated by hairlines, on the interface's near-black.
class EditorView : public QWidget, public ActionResponder {
    Q_OBJECT
public:
    explicit EditorView(std::shared_ptr<EditorModel> model, QWidget *parent = nullptr);

    EditorModel &model() const { return *m_model; }
    EditorTopBar *topBar() const { return m_topBar; }
    EditorToolRail *toolRail() const { return m_rail; }
    CanvasView *canvas() const { return m_canvas; }
    EditorStatusBar *statusBar() const { return m_status; }

    // The window's Close command.
    bool respondsTo(StandardAction action) const override { return action == StandardAction::performClose; }
    bool canPerform(StandardAction) const override { return true; }
    void perform(StandardAction action) override;

public slots:
    void performClose();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<EditorModel> m_model;
    EditorTopBar *m_topBar;
    EditorToolRail *m_rail;
    CanvasView *m_canvas;
    EditorStatusBar *m_status;
};

} // namespace lumenframe
