// The HUD's buttons: text buttons, icon buttons and the symbols they draw.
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

// Buttons

struct ButtonLook {
    // Opaque colours as they end up on the screen, after blending.
    QColor background;
    QColor border;
};

// Blends in the order of painting: the translucent plate over the ground, then the border over
// that result, because the border lies on the plate. The style is asked for its own colours, so
// this checks that the button paints what its style says, not which colours the style picks.
ButtonLook expectedLook(HUDButtonStyle::Kind kind, bool hovered)
{
    const HUDButtonStyle::Look look = HUDButtonStyle(kind, false).look(hovered);
    const QColor background = over(look.background, ground());
    return {background, over(look.border, background)};
}

const HUDButtonStyle::Kind kinds[] = {HUDButtonStyle::Kind::primary, HUDButtonStyle::Kind::standard,
                                      HUDButtonStyle::Kind::ghost};

// The hint is the text plus padding, rounded up, plus 10 for the 5 pixels around the frame where
// the hover brackets go. A text 50.3 wide gives 79 + 10 = 89 by 42 at full size, and 69 + 10 = 79
// by 36 when compact.
TEST_F(Components, ButtonsTakeTheHeightAndPaddingOfTheirSize)
{
    for (bool compact : {false, true}) {
        HUDButtonBody button(QStringLiteral("Upload"), HUDButtonStyle(HUDButtonStyle::Kind::primary, compact));
        button.resize(button.sizeHint());
        // Must match the button's own font and letter spacing, and the text below its capitals, or
        // the measured width differs from the hint.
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
            // The last digit tells whether the failing case was hovered, the digits before it
            // which kind it was.
            SCOPED_TRACE(int(kind) * 10 + hovered);
            HUDButtonBody button(QStringLiteral("Save"), HUDButtonStyle(kind, false));
            button.resize(button.sizeHint());
            hover(button, hovered);
            EXPECT_EQ(button.isHovered(), hovered);
            const QImage image = render(button);
            const ButtonLook look = expectedLook(kind, hovered);
            // Frame starts at 5; the plate is probed in the padding, the border on the left edge.
            EXPECT_COLOR(at(image, 5 + 6, 5 + 4), look.background);
            // 16 is half of the 32-pixel frame height, well away from the corners.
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

// Two equal disabled buttons, one of them sent the pointer, must render the same image. The plate
// is then compared with the resting look blended at 0.42 opacity, and the corner pixel must show
// no bracket.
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

// Disabling has to hide the hover, and enabling has to bring it back without a new enter event,
// since the pointer never left. Comparing whole images shows that nothing else of the look changed
// on the way.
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

// Runs the same press twice, first with motion reduced, where the image must not change, then with
// motion on, where the frame must shrink to 97 % and come back.
TEST_F(Components, PressingShrinksTheButtonOnlyWhenMotionIsOn)
{
    HUDButtonBody button(QStringLiteral("Copy"), HUDButtonStyle(HUDButtonStyle::Kind::standard, false));
    const QImage rest = render(button);
    button.setDown(true);
    EXPECT_EQ(render(button), rest) << "reduced motion: no scale";

    // False means motion is not reduced, so the button made below animates.
    Motion::setOverride(false);
    // The long label matters: each side moves in by 1.5 % of the frame's width, so a frame
    // narrower than 67 pixels would shift by less than one pixel, and the check below could not
    // tell it from rest.
    HUDButtonBody moving(QStringLiteral("Copy to clipboard"), HUDButtonStyle(HUDButtonStyle::Kind::standard, false));
    const QImage movingRest = render(moving);
    moving.setDown(true);
    render(moving); // starts the spring
    // Gives the spring time to settle; a frame taken on the way would show a scale between 1 and
    // 0.97.
    QTest::qWait(700);
    const QImage pressed = render(moving);
    const int midY = pressed.height() / 2;
    const qreal inset = (1 - 0.97) * moving.frameRect().width() / 2;
    // The left border moved in by 3 % of half the width.
    int firstInk = 0;
    // Walks in from the left at half height until a pixel is no longer the ground's colour, which
    // is the border's new place.
    while (firstInk < pressed.width() && near(at(pressed, firstInk, midY), ground(), 2))
        ++firstInk;
    // Truncated because a partly covered pixel already counts as ink. With a frame 160 wide the
    // inset is 2.4, the edge lies at 7.4, and pixel 7 is the first one touched.
    EXPECT_EQ(firstInk, int(5 + inset));
    moving.setDown(false);
    // As with the press, a render comes before the wait so that the button notices its new state
    // and starts back.
    render(moving);
    QTest::qWait(700);
    EXPECT_EQ(render(moving), movingRest);
}

// The widget is larger than its visible frame, so an enter event alone must not count as hover.
// The pointer enters in the bracket room, moves to the centre, then moves back out to the room. No
// leave event is sent, for the pointer is still inside the widget: the hover has to end on the
// move alone.
TEST_F(Components, HoverBeginsAtTheButtonsOwnEdgeNotAtTheBracketRoom)
{
    HUDButtonBody button(QStringLiteral("Open"), HUDButtonStyle(HUDButtonStyle::Kind::standard, true));
    HUDIconButton icon(QStringLiteral("link"), QStringLiteral("Link"));
    // Both are seen as their common base so that one loop can send the events; isHovered() belongs
    // to each class, which is why the lambda below picks the object by its address.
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

// The point (1, 1) belongs to the widget but lies in the bracket room outside the frame, so a
// click there must do nothing.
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
    // The on state wins over the hover: the last two rows expect the same plate and brackets.
    // Hovering alone raises the plate but, unlike on a text button, draws no brackets.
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
        // Three pixels inside the frame, which starts at 4: past the border and short of the
        // symbol.
        EXPECT_COLOR(at(image, 4 + 3, 4 + 3), c.background);
        const QColor corner = at(image, 1, 1);
        if (c.brackets)
            EXPECT_COLOR(corner, HUD::warm());
        else
            EXPECT_COLOR(corner, ground());
    }
    // Without a tint the button falls back to cyan, and its one help text serves as both tooltip
    // and accessible name.
    HUDIconButton plain(QStringLiteral("xmark"), QStringLiteral("Close"));
    EXPECT_EQ(plain.toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(plain.accessibleName(), QStringLiteral("Close"));
    EXPECT_EQ(plain.tint(), HUD::cyan());
}

// The widget is 40 by 38, so (20, 19) is its centre, where the two strokes meet and cover the
// pixel fully. That lets the colour be compared directly, without searching for ink.
TEST_F(Components, IconButtonsDrawTheirSymbolInTheStateColour)
{
    HUDIconButton rest(QStringLiteral("xmark"), QStringLiteral("Close"));
    const QImage image = render(rest);
    // The cross passes through the centre of the frame.
    EXPECT_COLOR(at(image, 20, 19), HUD::textSecondary());
    HUDIconButton on(QStringLiteral("xmark"), QStringLiteral("Close"), true);
    EXPECT_COLOR(at(render(on), 20, 19), HUD::cyan());
}

// Made in the on state, so the fade is seen on a tinted plate: the 0.14 tint over the ground is
// applied at 0.35 opacity. Neither the hover nor a click in the centre may have an effect.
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
    // The empty colour only fills the tint's place so that the action can follow it.
    HUDIconButton button(QStringLiteral("folder"), QStringLiteral("Show in Files"), false, QColor(), [&] { ++runs; });
    button.resize(button.sizeHint());
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(runs, 1);
}

// Hover is set first and must show in the very next render. Switching on then starts from that
// raised plate, so the first render after setOn() must still differ from the final colour, and the
// one after the wait must have reached it.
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

// Each name is checked twice: the set must know it, and painting it must leave real ink, so a name
// that is listed but draws nothing still fails.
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
        // Leaves room around the symbol: 13.5 centred in 20 gives a margin of 3.25 on each side,
        // so ink in the corner pixel means the drawing has left its box.
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        HUDSymbols::paint(painter, QString::fromLatin1(name), QPointF(10, 10), 13.5, Qt::white);
        // Painting has to end before the pixels are read.
        painter.end();
        // Counts pixels more than half opaque, so faint smoothing at the edges does not pass for a
        // drawn symbol.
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
    // Below any real distance, so the first pixel is taken even when it equals the plate. On a tie
    // the earlier pixel stays.
    int best = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = at(image, x, y);
            // The distance is the sum over the three channels: a plate of (10, 10, 10) and a pixel
            // of (200, 30, 10) are 190 + 20 + 0 = 210 apart.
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
    // Cuts three pixels off each side, so that the border cannot be mistaken for the text.
    const auto inside = [](const QRectF &frame) { return frame.toAlignedRect().adjusted(3, 3, -3, -3); };
    // The plate must be right as well as the ink. Distance is measured from it, so with a wrong
    // plate the background itself could be the farthest colour and be reported as the ink.
    const struct Case {
        const char *what;
        // A factory, so that each widget is made only when its turn comes and the loop owns it.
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
        // Key caps and chips are searched over their whole area. Buttons are narrowed to their
        // frame, because the brackets in the room around it are painted too and might differ more
        // from the plate than the text does. The casts give null for other types, so at most one
        // of them applies.
        QRectF frame = widget->rect();
        if (auto *button = qobject_cast<HUDButtonBody *>(widget.get())) frame = button->frameRect();
        if (auto *icon = qobject_cast<HUDIconButton *>(widget.get())) frame = icon->frameRect();
        const QRect area =
            qobject_cast<HUDChip *>(widget.get()) ? frame.toAlignedRect().adjusted(2, 2, -2, -2) : inside(frame);
        EXPECT_COLOR(ink(image, area, c.plate), c.ink);
    }

    // The picker holds two states in one image: "link" at index 0 is unselected and "image" at
    // index 1 is selected. Each segment is therefore searched on its own and against its own
    // plate.
    const QVariantList options{QStringLiteral("link"), QStringLiteral("image")};
    HUDSegmented picker(options, QStringLiteral("image"), {});
    const QImage image = render(picker);
    EXPECT_COLOR(ink(image, picker.segmentRect(0).toAlignedRect().adjusted(3, 3, -3, -3),
                     over(HUD::at(HUD::sunken(), 0.6), ground())),
                 HUD::textSecondary());
    EXPECT_COLOR(ink(image, picker.segmentRect(1).toAlignedRect().adjusted(3, 3, -3, -3), HUD::cyanSurface()),
                 HUD::cyanText());
}

} // namespace
