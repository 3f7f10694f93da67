#pragma once

#include "editor/EditorTool.h"
#include "editor/StrokeSize.h"

#include <QList>
#include <QWidget>

#include <memory>

namespace lumenframe {

class EditorModel;
class HUDIconButton;
class StrokeButton;
class Swatch;

// The editor's left rail: the eight tools, the eight colours in two columns and the three stroke
// sizes, each showing and setting the model's choice. No control takes the keyboard focus, which
// stays on the canvas.
class EditorToolRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int railWidth = 56;

    explicit EditorToolRail(std::shared_ptr<EditorModel> model, QWidget *parent = nullptr);

    HUDIconButton *toolButton(EditorTool tool) const { return m_tools[int(tool)]; }
    Swatch *swatch(int index) const { return m_swatches[index]; }
    StrokeButton *strokeButton(StrokeSize size) const { return m_strokes[int(size)]; }
    // "Title (K)".
    static QString help(EditorTool tool);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void follow();
    void layOut();
    // The controls' own height, and the spacing around and between them at full height.
    static qreal controlsHeight();
    static qreal spacingHeight();

    std::shared_ptr<EditorModel> m_model;
    QList<HUDIconButton *> m_tools;
    QList<Swatch *> m_swatches;
    QList<StrokeButton *> m_strokes;
    QList<int> m_dividers;
};

} // namespace lumenframe
