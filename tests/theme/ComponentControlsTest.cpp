// The HUD's controls: toggles, segmented pickers and bracket overlays.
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
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Toggles

TEST_F(Components, TogglesDrawTheirSwitchOnAndOff)
{
    // Both states go through the same checks, because on and off mirror each other: the knob
    // changes ends and the track and edge colours change with it.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        HUDToggleBody toggle(QStringLiteral("Save every capture"), on);
        const QImage image = render(toggle, QSize(300, 30));
        const QRectF track = toggle.switchRect();
        EXPECT_EQ(track.size(), QSizeF(34, 18));
        // The row is 300 wide and the switch must end at least HUDToggleStyle::overhang before its
        // right edge.
        EXPECT_LE(track.right(), 300 - HUDToggleStyle::overhang);
        const int y = int(track.center().y());
        const int left = int(track.left()), right = int(track.right());
        const QColor trackFill = on ? HUD::cyanSurface() : HUD::sunken();
        // The track is 18 high, so a knob 3 in from it all round is 12 wide with its centre 9 from
        // the track's end. That is where the samples right - 9 and left + 9 come from.
        const QColor knob = on ? HUD::cyan() : HUD::textTertiary();
        // Knob 3 in from its end; the other end shows the track.
        EXPECT_COLOR(at(image, on ? right - 9 : left + 9, y), knob);
        EXPECT_COLOR(at(image, on ? left + 8 : right - 8, y), trackFill);
        const QColor edge = on ? HUD::at(HUD::cyan(), 0.7) : HUD::at(HUD::borderStrong(), 0.7);
        // The edge is translucent and lies on the track, so the expected colour is blended over
        // trackFill and not over the window's ground.
        EXPECT_COLOR(at(image, int(track.center().x()), int(track.top())), over(edge, trackFill));
        // Between the knob and the track's end: the knob's glow when on, the bare track when off.
        const QColor gap = at(image, on ? right - 2 : left + 1, y);
        // The glow fades, so no exact colour is expected: the pixel only has to be more than 15
        // bluer than the plain track. The bare track of the off state can be matched exactly.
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
    // A fixed width takes the font out of the sums below.
    label->setFixedWidth(100);
    HUDToggleBody toggle(label, false);
    // At the minimum size the flexible space shrinks to its floor of 12, so the distance measured
    // next is the smallest one allowed.
    render(toggle, toggle.minimumSizeHint());
    // QRect::right() is the last column inside the rectangle, one less than the true edge. A label
    // on columns 0 to 99 gives 99 + 1 = 100, and the switch then has to start at 136.
    EXPECT_EQ(toggle.switchRect().left() - (label->geometry().right() + 1), 12 + 12 + 12);
    EXPECT_EQ(toggle.sizeHint().width(), 100 + 36 + 34 + HUDToggleStyle::overhang);
}

TEST_F(Components, ClickingAnywhereInTheRowFlipsTheToggle)
{
    HUDToggleBody toggle(QStringLiteral("Play sounds"), false);
    // The row needs its final size first, since the click points and switchRect() depend on it.
    render(toggle, QSize(300, 30));
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    // The point (10, 15) is far from the switch, at the label's end of the row; the second click
    // hits the switch itself. Both must flip the state, one toggled signal each, which ends in off
    // again.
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
    // Glyph edges are blended with the ground, so only the brightest pixel can show the full text
    // colour. The search starts from the ground and stops at x = 120 to stay at the label's end of
    // the row.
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
    // Unselected segments are filled with sunken at 0.6, so their colour depends on what lies
    // beneath.
    const QColor unselected = over(HUD::at(HUD::sunken(), 0.6), ground());
    for (int i = 0; i < 3; ++i) {
        const QRectF segment = picker.segmentRect(i);
        EXPECT_GE(segment.width(), 78);
        EXPECT_COLOR(at(image, int(segment.left()) + 4, 4), i == 1 ? HUD::cyanSurface() : unselected);
        // A divider takes the first column of its segment. The first segment has none, because the
        // picker's own frame runs there.
        if (i > 0) EXPECT_COLOR(at(image, int(segment.left()), 13), HUD::borderSubtle());
    }
    // The frame is blended over the unselected fill, since segment 0 is not the selected one.
    EXPECT_COLOR(at(image, 0, 13), over(HUD::border(), unselected));
    EXPECT_EQ(picker.selectedIndex(), 1);
}

TEST_F(Components, SegmentsAreAtLeast78WideAndOtherwiseAsWideAsTheirTitle)
{
    const QVariantList options{QStringLiteral("link"), QStringLiteral("markdown"),
                               QStringLiteral("a title that cannot fit")};
    // With no title function the option's own text serves as its title; the widths below are
    // measured on it in capitals.
    HUDSegmented picker(options, QVariant(), {});
    const QFont font = HUD::tracked(HUD::mono(10.5, QFont::DemiBold), 1.0);
    EXPECT_EQ(picker.segmentRect(0).width(), 78);
    EXPECT_EQ(picker.segmentRect(1).width(), 78);
    const qreal longTitle = HUDDraw::textSize(QStringLiteral("A TITLE THAT CANNOT FIT"), font).width();
    // A long title sets the width exactly, rounded up to a whole pixel with no padding added. The
    // size hint is then the plain sum of the three segments.
    EXPECT_EQ(picker.segmentRect(2).width(), std::ceil(longTitle));
    EXPECT_EQ(picker.sizeHint(), QSize(78 + 78 + int(std::ceil(longTitle)), 26));
}

TEST_F(Components, ASelectionOutsideTheOptionsLightsNoSegment)
{
    const QVariantList options{1, 2};
    // 7 is not among the options, which gives index -1 and leaves every segment in the unselected
    // fill.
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
    // Two columns at either end are left out, as the frame is drawn there.
    for (int x = 2; x < 76; ++x)
        EXPECT_FALSE(near(at(image, x, 4), HUD::borderSubtle(), 2)) << x;
    // An empty list has no width of its own, so the picker is painted at a forced 10 by 26 to show
    // that painting copes with zero segments.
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
    // This has to be an ASSERT, since the next line reads the first recorded signal.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("image"));
    EXPECT_EQ(picker.selectedIndex(), 2);
    // A write from code moves the selection without a signal. If it did emit one, a model that
    // writes back on every change could end up in a loop.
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
        // indexOfChild() must undo child(i), so that a client can find its place in the row from a
        // segment.
        EXPECT_EQ(row->indexOfChild(segment), i);
    }
    QSignalSpy changed(&picker, &HUDSegmented::selectionChanged);
    // The press action has to do what a click does: emit the new value once and move the selected
    // state from segment 1 to segment 2.
    row->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("image"));
    EXPECT_TRUE(row->child(2)->state().selected);
    EXPECT_FALSE(row->child(1)->state().selected);

    // A value outside the options clears the selected state everywhere, including on the segment
    // that was pressed.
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
            // The last case leaves the switch and returns below it, so every path yields a string
            // without a default label.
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
    // In a 200 by 100 view an inset of 10 gives the rectangle from (10, 10) to (190, 90). Arms of
    // 14 run from 10 to 24 along each side, so offset 15 is on an arm and y = 50 is between two.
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
    // The fixture turns reduced motion on for each test, so this one has to switch it off.
    // TearDown clears the override again.
    Motion::setOverride(false);
    const QVariantList options{1, 2};
    HUDSegmented picker(options, 1, {});
    render(picker);
    picker.setSelection(2);
    const QColor midway = at(render(picker), int(picker.segmentRect(1).left()) + 4, 4);
    EXPECT_FALSE(near(midway, HUD::cyanSurface(), 1)) << "not there at once";
    // qWait keeps the event loop running, which the animation needs to advance; a plain sleep
    // would leave it where it was.
    QTest::qWait(600);
    EXPECT_COLOR(at(render(picker), int(picker.segmentRect(1).left()) + 4, 4), HUD::cyanSurface());
}

} // namespace
