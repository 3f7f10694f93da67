/*
 * Stacks the bars, rail and canvas with no gaps and hands each the same model, so they affect one
 * another through it and not through this view. The view itself only places them, passes its focus
 * to the canvas and closes the window.
 */
#include "editor/EditorView.h"

#include "editor/CanvasView.h"
#include "editor/EditorModel.h"
#include "editor/EditorStatusBar.h"
#include "editor/EditorToolRail.h"
#include "editor/EditorTopBar.h"
#include "theme/Hairline.h"
#include "theme/Theme.h"

#include <QBoxLayout>
#include <QPainter>

namespace lumenframe {

EditorView::EditorView(std::shared_ptr<EditorModel> model, QWidget *parent) : QWidget(parent), m_model(std::move(model))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_topBar = new EditorTopBar(m_model, this);
    m_rail = new EditorToolRail(m_model, this);
    m_canvas = new CanvasView(m_model, this);
    m_status = new EditorStatusBar(m_model, this);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(0);
    middle->addWidget(m_rail);
    middle->addWidget(hairline(Qt::Vertical, this));
    // Only the canvas, and the row holding it, have a stretch factor, so they take the room gained
    // when the window grows.
    middle->addWidget(m_canvas, 1);

    column->addWidget(m_topBar);
    column->addWidget(hairline(Qt::Horizontal, this));
    column->addLayout(middle, 1);
    column->addWidget(hairline(Qt::Horizontal, this));
    column->addWidget(m_status);
    // Every control leaves the keyboard to the canvas, so the tool letters always work.
    setFocusProxy(m_canvas);
}

void EditorView::perform(StandardAction action)
{
    // canPerform() says yes to every action, so others are filtered out here.
    if (action == StandardAction::performClose) performClose();
}

// Closing goes through the top-level window, so its close event is sent as for any other close.
void EditorView::performClose() { window()->close(); }

void EditorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), HUD::void_());
}

} // namespace lumenframe
