// The HUD's marks and frames: status dots, labels, chips, key caps, section headers, corner brackets,
// dot grids and panels.
#include "ComponentsFixture.h"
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
        // The dot is hidden from assistive technology.
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(&dot)->state().invisible);
        const QImage image = render(dot);
        ASSERT_EQ(image.size(), QSize(12, 12));
        EXPECT_COLOR(at(image, 6, 6), c.color);
        EXPECT_COLOR(at(image, 5, 5), c.color);
        // One pixel beyond the dot's edge: the glow, or nothing.
        const QColor halo = at(image, 1, 6);
        if (c.glows) {
            EXPECT_FALSE(near(halo, ground(), 6)) << describe(halo);
            // The halo must be brighter than the ground as well as different from it, which a dark
            // shadow would not be.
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
    // Equal images show that the capitals are made by the label, whatever case the caller passes.
    EXPECT_EQ(a, b);
    // The tracking is 0.14 of the font size, 10.5 * 0.14 = 1.47, and the width is measured on the
    // capitals, which are wider than the text as given.
    EXPECT_EQ(lower.sizeHint().width(),
              int(std::ceil(HUDDraw::textSize(QStringLiteral("RECENT CAPTURES"),
                                              HUD::tracked(HUD::mono(10.5, QFont::Medium), 10.5 * 0.14))
                                .width())));
    // The brightest ink is the label's colour.
    QColor brightest = ground();
    // Only the core of a stroke reaches the full colour, as its edges are blended with the ground,
    // so the brightest pixel stands for the label's colour.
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
    // The padding adds 12 to the text's width and 5 to its height in all. It is added before
    // rounding up; rounding the text first could give one pixel more.
    EXPECT_EQ(image.width(), int(std::ceil(text.width() + 12)));
    EXPECT_EQ(image.height(), int(std::ceil(text.height() + 5)));
    const int midY = image.height() / 2;
    const QColor plate = over(HUD::at(HUD::cyan(), 0.1), ground());
    EXPECT_COLOR(at(image, 3, midY), plate);
    // Two layers lie here: the tint at 0.1 over the ground, then the frame at 0.45 over that tint.
    EXPECT_COLOR(at(image, 0, midY), over(HUD::at(HUD::cyan(), 0.45), plate));
    // Clipped to the rounded corner: the corner pixel is mostly ground.
    EXPECT_LT(at(image, 0, 0).blue(), at(image, 0, midY).blue());

    HUDChip grey(QStringLiteral("area"), HUD::textTertiary());
    // midY still holds, since the chip has the same text and so the same height.
    EXPECT_COLOR(at(render(grey), 3, midY), over(HUD::at(HUD::textTertiary(), 0.1), ground()));
}

TEST_F(Components, KeyCapsKeepTheirCaseAndHaveALedge)
{
    HUDKbd lower(QStringLiteral("a")), upper(QStringLiteral("A"));
    const QImage a = render(lower), b = render(upper);
    // Unlike labels and chips, key caps must not change the letter's case.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), QSize(22, 20)) << "a one-letter cap has the minimum size";
    const QColor frame = over(HUD::at(HUD::borderStrong(), 0.8), HUD::sunken());
    EXPECT_COLOR(at(a, 3, 3), HUD::sunken());
    EXPECT_COLOR(at(a, 0, 10), frame);
    // The ledge runs along the bottom, 2 in from either side.
    EXPECT_COLOR(at(a, 11, 19), over(HUD::at(HUD::borderStrong(), 0.9), frame));
    // The ledge covers row 19 fully and half of row 18, so it is 1.5 high. Row 18 is above the
    // frame's bottom line, which is why the ledge is blended over the sunken fill there and over
    // the frame in row 19.
    EXPECT_COLOR(at(a, 11, 18), over(HUD::at(HUD::borderStrong(), 0.9), HUD::sunken(), 0.5));

    HUDKbd wide(QStringLiteral("Space"));
    // A longer text outgrows the minimum width of 22, and the cap is then the text plus 12,
    // rounded up.
    EXPECT_EQ(render(wide).width(),
              int(std::ceil(HUDDraw::textSize(QStringLiteral("Space"), HUD::mono(11, QFont::Medium)).width() + 12)));
}

TEST_F(Components, SectionHeadersEndInAHairline)
{
    SectionHeader header(QStringLiteral("02"), QStringLiteral("Recent captures"));
    const QImage image = render(header, QSize(400, 20));
    EXPECT_COLOR(at(image, 390, 10), HUD::borderSubtle());
    // Three rows above the line there is only ground, so the line is thin and not a filled band.
    EXPECT_COLOR(at(image, 390, 7), ground());
    // Read by its title alone; the index is decoration.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&header)->text(QAccessible::Name),
              QStringLiteral("Recent captures"));
    // The index is drawn in cyan at 0.75: some of its ink reaches that colour.
    bool cyanInk = false;
    // The index is looked for in the first 14 columns. A tolerance of 12 allows for strokes too
    // thin to fill a pixel.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 14; ++x)
            cyanInk |= near(at(image, x, y), over(HUD::at(HUD::cyan(), 0.75), ground()), 12);
    EXPECT_TRUE(cyanInk);
}

// Corner brackets

std::vector<QPointF> points(const QPainterPath &path)
{
    // Keeps each element's position and drops its kind, so a move and a line to the same point
    // compare equal.
    std::vector<QPointF> list;
    for (int i = 0; i < path.elementCount(); ++i)
        list.push_back(path.elementAt(i));
    return list;
}

TEST(BracketCornersShape, ArmsAreCappedAtHalfTheShorterSide)
{
    const BracketCorners corners(8);
    // An arm of 8 does not fit: half of the shorter side, 10 / 2 = 5, is the limit.
    EXPECT_DOUBLE_EQ(corners.armLength(QRectF(0, 0, 20, 10)), 5);
    // Each corner is three points: the end of one arm, the corner, the end of the other. The
    // corners go clockwise from the top left. At this height the arms on the left and right sides
    // are 5 + 5 = 10 long together, so they meet at (20, 5) and (0, 5).
    const std::vector<QPointF> expected{{0, 5},  {0, 0},   {5, 0},   {15, 0}, {20, 0}, {20, 5},
                                        {20, 5}, {20, 10}, {15, 10}, {5, 10}, {0, 10}, {0, 5}};
    EXPECT_EQ(points(corners.path(QRectF(0, 0, 20, 10))), expected);
    EXPECT_DOUBLE_EQ(BracketCorners(3).armLength(QRectF(0, 0, 20, 10)), 3);
}

TEST(BracketCornersShape, ANegativeRectangleIsDrawnFromItsStandardizedForm)
{
    const BracketCorners corners(8);
    // The rectangle starts at (20, 10) and extends back to (0, 0), so it covers the same area as
    // the positive one. Taking half of its sides unchanged would give a negative arm.
    const QRectF negative(20, 10, -20, -10);
    EXPECT_DOUBLE_EQ(corners.armLength(negative), 5);
    EXPECT_EQ(points(corners.path(negative)), points(corners.path(QRectF(0, 0, 20, 10))));
}

TEST(BracketCornersShape, ALengthThatIsNotANumberOrNegativeGivesNoArms)
{
    // NaN compares false with everything, so it can slip through an ordinary minimum or maximum;
    // it needs handling apart from negative lengths.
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
    // Dots start at 8 and repeat every 16. Across 40 that gives 8 and 24, as 40 is already the
    // edge; down 20 it gives only 8. Each dot is 1 wide, so the bounds run from 8 to 25, which is
    // 17.
    EXPECT_EQ(dots.boundingRect(), QRectF(8, 8, 17, 1));
    // A rectangle adds five path elements, one move and four lines, so the second dot begins at
    // element 5.
    EXPECT_EQ(dots.elementCount(), 2 * 5);
    EXPECT_EQ(QPointF(dots.elementAt(0)), QPointF(8, 8));
    EXPECT_EQ(QPointF(dots.elementAt(5)), QPointF(24, 8));
}

TEST(DotGridPath, ASurfaceNoLargerThanHalfASpacingHasNoDots)
{
    // The first dot would sit at 8, exactly on the edge, and so is left out. At 8.5 it fits,
    // although part of it lies beyond the surface.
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
    // A test for zero or less catches neither NaN nor positive infinity, and 1e-300 is an ordinary
    // positive number that would ask for about 1.9e303 dots across.
    for (qreal spacing : {0.0, -16.0, std::numeric_limits<qreal>::quiet_NaN(), std::numeric_limits<qreal>::infinity(),
                          -std::numeric_limits<qreal>::infinity(), 1e-300}) {
        SCOPED_TRACE(spacing);
        EXPECT_TRUE(DotGrid::path(QSizeF(1920, 1080), spacing).isEmpty());
    }
    // One second is the limit for all six calls together.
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
    // pixel() returns a packed QRgb, so the ground is converted to the same form before comparing.
    EXPECT_EQ(render(broken, QSize(40, 40)).pixel(8, 8), QColor(ground()).rgb());
}

TEST_F(Components, DotGridsPaintTheirPathWherePartsOfThemRepaint)
{
    // Whole grids and repainted parts of them (a region that starts between dots), at one and two
    // device pixels a point: the same pixels as the dots' path.
    for (const qreal ratio : {1.0, 2.0}) {
        // Dots lie at 9, 27, 45 and so on. The second part starts at (13, 22), between dots in
        // both directions, so a pattern laid from the part's corner instead of the grid's would
        // come out shifted.
        for (const QRect part : {QRect(0, 0, 100, 70), QRect(13, 22, 41, 37)}) {
            SCOPED_TRACE(ratio);
            DotGrid grid(18, HUD::at(HUD::gridDot(), 0.6));
            grid.resize(100, 70);
            QImage tiled(QSize(100, 70) * ratio, QImage::Format_ARGB32_Premultiplied);
            tiled.setDevicePixelRatio(ratio);
            tiled.fill(ground());
            // render() puts the region's top left corner at the given offset, so passing
            // part.topLeft() leaves each pixel where it is in the whole grid. DrawChildren alone
            // leaves out the window background, which would cover the ground filled in above.
            grid.render(&tiled, part.topLeft(), QRegion(part), QWidget::DrawChildren);

            QImage expected(tiled.size(), QImage::Format_ARGB32_Premultiplied);
            expected.setDevicePixelRatio(ratio);
            expected.fill(ground());
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            // The clip matches the rendered part, so outside it both images keep the plain ground
            // and can be compared whole.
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
    // The panel adds 2 on each side, so the content covers x from 2 to 102 and y from 2 to 62.
    ASSERT_EQ(image.size(), QSize(104, 64));
    const QColor plate = over(HUD::at(HUD::raised(), 0.92), ground());
    const QColor bracket = HUD::at(HUD::cyan(), 0.65);
    EXPECT_COLOR(at(image, 50, 30), plate);
    // Row 2 is the content's first row: the border lies on the content's edge and not in the
    // margin.
    EXPECT_COLOR(at(image, 50, 2), HUD::borderSubtle());
    // Brackets 1.5 wide on a rectangle 0.75 outside the content: pixel 1 is covered.
    EXPECT_COLOR(at(image, 1, 1), over(bracket, ground()));
    EXPECT_COLOR(at(image, 1, 8), over(bracket, ground()));
    EXPECT_COLOR(at(image, 1, 30), ground()) << "no bracket along the middle of a side";
    // The far corner mirrors the near one. The line's centre is at 102.75 and it covers 102 to
    // 103.5, so pixel 102 is covered fully.
    EXPECT_COLOR(at(image, 102, 62), over(bracket, ground()));

    HUDPanel warm(new QWidget, HUD::warm());
    const QImage w = render(warm, QSize(104, 64));
    // A colour given by the caller is used as it is, so no blend with the ground is expected here.
    EXPECT_COLOR(at(w, 1, 1), HUD::warm());
}

TEST_F(Components, PanelBordersAndBracketsLieOverContentThatPaintsItsOwnGround)
{
    auto *content = new QWidget;
    content->setFixedSize(100, 60);
    // The content now paints over the panel's plate. The border and brackets show only if they are
    // drawn after it.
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

} // namespace
