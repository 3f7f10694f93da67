#include "Render.h"

#include "theme/BracketCorners.h"
#include "theme/DotGrid.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDChip.h"
#include "theme/HUDDraw.h"
#include "theme/HUDIconButton.h"
#include "theme/HUDKbd.h"
#include "theme/HUDLabel.h"
#include "theme/HUDPanel.h"
#include "theme/HUDSegmented.h"
#include "theme/HUDSymbols.h"
#include "theme/HUDToggleStyle.h"
#include "theme/Motion.h"
#include "theme/SectionHeader.h"
#include "theme/StatusDot.h"
#include "theme/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Still pictures: with reduced motion every state is shown at once.
class Components : public ::testing::Test {
protected:
    void SetUp() override { Motion::setOverride(true); }
    void TearDown() override { Motion::setOverride(std::nullopt); }

    static void hover(QWidget &widget, bool inside)
    {
        if (inside) {
            QEnterEvent enter(QPointF(widget.width() / 2.0, widget.height() / 2.0), QPointF(), QPointF());
            QApplication::sendEvent(&widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&widget, &leave);
        }
    }
};

// Status dots

TEST_F(Components, StatusDotsFillAndGlowInTheirTone)
{
    const struct {
        StatusDot::Tone tone;
        QColor color;
        bool glows;
    } cases[] = {{StatusDot::Tone::ok, HUD::green(), true},
                 {StatusDot::Tone::live, HUD::cyan(), true},
                 {StatusDot::Tone::warn, HUD::warm(), true},
                 {StatusDot::Tone::err, HUD::danger(), true},
                 {StatusDot::Tone::idle, HUD::textTertiary(), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(describe(c.color));
        StatusDot dot(c.tone);
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(&dot)->state().invisible);
        const QImage image = render(dot);
        ASSERT_EQ(image.size(), QSize(12, 12));
        EXPECT_COLOR(at(image, 6, 6), c.color);
        EXPECT_COLOR(at(image, 5, 5), c.color);
        // One pixel beyond the dot's edge: the glow, or nothing.
        const QColor halo = at(image, 1, 6);
        if (c.glows) {
            EXPECT_FALSE(near(halo, ground(), 6)) << describe(halo);
            EXPECT_GT(halo.red() + halo.green() + halo.blue(), ground().red() + ground().green() + ground().blue());
        } else {
            EXPECT_COLOR(halo, ground());
        }
    }
}

// Labels, chips, key caps, section headers

TEST_F(Components, LabelsShowTheirTextInCapitalsInTheirColour)
{
    HUDLabel lower(QStringLiteral("recent captures"));
    HUDLabel upper(QStringLiteral("RECENT CAPTURES"));
    const QImage a = render(lower), b = render(upper);
    EXPECT_EQ(a, b);
    EXPECT_EQ(lower.sizeHint().width(),
              int(std::ceil(HUDDraw::textSize(QStringLiteral("RECENT CAPTURES"),
                                              HUD::tracked(HUD::mono(10.5, QFont::Medium), 10.5 * 0.14))
                                .width())));
    // The brightest ink is the label's colour.
    QColor brightest = ground();
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (at(a, x, y).lightness() > brightest.lightness()) brightest = at(a, x, y);
    EXPECT_COLOR(brightest, HUD::textTertiary());

    HUDLabel tinted(QStringLiteral("Live"), HUD::cyanText(), 12, QFont::DemiBold);
    EXPECT_GT(tinted.sizeHint().height(), lower.sizeHint().height());
}

TEST_F(Components, ChipsArePaddedFramedAndTinted)
{
    HUDChip chip(QStringLiteral("area"));
    const QImage image = render(chip);
    const QSizeF text = HUDDraw::textSize(QStringLiteral("AREA"), HUD::tracked(HUD::mono(9.5, QFont::DemiBold), 1.3));
    EXPECT_EQ(image.width(), int(std::ceil(text.width() + 12)));
    EXPECT_EQ(image.height(), int(std::ceil(text.height() + 5)));
    const int midY = image.height() / 2;
    const QColor plate = over(HUD::at(HUD::cyan(), 0.1), ground());
    EXPECT_COLOR(at(image, 3, midY), plate);
    EXPECT_COLOR(at(image, 0, midY), over(HUD::at(HUD::cyan(), 0.45), plate));
    // Clipped to the rounded corner: the corner pixel is mostly ground.
    EXPECT_LT(at(image, 0, 0).blue(), at(image, 0, midY).blue());

    HUDChip grey(QStringLiteral("area"), HUD::textTertiary());
    EXPECT_COLOR(at(render(grey), 3, midY), over(HUD::at(HUD::textTertiary(), 0.1), ground()));
}

TEST_F(Components, KeyCapsKeepTheirCaseAndHaveALedge)
{
    HUDKbd lower(QStringLiteral("a")), upper(QStringLiteral("A"));
    const QImage a = render(lower), b = render(upper);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), QSize(22, 20)) << "a one-letter cap has the minimum size";
    const QColor frame = over(HUD::at(HUD::borderStrong(), 0.8), HUD::sunken());
    EXPECT_COLOR(at(a, 3, 3), HUD::sunken());
    EXPECT_COLOR(at(a, 0, 10), frame);
    // The ledge runs along the bottom, 2 in from either side.
    EXPECT_COLOR(at(a, 11, 19), over(HUD::at(HUD::borderStrong(), 0.9), frame));
    EXPECT_COLOR(at(a, 11, 18), over(HUD::at(HUD::borderStrong(), 0.9), HUD::sunken(), 0.5));

    HUDKbd wide(QStringLiteral("Space"));
    EXPECT_EQ(render(wide).width(),
              int(std::ceil(HUDDraw::textSize(QStringLiteral("Space"), HUD::mono(11, QFont::Medium)).width() + 12)));
}

TEST_F(Components, SectionHeadersEndInAHairline)
{
    SectionHeader header(QStringLiteral("02"), QStringLiteral("Recent captures"));
    const QImage image = render(header, QSize(400, 20));
    EXPECT_COLOR(at(image, 390, 10), HUD::borderSubtle());
    EXPECT_COLOR(at(image, 390, 7), ground());
    // Read by its title alone; the index is decoration.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&header)->text(QAccessible::Name),
              QStringLiteral("Recent captures"));
    // The index is drawn in cyan at 0.75: some of its ink reaches that colour.
    bool cyanInk = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 14; ++x)
            cyanInk |= near(at(image, x, y), over(HUD::at(HUD::cyan(), 0.75), ground()), 12);
    EXPECT_TRUE(cyanInk);
}

// Corner brackets

std::vector<QPointF> points(const QPainterPath &path)
{
    std::vector<QPointF> list;
    for (int i = 0; i < path.elementCount(); ++i)
        list.push_back(path.elementAt(i));
    return list;
}

TEST(BracketCornersShape, ArmsAreCappedAtHalfTheShorterSide)
{
    const BracketCorners corners(8);
    EXPECT_DOUBLE_EQ(corners.armLength(QRectF(0, 0, 20, 10)), 5);
    const std::vector<QPointF> expected{{0, 5},  {0, 0},   {5, 0},   {15, 0}, {20, 0}, {20, 5},
                                        {20, 5}, {20, 10}, {15, 10}, {5, 10}, {0, 10}, {0, 5}};
    EXPECT_EQ(points(corners.path(QRectF(0, 0, 20, 10))), expected);
    EXPECT_DOUBLE_EQ(BracketCorners(3).armLength(QRectF(0, 0, 20, 10)), 3);
}

TEST(BracketCornersShape, ANegativeRectangleIsDrawnFromItsStandardizedForm)
{
    const BracketCorners corners(8);
    const QRectF negative(20, 10, -20, -10);
    EXPECT_DOUBLE_EQ(corners.armLength(negative), 5);
    EXPECT_EQ(points(corners.path(negative)), points(corners.path(QRectF(0, 0, 20, 10))));
}

TEST(BracketCornersShape, ALengthThatIsNotANumberOrNegativeGivesNoArms)
{
    for (qreal length : {std::numeric_limits<qreal>::quiet_NaN(), -4.0}) {
        const BracketCorners corners(length);
        EXPECT_DOUBLE_EQ(corners.armLength(QRectF(0, 0, 20, 10)), 0);
        for (const QPointF &p : points(corners.path(QRectF(0, 0, 20, 10))))
            EXPECT_TRUE(std::isfinite(p.x()));
    }
}

// Dot grids

TEST(DotGridPath, DotsSitAtHalfASpacingAndStopBeforeTheEdge)
{
    const QPainterPath dots = DotGrid::path(QSizeF(40, 20), 16);
    EXPECT_EQ(dots.boundingRect(), QRectF(8, 8, 17, 1));
    EXPECT_EQ(dots.elementCount(), 2 * 5);
    EXPECT_EQ(QPointF(dots.elementAt(0)), QPointF(8, 8));
    EXPECT_EQ(QPointF(dots.elementAt(5)), QPointF(24, 8));
}

TEST(DotGridPath, ASurfaceNoLargerThanHalfASpacingHasNoDots)
{
    EXPECT_TRUE(DotGrid::path(QSizeF(8, 100), 16).isEmpty());
    EXPECT_TRUE(DotGrid::path(QSizeF(100, 8), 16).isEmpty());
    EXPECT_FALSE(DotGrid::path(QSizeF(8.5, 8.5), 16).isEmpty());
}

TEST(DotGridPath, ASpacingThatIsNotAPositiveNumberDrawsNothingAtOnce)
{
    // The processor time this thread spends, whatever else the machine runs meanwhile: a grid of
    // 1e-300 spacing would take it for ages.
    const auto busyMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    const qint64 before = busyMs();
    for (qreal spacing : {0.0, -16.0, std::numeric_limits<qreal>::quiet_NaN(), std::numeric_limits<qreal>::infinity(),
                          -std::numeric_limits<qreal>::infinity(), 1e-300}) {
        SCOPED_TRACE(spacing);
        EXPECT_TRUE(DotGrid::path(QSizeF(1920, 1080), spacing).isEmpty());
    }
    EXPECT_LT(busyMs() - before, 1000);
}

TEST_F(Components, DotGridsPaintOnePixelDotsInTheirColour)
{
    DotGrid grid(16);
    const QImage image = render(grid, QSize(40, 40));
    const QColor dot = over(HUD::gridDot(), ground());
    EXPECT_COLOR(at(image, 8, 8), dot);
    EXPECT_COLOR(at(image, 24, 24), dot);
    EXPECT_COLOR(at(image, 9, 8), ground());
    EXPECT_COLOR(at(image, 16, 16), ground());

    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&grid)->state().invisible);
    DotGrid broken(0);
    EXPECT_EQ(render(broken, QSize(40, 40)).pixel(8, 8), QColor(ground()).rgb());
}

TEST_F(Components, DotGridsPaintTheirPathWherePartsOfThemRepaint)
{
    // Whole grids and repainted parts of them (a region that starts between dots), at one and two
    // device pixels a point: the same pixels as the dots' path.
    for (const qreal ratio : {1.0, 2.0}) {
        for (const QRect part : {QRect(0, 0, 100, 70), QRect(13, 22, 41, 37)}) {
            SCOPED_TRACE(ratio);
            DotGrid grid(18, HUD::at(HUD::gridDot(), 0.6));
            grid.resize(100, 70);
            QImage tiled(QSize(100, 70) * ratio, QImage::Format_ARGB32_Premultiplied);
            tiled.setDevicePixelRatio(ratio);
            tiled.fill(ground());
            grid.render(&tiled, part.topLeft(), QRegion(part), QWidget::DrawChildren);

            QImage expected(tiled.size(), QImage::Format_ARGB32_Premultiplied);
            expected.setDevicePixelRatio(ratio);
            expected.fill(ground());
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipRect(part);
            painter.fillPath(DotGrid::path(QSizeF(100, 70), 18), grid.color());
            painter.end();
            EXPECT_EQ(tiled, expected);
        }
    }
}

// Panels

TEST_F(Components, PanelsFrameTheirContentWithBracketsJustOutside)
{
    auto *content = new QWidget;
    content->setFixedSize(100, 60);
    HUDPanel panel(content);
    const QImage image = render(panel);
    ASSERT_EQ(image.size(), QSize(104, 64));
    const QColor plate = over(HUD::at(HUD::raised(), 0.92), ground());
    const QColor bracket = HUD::at(HUD::cyan(), 0.65);
    EXPECT_COLOR(at(image, 50, 30), plate);
    EXPECT_COLOR(at(image, 50, 2), HUD::borderSubtle());
    // Brackets 1.5 wide on a rectangle 0.75 outside the content: pixel 1 is covered.
    EXPECT_COLOR(at(image, 1, 1), over(bracket, ground()));
    EXPECT_COLOR(at(image, 1, 8), over(bracket, ground()));
    EXPECT_COLOR(at(image, 1, 30), ground()) << "no bracket along the middle of a side";
    EXPECT_COLOR(at(image, 102, 62), over(bracket, ground()));

    HUDPanel warm(new QWidget, HUD::warm());
    const QImage w = render(warm, QSize(104, 64));
    EXPECT_COLOR(at(w, 1, 1), HUD::warm());
}

TEST_F(Components, PanelBordersAndBracketsLieOverContentThatPaintsItsOwnGround)
{
    auto *content = new QWidget;
    content->setFixedSize(100, 60);
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, HUD::sunken());
    content->setPalette(palette);
    HUDPanel panel(content);
    const QImage image = render(panel);
    EXPECT_COLOR(at(image, 50, 30), HUD::sunken());
    EXPECT_COLOR(at(image, 50, 2), HUD::borderSubtle());
    EXPECT_COLOR(at(image, 2, 30), HUD::borderSubtle());
    EXPECT_COLOR(at(image, 1, 1), over(HUD::at(HUD::cyan(), 0.65), ground()));
    // The frame lets the pointer through to the content.
    EXPECT_EQ(panel.childAt(50, 2), content);
}

// Buttons

struct ButtonLook {
    QColor background;
    QColor border;
};

ButtonLook expectedLook(HUDButtonStyle::Kind kind, bool hovered)
{
    const HUDButtonStyle::Look look = HUDButtonStyle(kind, false).look(hovered);
    const QColor background = over(look.background, ground());
    return {background, over(look.border, background)};
}

const HUDButtonStyle::Kind kinds[] = {HUDButtonStyle::Kind::primary, HUDButtonStyle::Kind::standard,
                                      HUDButtonStyle::Kind::ghost};

TEST_F(Components, ButtonsTakeTheHeightAndPaddingOfTheirSize)
{
    for (bool compact : {false, true}) {
        HUDButtonBody button(QStringLiteral("Upload"), HUDButtonStyle(HUDButtonStyle::Kind::primary, compact));
        button.resize(button.sizeHint());
        const QFont font = HUD::tracked(HUD::mono(compact ? 10.5 : 11.5, QFont::DemiBold), compact ? 1.0 : 1.2);
        const qreal text = HUDDraw::textSize(QStringLiteral("UPLOAD"), font).width();
        EXPECT_EQ(button.frameRect().height(), compact ? 26 : 32);
        EXPECT_EQ(button.sizeHint(),
                  QSize(int(std::ceil(text + 2 * (compact ? 9 : 14))) + 10, (compact ? 26 : 32) + 10));
    }
}

TEST_F(Components, ButtonsShowTheirKindAtRestAndHovered)
{
    for (HUDButtonStyle::Kind kind : kinds) {
        for (bool hovered : {false, true}) {
            SCOPED_TRACE(int(kind) * 10 + hovered);
            HUDButtonBody button(QStringLiteral("Save"), HUDButtonStyle(kind, false));
            button.resize(button.sizeHint());
            hover(button, hovered);
            EXPECT_EQ(button.isHovered(), hovered);
            const QImage image = render(button);
            const ButtonLook look = expectedLook(kind, hovered);
            // Frame starts at 5; the plate is probed in the padding, the border on the left edge.
            EXPECT_COLOR(at(image, 5 + 6, 5 + 4), look.background);
            EXPECT_COLOR(at(image, 5, 5 + 16), look.border);
            // The hover brackets sit 3.5 outside the frame, 1.5 wide: pixel 1 is covered.
            const QColor corner = at(image, 1, 1);
            if (hovered)
                EXPECT_COLOR(corner, over(HUDButtonStyle(kind, false).bracketColor(), ground()));
            else
                EXPECT_COLOR(corner, ground());
            // Only a hovered primary button glows.
            const QColor beside = at(image, 4, 5 + 16);
            if (hovered && kind == HUDButtonStyle::Kind::primary)
                EXPECT_GT(beside.blue(), ground().blue() + 10);
            else
                EXPECT_COLOR(beside, ground());
        }
    }
}

TEST_F(Components, DisabledButtonsIgnoreThePointerAndFade)
{
    for (HUDButtonStyle::Kind kind : kinds) {
        SCOPED_TRACE(int(kind));
        HUDButtonBody resting(QStringLiteral("Save"), HUDButtonStyle(kind, true));
        HUDButtonBody hovered(QStringLiteral("Save"), HUDButtonStyle(kind, true));
        resting.setEnabled(false);
        hovered.setEnabled(false);
        hovered.resize(hovered.sizeHint());
        hover(hovered, true);
        EXPECT_FALSE(hovered.isHovered());
        const QImage a = render(resting), b = render(hovered);
        EXPECT_EQ(a, b);
        const HUDButtonStyle::Look look = HUDButtonStyle(kind, true).look(false);
        EXPECT_COLOR(at(a, 5 + 5, 5 + 4), over(look.background, ground(), 0.42));
        EXPECT_COLOR(at(a, 1, 1), ground());
    }
}

TEST_F(Components, ButtonsLoseTheirHoverWhenTheyAreDisabledUnderThePointer)
{
    HUDButtonBody button(QStringLiteral("Save"), HUDButtonStyle(HUDButtonStyle::Kind::standard, false));
    button.resize(button.sizeHint());
    hover(button, true);
    const QImage hovered = render(button);
    button.setEnabled(false);
    EXPECT_COLOR(at(render(button), 1, 1), ground());
    button.setEnabled(true);
    EXPECT_EQ(render(button), hovered) << "the pointer is still inside";
}

TEST_F(Components, PressingShrinksTheButtonOnlyWhenMotionIsOn)
{
    HUDButtonBody button(QStringLiteral("Copy"), HUDButtonStyle(HUDButtonStyle::Kind::standard, false));
    const QImage rest = render(button);
    button.setDown(true);
    EXPECT_EQ(render(button), rest) << "reduced motion: no scale";

    Motion::setOverride(false);
    HUDButtonBody moving(QStringLiteral("Copy to clipboard"), HUDButtonStyle(HUDButtonStyle::Kind::standard, false));
    const QImage movingRest = render(moving);
    moving.setDown(true);
    render(moving); // starts the spring
    QTest::qWait(700);
    const QImage pressed = render(moving);
    const int midY = pressed.height() / 2;
    const qreal inset = (1 - 0.97) * moving.frameRect().width() / 2;
    // The left border moved in by 3 % of half the width.
    int firstInk = 0;
    while (firstInk < pressed.width() && near(at(pressed, firstInk, midY), ground(), 2))
        ++firstInk;
    EXPECT_EQ(firstInk, int(5 + inset));
    moving.setDown(false);
    render(moving);
    QTest::qWait(700);
    EXPECT_EQ(render(moving), movingRest);
}

TEST_F(Components, HoverBeginsAtTheButtonsOwnEdgeNotAtTheBracketRoom)
{
    HUDButtonBody button(QStringLiteral("Open"), HUDButtonStyle(HUDButtonStyle::Kind::standard, true));
    HUDIconButton icon(QStringLiteral("link"), QStringLiteral("Link"));
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(&button), static_cast<QAbstractButton *>(&icon)}) {
        b->resize(b->sizeHint());
        QEnterEvent enter(QPointF(1, 1), QPointF(), QPointF());
        QApplication::sendEvent(b, &enter);
        const auto hovered = [&] { return b == &button ? button.isHovered() : icon.isHovered(); };
        EXPECT_FALSE(hovered());
        QMouseEvent move(QEvent::MouseMove, QPointF(b->rect().center()), QPointF(), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(b, &move);
        EXPECT_TRUE(hovered());
        QMouseEvent out(QEvent::MouseMove, QPointF(2, 2), QPointF(), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(b, &out);
        EXPECT_FALSE(hovered());
    }
}

TEST_F(Components, ButtonsClickOnlyInsideTheirFrame)
{
    HUDButtonBody button(QStringLiteral("Open"), HUDButtonStyle(HUDButtonStyle::Kind::ghost, true));
    button.resize(button.sizeHint());
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicked.count(), 1);
}

// Icon buttons

TEST_F(Components, IconButtonsShowOnThenHoveredThenRest)
{
    const struct {
        bool on;
        bool hovered;
        QColor background;
        bool brackets;
    } cases[] = {
        {false, false, ground(), false},
        {false, true, HUD::raised(), false},
        {true, false, over(HUD::at(HUD::warm(), 0.14), ground()), true},
        {true, true, over(HUD::at(HUD::warm(), 0.14), ground()), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.on * 10 + c.hovered);
        HUDIconButton button(QStringLiteral("trash"), QStringLiteral("Discard this recording"), c.on, HUD::warm());
        button.resize(button.sizeHint());
        hover(button, c.hovered);
        const QImage image = render(button);
        ASSERT_EQ(image.size(), QSize(40, 38));
        EXPECT_COLOR(at(image, 4 + 3, 4 + 3), c.background);
        const QColor corner = at(image, 1, 1);
        if (c.brackets)
            EXPECT_COLOR(corner, HUD::warm());
        else
            EXPECT_COLOR(corner, ground());
    }
    HUDIconButton plain(QStringLiteral("xmark"), QStringLiteral("Close"));
    EXPECT_EQ(plain.toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(plain.accessibleName(), QStringLiteral("Close"));
    EXPECT_EQ(plain.tint(), HUD::cyan());
}

TEST_F(Components, IconButtonsDrawTheirSymbolInTheStateColour)
{
    HUDIconButton rest(QStringLiteral("xmark"), QStringLiteral("Close"));
    const QImage image = render(rest);
    // The cross passes through the centre of the frame.
    EXPECT_COLOR(at(image, 20, 19), HUD::textSecondary());
    HUDIconButton on(QStringLiteral("xmark"), QStringLiteral("Close"), true);
    EXPECT_COLOR(at(render(on), 20, 19), HUD::cyan());
}

TEST_F(Components, DisabledIconButtonsFadeAndIgnoreThePointer)
{
    HUDIconButton button(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo (Ctrl+Z)"), true);
    button.setEnabled(false);
    button.resize(button.sizeHint());
    hover(button, true);
    EXPECT_FALSE(button.isHovered());
    const QImage image = render(button);
    EXPECT_COLOR(at(image, 7, 7), over(HUD::at(HUD::cyan(), 0.14), ground(), 0.35));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(Components, IconButtonsRunTheirAction)
{
    int runs = 0;
    HUDIconButton button(QStringLiteral("folder"), QStringLiteral("Show in Files"), false, QColor(), [&] { ++runs; });
    button.resize(button.sizeHint());
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(runs, 1);
}

TEST_F(Components, IconButtonsAnimateTheOnStateButNotTheHover)
{
    Motion::setOverride(false);
    HUDIconButton button(QStringLiteral("crop"), QStringLiteral("Crop (C)"));
    button.resize(button.sizeHint());
    hover(button, true);
    EXPECT_COLOR(at(render(button), 7, 7), HUD::raised()) << "hover shows at once";
    button.setOn(true);
    const QColor on = over(HUD::at(HUD::cyan(), 0.14), ground());
    EXPECT_FALSE(near(at(render(button), 7, 7), on, 1)) << "the on state moves along the spring";
    QTest::qWait(600);
    EXPECT_COLOR(at(render(button), 7, 7), on);
}

TEST(HUDSymbolsSet, EverySymbolTheWindowsNameIsDrawnHere)
{
    for (const char *name : {"cursorarrow",
                             "arrow.up.right",
                             "rectangle",
                             "textformat",
                             "pencil.tip",
                             "highlighter",
                             "square.grid.3x3.fill",
                             "crop",
                             "arrow.uturn.backward",
                             "arrow.uturn.forward",
                             "arrow.down.to.line",
                             "doc.on.doc",
                             "trash",
                             "xmark",
                             "folder",
                             "link",
                             "person",
                             "exclamationmark.triangle",
                             "exclamationmark.triangle.fill",
                             "arrow.up.circle",
                             "arrow.up.circle.dotted",
                             "arrow.clockwise",
                             "record.circle.fill"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(HUDSymbols::has(QString::fromLatin1(name)));
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        HUDSymbols::paint(painter, QString::fromLatin1(name), QPointF(10, 10), 13.5, Qt::white);
        painter.end();
        int ink = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                ink += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(ink, 12);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "drawn inside its box";
    }
}

// The pixel of `area` that differs most from `plate`: where a glyph covers a pixel fully, its colour.
QColor ink(const QImage &image, const QRect &area, const QColor &plate)
{
    QColor farthest = plate;
    int best = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = at(image, x, y);
            const int d = std::abs(c.red() - plate.red()) + std::abs(c.green() - plate.green()) +
                          std::abs(c.blue() - plate.blue());
            if (d > best) {
                best = d;
                farthest = c;
            }
        }
    return farthest;
}

TEST_F(Components, TextsAndSymbolsAreInkedInTheirStatesColour)
{
    using Kind = HUDButtonStyle::Kind;
    const auto inside = [](const QRectF &frame) { return frame.toAlignedRect().adjusted(3, 3, -3, -3); };
    const struct Case {
        const char *what;
        std::function<QWidget *()> make;
        bool hovered;
        QColor plate;
        QColor ink;
    } cases[] = {
        {"primary", [] { return new HUDButtonBody(QStringLiteral("Save"), HUDButtonStyle(Kind::primary, false)); },
         false, HUD::cyan(), HUD::void_()},
        {"primary hovered",
         [] { return new HUDButtonBody(QStringLiteral("Save"), HUDButtonStyle(Kind::primary, false)); }, true,
         HUD::cyanText(), HUD::void_()},
        {"standard", [] { return new HUDButtonBody(QStringLiteral("Save"), HUDButtonStyle(Kind::standard, true)); },
         false, HUD::raised(), HUD::text()},
        {"standard hovered",
         [] { return new HUDButtonBody(QStringLiteral("Save"), HUDButtonStyle(Kind::standard, true)); }, true,
         HUD::cyanSurface(), HUD::cyanText()},
        {"ghost", [] { return new HUDButtonBody(QStringLiteral("Save"), HUDButtonStyle(Kind::ghost, false)); }, false,
         ground(), HUD::text()},
        {"ghost hovered", [] { return new HUDButtonBody(QStringLiteral("Save"), HUDButtonStyle(Kind::ghost, false)); },
         true, over(HUD::at(HUD::cyanSurface(), 0.6), ground()), HUD::cyanText()},
        {"icon hovered", [] { return new HUDIconButton(QStringLiteral("xmark"), QStringLiteral("Close")); }, true,
         HUD::raised(), HUD::cyanText()},
        {"icon on and hovered",
         [] { return new HUDIconButton(QStringLiteral("xmark"), QStringLiteral("Close"), true, HUD::warm()); }, true,
         over(HUD::at(HUD::warm(), 0.14), ground()), HUD::warm()},
        {"key cap", [] { return new HUDKbd(QStringLiteral("A")); }, false, HUD::sunken(), HUD::text()},
        {"chip", [] { return new HUDChip(QStringLiteral("live")); }, false, over(HUD::at(HUD::cyan(), 0.1), ground()),
         HUD::cyan()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QWidget> widget(c.make());
        widget->resize(widget->sizeHint());
        if (c.hovered) hover(*widget, true);
        const QImage image = render(*widget);
        QRectF frame = widget->rect();
        if (auto *button = qobject_cast<HUDButtonBody *>(widget.get())) frame = button->frameRect();
        if (auto *icon = qobject_cast<HUDIconButton *>(widget.get())) frame = icon->frameRect();
        const QRect area =
            qobject_cast<HUDChip *>(widget.get()) ? frame.toAlignedRect().adjusted(2, 2, -2, -2) : inside(frame);
        EXPECT_COLOR(ink(image, area, c.plate), c.ink);
    }

    const QVariantList options{QStringLiteral("link"), QStringLiteral("image")};
    HUDSegmented picker(options, QStringLiteral("image"), {});
    const QImage image = render(picker);
    EXPECT_COLOR(ink(image, picker.segmentRect(0).toAlignedRect().adjusted(3, 3, -3, -3),
                     over(HUD::at(HUD::sunken(), 0.6), ground())),
                 HUD::textSecondary());
    EXPECT_COLOR(ink(image, picker.segmentRect(1).toAlignedRect().adjusted(3, 3, -3, -3), HUD::cyanSurface()),
                 HUD::cyanText());
}

// Toggles

TEST_F(Components, TogglesDrawTheirSwitchOnAndOff)
{
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        HUDToggleBody toggle(QStringLiteral("Save every capture"), on);
        const QImage image = render(toggle, QSize(300, 30));
        const QRectF track = toggle.switchRect();
        EXPECT_EQ(track.size(), QSizeF(34, 18));
        EXPECT_LE(track.right(), 300 - HUDToggleStyle::overhang);
        const int y = int(track.center().y());
        const int left = int(track.left()), right = int(track.right());
        const QColor trackFill = on ? HUD::cyanSurface() : HUD::sunken();
        const QColor knob = on ? HUD::cyan() : HUD::textTertiary();
        // Knob 3 in from its end; the other end shows the track.
        EXPECT_COLOR(at(image, on ? right - 9 : left + 9, y), knob);
        EXPECT_COLOR(at(image, on ? left + 8 : right - 8, y), trackFill);
        const QColor edge = on ? HUD::at(HUD::cyan(), 0.7) : HUD::at(HUD::borderStrong(), 0.7);
        EXPECT_COLOR(at(image, int(track.center().x()), int(track.top())), over(edge, trackFill));
        // Between the knob and the track's end: the knob's glow when on, the bare track when off.
        const QColor gap = at(image, on ? right - 2 : left + 1, y);
        if (on)
            EXPECT_GT(gap.blue(), trackFill.blue() + 15) << describe(gap);
        else
            EXPECT_COLOR(gap, trackFill);
    }
}

TEST_F(Components, TheSwitchKeepsItsDistanceFromTheLabelInANarrowRow)
{
    // Label, flexible space and switch are 12 apart, and the space itself is at least 12.
    auto *label = new QLabel(QStringLiteral("Play sounds"));
    label->setFixedWidth(100);
    HUDToggleBody toggle(label, false);
    render(toggle, toggle.minimumSizeHint());
    EXPECT_EQ(toggle.switchRect().left() - (label->geometry().right() + 1), 12 + 12 + 12);
    EXPECT_EQ(toggle.sizeHint().width(), 100 + 36 + 34 + HUDToggleStyle::overhang);
}

TEST_F(Components, ClickingAnywhereInTheRowFlipsTheToggle)
{
    HUDToggleBody toggle(QStringLiteral("Play sounds"), false);
    render(toggle, QSize(300, 30));
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(10, 15));
    EXPECT_TRUE(toggle.isChecked());
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.switchRect().center().toPoint());
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(toggled.count(), 2);
    EXPECT_EQ(toggle.accessibleDescription(), QStringLiteral("Off"));
}

TEST_F(Components, ToggleLabelsKeepTheirOwnTextColour)
{
    auto *label = new QLabel(QStringLiteral("Save every capture"));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, HUD::text());
    label->setPalette(palette);
    HUDToggleBody toggle(label, true);
    const QImage image = render(toggle, QSize(300, 30));
    // A button's colour roles would turn the label dark; its ink must reach the text colour.
    EXPECT_EQ(label->palette().color(label->foregroundRole()), HUD::text());
    QColor brightest = ground();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            if (at(image, x, y).lightness() > brightest.lightness()) brightest = at(image, x, y);
    EXPECT_COLOR(brightest, HUD::text());
}

// Segmented pickers

TEST_F(Components, SegmentsLightTheSelectionAndDivideTheRest)
{
    const QVariantList options{QStringLiteral("link"), QStringLiteral("markdown"), QStringLiteral("image")};
    HUDSegmented picker(options, QStringLiteral("markdown"), [](const QVariant &v) { return v.toString(); });
    const QImage image = render(picker);
    ASSERT_EQ(image.height(), 26);
    const QColor unselected = over(HUD::at(HUD::sunken(), 0.6), ground());
    for (int i = 0; i < 3; ++i) {
        const QRectF segment = picker.segmentRect(i);
        EXPECT_GE(segment.width(), 78);
        EXPECT_COLOR(at(image, int(segment.left()) + 4, 4), i == 1 ? HUD::cyanSurface() : unselected);
        if (i > 0) EXPECT_COLOR(at(image, int(segment.left()), 13), HUD::borderSubtle());
    }
    EXPECT_COLOR(at(image, 0, 13), over(HUD::border(), unselected));
    EXPECT_EQ(picker.selectedIndex(), 1);
}

TEST_F(Components, SegmentsAreAtLeast78WideAndOtherwiseAsWideAsTheirTitle)
{
    const QVariantList options{QStringLiteral("link"), QStringLiteral("markdown"),
                               QStringLiteral("a title that cannot fit")};
    HUDSegmented picker(options, QVariant(), {});
    const QFont font = HUD::tracked(HUD::mono(10.5, QFont::DemiBold), 1.0);
    EXPECT_EQ(picker.segmentRect(0).width(), 78);
    EXPECT_EQ(picker.segmentRect(1).width(), 78);
    const qreal longTitle = HUDDraw::textSize(QStringLiteral("A TITLE THAT CANNOT FIT"), font).width();
    EXPECT_EQ(picker.segmentRect(2).width(), std::ceil(longTitle));
    EXPECT_EQ(picker.sizeHint(), QSize(78 + 78 + int(std::ceil(longTitle)), 26));
}

TEST_F(Components, ASelectionOutsideTheOptionsLightsNoSegment)
{
    const QVariantList options{1, 2};
    HUDSegmented picker(options, 7, [](const QVariant &v) { return QString::number(v.toInt()); });
    const QImage image = render(picker);
    EXPECT_EQ(picker.selectedIndex(), -1);
    for (int i = 0; i < 2; ++i)
        EXPECT_COLOR(at(image, int(picker.segmentRect(i).left()) + 4, 4), over(HUD::at(HUD::sunken(), 0.6), ground()));
}

TEST_F(Components, ASingleSegmentHasNoDividerAndNoOptionsDrawNothing)
{
    HUDSegmented one(QVariantList{QStringLiteral("only")}, QStringLiteral("only"), {});
    const QImage image = render(one);
    EXPECT_EQ(image.width(), 78);
    for (int x = 2; x < 76; ++x)
        EXPECT_FALSE(near(at(image, x, 4), HUD::borderSubtle(), 2)) << x;
    HUDSegmented none(QVariantList{}, QVariant(), {});
    EXPECT_EQ(none.sizeHint().width(), 0);
    render(none, QSize(10, 26));
}

TEST_F(Components, PickingASegmentSetsTheBinding)
{
    const QVariantList options{QStringLiteral("link"), QStringLiteral("markdown"), QStringLiteral("image")};
    HUDSegmented picker(options, QStringLiteral("link"), {});
    render(picker);
    QSignalSpy changed(&picker, &HUDSegmented::selectionChanged);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(2).center().toPoint());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("image"));
    EXPECT_EQ(picker.selectedIndex(), 2);
    picker.setSelection(QStringLiteral("link"));
    EXPECT_EQ(picker.selectedIndex(), 0);
    EXPECT_EQ(changed.count(), 1) << "the model's writes are not echoed back";
}

TEST_F(Components, AssistiveTechnologyReadsEachSegmentAsAButtonAndOnlyTheSelectedOneAsSelected)
{
    const QVariantList options{QStringLiteral("link"), QStringLiteral("markdown"), QStringLiteral("image")};
    HUDSegmented picker(options, QStringLiteral("markdown"), [](const QVariant &v) { return v.toString(); });
    render(picker);
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(&picker);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface *segment = row->child(i);
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->role(), QAccessible::Button);
        EXPECT_EQ(segment->text(QAccessible::Name), options[i].toString());
        EXPECT_EQ(bool(segment->state().selected), i == 1);
        EXPECT_EQ(row->indexOfChild(segment), i);
    }
    QSignalSpy changed(&picker, &HUDSegmented::selectionChanged);
    row->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("image"));
    EXPECT_TRUE(row->child(2)->state().selected);
    EXPECT_FALSE(row->child(1)->state().selected);

    picker.setSelection(QStringLiteral("gif"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(row->child(i)->state().selected) << i;
}

enum class CopyFormat { link, markdown, image };

TEST_F(Components, SegmentsWorkOverEnumerations)
{
    const QVariantList options{QVariant::fromValue(CopyFormat::link), QVariant::fromValue(CopyFormat::markdown),
                               QVariant::fromValue(CopyFormat::image)};
    HUDSegmented picker(options, QVariant::fromValue(CopyFormat::image), [](const QVariant &v) {
        switch (v.value<CopyFormat>()) {
        case CopyFormat::link:
            return QStringLiteral("Link");
        case CopyFormat::markdown:
            return QStringLiteral("Markdown");
        case CopyFormat::image:
            break;
        }
        return QStringLiteral("Image");
    });
    EXPECT_EQ(picker.selectedIndex(), 2);
    render(picker);
    QSignalSpy changed(&picker, &HUDSegmented::selectionChanged);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(0).center().toPoint());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<CopyFormat>(), CopyFormat::link);
}

TEST_F(Components, BracketOverlaysStrokeTheirViewInsetByTheGivenAmount)
{
    BracketCornersView overlay(14, HUD::at(HUD::cyan(), 0.5), 1.5, 10);
    const QImage image = render(overlay, QSize(200, 100));
    // Corners at (10, 10); a 1.5 wide line centred there covers three quarters of pixels 9 and 10.
    const QColor stroke = over(HUD::at(HUD::cyan(), 0.5), ground(), 0.75);
    EXPECT_COLOR(at(image, 10, 15), stroke);
    EXPECT_COLOR(at(image, 15, 10), stroke);
    EXPECT_COLOR(at(image, 189, 85), stroke);
    EXPECT_COLOR(at(image, 10, 50), ground());
    EXPECT_COLOR(at(image, 5, 5), ground());
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(Components, SelectionChangesMoveAlongTheSpringUnlessMotionIsReduced)
{
    Motion::setOverride(false);
    const QVariantList options{1, 2};
    HUDSegmented picker(options, 1, {});
    render(picker);
    picker.setSelection(2);
    const QColor midway = at(render(picker), int(picker.segmentRect(1).left()) + 4, 4);
    EXPECT_FALSE(near(midway, HUD::cyanSurface(), 1)) << "not there at once";
    QTest::qWait(600);
    EXPECT_COLOR(at(render(picker), int(picker.segmentRect(1).left()) + 4, 4), HUD::cyanSurface());
}

} // namespace
