/*
 * Lays out the editor's column of tool buttons, colour swatches and stroke buttons, and ties it to
 * the model. A click only sets a value in the model; the controls light up when its signal brings
 * follow() round, so changes made elsewhere show here too. Heights are worked out in two parts,
 * controls and spacing, and layOut() shrinks only the spacing when the window is low.
 */
#include "editor/EditorToolRail.h"

#include "editor/EditorModel.h"
#include "editor/StrokeButton.h"
#include "editor/Swatch.h"
#include "theme/HUDIconButton.h"
#include "theme/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumenframe {

namespace {

constexpr int padding = 14;
constexpr int sectionSpacing = 14;
constexpr int buttonSpacing = 3;
constexpr int swatchSpacing = 6;
constexpr int dividerWidth = 28;
// The least share of its spacing the rail keeps when the window is too low for all of it.
constexpr qreal leastSpacing = 0.2;

} // namespace

QString EditorToolRail::help(EditorTool tool)
{
    // For the arrow tool this gives "Arrow (A)".
    return EditorTools::title(tool) + QStringLiteral(" (") + EditorTools::key(tool).toUpper() + u')';
}

EditorToolRail::EditorToolRail(std::shared_ptr<EditorModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model))
{
    setFixedWidth(railWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    for (EditorTool tool : EditorTools::allCases) {
        auto *button = new HUDIconButton(
            EditorTools::symbol(tool), help(tool), false, QColor(), [this, tool] { m_model->setTool(tool); }, this);
        // A click on a tool leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        button->setObjectName(QStringLiteral("tool.") + EditorTools::rawValue(tool));
        // Appended in the order of allCases, which is the enum's order; follow() relies on it when
        // it uses the tool's number as the index.
        m_tools.append(button);
    }
    for (int i = 0; i < int(Palette::swatches.size()); ++i) {
        const RGBA color = Palette::swatches[std::size_t(i)];
        auto *swatch = new Swatch(color, i + 1, this);
        connect(swatch, &QAbstractButton::clicked, this, [this, color] { m_model->setColor(color); });
        m_swatches.append(swatch);
    }
    for (StrokeSize size : StrokeSizes::allCases) {
        auto *button = new StrokeButton(size, this);
        connect(button, &QAbstractButton::clicked, this, [this, size] { m_model->setStroke(size); });
        m_strokes.append(button);
    }
    // Every control stays reachable in the smallest window: below its full height the rail gives up
    // space between the controls, never the controls.
    setMinimumHeight(int(std::ceil(controlsHeight() + spacingHeight() * leastSpacing)));
    layOut();

    connect(m_model.get(), &EditorModel::toolChanged, this, &EditorToolRail::follow);
    connect(m_model.get(), &EditorModel::colorChanged, this, &EditorToolRail::follow);
    connect(m_model.get(), &EditorModel::strokeChanged, this, &EditorToolRail::follow);
    follow();
}

// One slot serves all three signals and refreshes every control. A colour outside the palette
// leaves all swatches off.
void EditorToolRail::follow()
{
    for (EditorTool tool : EditorTools::allCases)
        m_tools[int(tool)]->setOn(m_model->tool() == tool);
    for (int i = 0; i < m_swatches.size(); ++i)
        m_swatches[i]->setOn(m_model->color() == Palette::swatches[std::size_t(i)]);
    for (StrokeSize size : StrokeSizes::allCases)
        m_strokes[int(size)]->setOn(m_model->stroke() == size);
}

qreal EditorToolRail::controlsHeight()
{
    // Four swatch rows in two columns have room for eight swatches; the final 2 is the two divider
    // lines, one pixel each. This sum and spacingHeight() must match the steps of y in layOut(),
    // or the rail would be placed with the wrong share.
    return StrokeSizes::allCases.size() * StrokeButton::frameHeight +
           EditorTools::allCases.size() * HUDIconButton::frameHeight + 4 * Swatch::side + 2;
}

qreal EditorToolRail::spacingHeight()
{
    const qsizetype tools = EditorTools::allCases.size(), strokes = StrokeSizes::allCases.size();
    // Padding above and below, a section gap on both sides of each divider, and the gaps inside
    // the groups: 28 + 56 + 18 = 102, plus 3 for each gap between buttons.
    return 2 * padding + 4 * sectionSpacing + (tools - 1 + strokes - 1) * buttonSpacing + 3 * swatchSpacing;
}

QSize EditorToolRail::sizeHint() const { return QSize(railWidth, int(std::ceil(controlsHeight() + spacingHeight()))); }

void EditorToolRail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void EditorToolRail::layOut()
{
    // Laid out by hand: the controls' corner ticks reach past their frames into the spacing.
    const qreal share = std::clamp((height() - controlsHeight()) / spacingHeight(), leastSpacing, 1.0);
    // With half the spacing available the share is 0.5: padding and section gaps become 7, button
    // gaps 1.5 and swatch rows 3 apart. Above the full height the share stays 1 and the rest is
    // left empty at the bottom.
    const qreal pad = padding * share, section = sectionSpacing * share, between = buttonSpacing * share,
                swatchGap = swatchSpacing * share;
    // Kept as a fraction and rounded only where something is placed, so rounding errors do not add
    // up down the rail.
    qreal y = pad;
    const int overhang = HUDIconButton::overhang;
    for (HUDIconButton *button : m_tools) {
        const QSize hint = button->sizeHint();
        // The widget is larger than its frame by the overhang, so it starts that much higher to
        // bring the frame itself to y.
        button->setGeometry((railWidth - hint.width()) / 2, int(std::round(y)) - overhang, hint.width(), hint.height());
        y += HUDIconButton::frameHeight + between;
    }
    // Runs on every resize, so the old positions must go before the new ones are added.
    m_dividers.clear();
    // The loop also added a gap after the last button; it is taken off again here.
    y += section - between;
    m_dividers.append(int(std::round(y)));
    y += 1 + section;

    // The columns keep the full gap of 6, as only height is scarce; the rows use the reduced
    // swatchGap.
    const int gridLeft = (railWidth - 2 * int(Swatch::side) - swatchSpacing) / 2;
    for (int i = 0; i < m_swatches.size(); ++i) {
        // Fills row by row: index 3 lands in column 1, row 1.
        const int column = i % 2;
        const int row = i / 2;
        m_swatches[i]->move(gridLeft + column * (int(Swatch::side) + swatchSpacing) - Swatch::overhang,
                            int(std::round(y + row * (Swatch::side + swatchGap))) - Swatch::overhang);
    }
    // Steps over four rows however many swatches there are, as controlsHeight() counts them.
    y += 4 * Swatch::side + 3 * swatchGap + section;
    m_dividers.append(int(std::round(y)));
    y += 1 + section;

    for (StrokeButton *button : m_strokes) {
        button->move((railWidth - int(StrokeButton::frameWidth)) / 2, int(std::round(y)));
        y += StrokeButton::frameHeight + between;
    }
    // The dividers are painted rather than being widgets, so new positions show only after a
    // repaint.
    update();
}

void EditorToolRail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), HUD::at(HUD::raised(), 0.35));
    for (int y : m_dividers)
        painter.fillRect(QRect((railWidth - dividerWidth) / 2, y, dividerWidth, 1), HUD::borderSubtle());
}

} // namespace lumenframe
