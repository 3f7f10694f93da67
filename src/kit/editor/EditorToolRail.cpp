#include "editor/EditorToolRail.h"

#include "editor/EditorModel.h"
#include "editor/StrokeButton.h"
#include "editor/Swatch.h"
#include "theme/HUDIconButton.h"
#include "theme/Theme.h"

#include <QPainter>

namespace lumenframe {

namespace {

constexpr int padding = 14;
constexpr int sectionSpacing = 14;
constexpr int buttonSpacing = 3;
constexpr int swatchSpacing = 6;
constexpr int dividerWidth = 28;

} // namespace

QString EditorToolRail::help(EditorTool tool)
{
    return EditorTools::title(tool) + QStringLiteral(" (") + EditorTools::key(tool).toUpper() + u')';
}

EditorToolRail::EditorToolRail(std::shared_ptr<EditorModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model))
{
    setFixedWidth(railWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    // Laid out by hand: the controls' corner ticks reach past their frames into the spacing.
    int y = padding;
    const int overhang = HUDIconButton::overhang;
    for (EditorTool tool : EditorTools::allCases) {
        auto *button = new HUDIconButton(
            EditorTools::symbol(tool), help(tool), false, QColor(), [this, tool] { m_model->setTool(tool); }, this);
        button->setFocusPolicy(Qt::NoFocus);
        button->setObjectName(QStringLiteral("tool.") + EditorTools::rawValue(tool));
        const QSize hint = button->sizeHint();
        button->setGeometry((railWidth - hint.width()) / 2, y - overhang, hint.width(), hint.height());
        y += int(HUDIconButton::frameHeight) + buttonSpacing;
        m_tools.append(button);
    }
    y += sectionSpacing - buttonSpacing;
    m_dividers.append(y);
    y += 1 + sectionSpacing;

    const int gridLeft = (railWidth - 2 * int(Swatch::side) - swatchSpacing) / 2;
    for (int i = 0; i < int(Palette::swatches.size()); ++i) {
        const RGBA color = Palette::swatches[std::size_t(i)];
        auto *swatch = new Swatch(color, i + 1, this);
        connect(swatch, &QAbstractButton::clicked, this, [this, color] { m_model->setColor(color); });
        const int column = i % 2;
        const int row = i / 2;
        swatch->move(gridLeft + column * (int(Swatch::side) + swatchSpacing) - Swatch::overhang,
                     y + row * (int(Swatch::side) + swatchSpacing) - Swatch::overhang);
        m_swatches.append(swatch);
    }
    y += 4 * int(Swatch::side) + 3 * swatchSpacing + sectionSpacing;
    m_dividers.append(y);
    y += 1 + sectionSpacing;

    for (StrokeSize size : StrokeSizes::allCases) {
        auto *button = new StrokeButton(size, this);
        connect(button, &QAbstractButton::clicked, this, [this, size] { m_model->setStroke(size); });
        button->move((railWidth - int(StrokeButton::frameWidth)) / 2, y);
        y += int(StrokeButton::frameHeight) + buttonSpacing;
        m_strokes.append(button);
    }
    setMinimumHeight(y - buttonSpacing + padding);

    connect(m_model.get(), &EditorModel::toolChanged, this, &EditorToolRail::follow);
    connect(m_model.get(), &EditorModel::colorChanged, this, &EditorToolRail::follow);
    connect(m_model.get(), &EditorModel::strokeChanged, this, &EditorToolRail::follow);
    follow();
}

void EditorToolRail::follow()
{
    for (EditorTool tool : EditorTools::allCases)
        m_tools[int(tool)]->setOn(m_model->tool() == tool);
    for (int i = 0; i < m_swatches.size(); ++i)
        m_swatches[i]->setOn(m_model->color() == Palette::swatches[std::size_t(i)]);
    for (StrokeSize size : StrokeSizes::allCases)
        m_strokes[int(size)]->setOn(m_model->stroke() == size);
}

QSize EditorToolRail::sizeHint() const { return QSize(railWidth, minimumHeight()); }

void EditorToolRail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), HUD::at(HUD::raised(), 0.35));
    for (int y : m_dividers)
        painter.fillRect(QRect((railWidth - dividerWidth) / 2, y, dividerWidth, 1), HUD::borderSubtle());
}

} // namespace lumenframe
