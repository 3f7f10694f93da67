/*
 * Checks the small theme widgets from two sides. Static functions for sizes, tints and caps are
 * compared with worked numbers, and the widgets themselves are rendered offscreen and sampled at
 * chosen pixels. Expected colours of translucent parts are built with `over` on the same ground
 * that `render` paints, so both sides blend alike. Tests that build widgets use the fixture, which
 * forces reduced motion before each one and clears that override afterwards, because it is set
 * through a static call and would otherwise reach later tests.
 */
#include "Render.h"

#include "theme/HUDKbd.h"
#include "theme/Motion.h"
#include "theme/Theme.h"
#include "windowbase/SmallViews.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <cmath>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

class SmallViews : public ::testing::Test {
protected:
    void SetUp() override { Motion::setOverride(true); }
    void TearDown() override { Motion::setOverride(std::nullopt); }
};

// The arguments keep "absent" apart from a value: a missing plan is not "free", and a missing
// lifetime is not false. Passing nullopt as the name gives an account without one, while leaving
// it out gives a name with two initials.
Account account(std::optional<QString> plan, std::optional<bool> lifetime = std::nullopt,
                std::optional<QString> name = QStringLiteral("Ada Lovelace"))
{
    Account a;
    a.sub = QStringLiteral("user-1");
    a.name = name;
    a.plan = plan;
    a.lifetime = lifetime;
    return a;
}

// Reticle

TEST(ReticleMarkSizes, ArmsLineDotAndGlowFollowTheSize)
{
    const struct {
        qreal size, arms, line, dot, glow;
    } cases[] = {{15, 4.8, 1.35, 3.6, 1.8},
                 {16, 5.12, 1.44, 3.84, 1.92},
                 {26, 8.32, 2.34, 6.24, 3.12},
                 {13, 4.16, 1.25, 3.12, 1.56},
                 {10, 3.2, 1.25, 2.4, 1.2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_NEAR(ReticleMark::armLength(c.size), c.arms, 1e-9);
        EXPECT_NEAR(ReticleMark::lineWidth(c.size), c.line, 1e-9);
        EXPECT_NEAR(ReticleMark::dotDiameter(c.size), c.dot, 1e-9);
        EXPECT_NEAR(ReticleMark::glowRadius(c.size), c.glow, 1e-9);
    }
}

TEST_F(SmallViews, TheReticleIsBracketsAroundAGlowingDot)
{
    ReticleMark mark(26);
    const QImage image = render(mark);
    // The widget is larger than the mark by this overhang on each side. Pixel (m, m) is thus the
    // mark's own top-left corner and (m + 13, m + 13) its middle.
    const int m = ReticleMark::overhang(26);
    ASSERT_EQ(image.size(), QSize(26 + 2 * m, 26 + 2 * m));
    EXPECT_COLOR(at(image, m + 13, m + 13), HUD::cyan());
    EXPECT_COLOR(at(image, m, m + 3), HUD::cyan()) << "left arm of the top-left bracket";
    EXPECT_COLOR(at(image, m + 3, m), HUD::cyan()) << "top arm of the top-left bracket";
    EXPECT_COLOR(at(image, m + 13, m), ground()) << "no bracket at the middle of a side";
    // The glow lifts the ground around the dot.
    EXPECT_GT(at(image, m + 13, m + 9).blue(), ground().blue() + 8);

    ReticleMark warm(16, HUD::warm());
    // For size 16 the overhang is taken as 1, which puts the middle at 1 + 8.
    EXPECT_COLOR(at(render(warm), 1 + 8, 1 + 8), HUD::warm());
}

// Shortcut caps

TEST(ShortcutKeysGlyphs, ModifiersInTheirOrderThenTheKey)
{
    const struct {
        KeyCombo combo;
        QStringList caps;
    } cases[] = {
        {KeyCombo(KeyCodes::ansi4, KeyModifiers::option | KeyModifiers::command), {"Ctrl", "Alt", "4"}},
        {KeyCombo(0, KeyModifiers::command | KeyModifiers::shift | KeyModifiers::option | KeyModifiers::control),
         {"Meta", "Ctrl", "Alt", "Shift", "A"}},
        {KeyCombo(0xFFFF, KeyModifiers::command), {"Ctrl", "?"}},
        {KeyCombo(KeyCodes::space, KeyModifiers()), {"Space"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.combo.displayString().toStdString());
        EXPECT_EQ(ShortcutKeys::glyphs(c.combo), c.caps);
    }
}

TEST_F(SmallViews, ShortcutsAreOneKeyCapPerKeyReadInTheDesktopsNotation)
{
    const KeyCombo combo(KeyCodes::ansi4, KeyModifiers::option | KeyModifiers::command);
    ShortcutKeys keys(combo);
    // Rendering activates the layout, which places the caps; the spacing check below needs those
    // positions.
    render(keys);
    const auto caps = keys.findChildren<HUDKbd *>();
    ASSERT_EQ(caps.size(), 3);
    QStringList texts;
    for (HUDKbd *cap : caps)
        texts << cap->text();
    EXPECT_EQ(texts, (QStringList{"Ctrl", "Alt", "4"}));
    EXPECT_EQ(keys.accessibleName(), QStringLiteral("Ctrl+Alt+4"));
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. A cap at 0 that is
    // 30 wide has right() 29, and a neighbour starting at 34 is 34 - 29 - 1 = 4 away.
    EXPECT_EQ(caps[1]->geometry().left() - caps[0]->geometry().right() - 1, ShortcutKeys::spacing);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&keys);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Ctrl+Alt+4"));
    // The whole combination is the accessible name of the row, so caps exposed as children would
    // make a screen reader say it twice.
    EXPECT_EQ(accessible->childCount(), 0) << "the caps are not read one by one";

    // A repeated glyph still gets a cap of its own.
    ShortcutKeys unnamed(KeyCombo(0xFFFF, KeyModifiers()));
    EXPECT_EQ(unnamed.findChildren<HUDKbd *>().size(), 1);
}

// Account badge

TEST(AccountBadgeLook, OnlyAnExactProPlanIsCyan)
{
    // Here nullopt means no account at all, while the last case is an account without a plan. The
    // plan is compared with its case, so "Pro" is not "pro", and lifetime has no influence on the
    // tint.
    EXPECT_EQ(AccountBadge::tint(std::nullopt), HUD::textSecondary());
    EXPECT_EQ(AccountBadge::tint(account(QStringLiteral("pro"))), HUD::cyan());
    EXPECT_EQ(AccountBadge::tint(account(QStringLiteral("pro"), true)), HUD::cyan());
    EXPECT_EQ(AccountBadge::tint(account(QStringLiteral("Pro"))), HUD::textSecondary());
    EXPECT_EQ(AccountBadge::tint(account(QStringLiteral("free"), true)), HUD::textSecondary());
    EXPECT_EQ(AccountBadge::tint(account(std::nullopt)), HUD::textSecondary());
}

TEST(AccountBadgeLook, MeasuresScaleWithTheBadge)
{
    // Initials take 0.36 of the badge's size, the symbol 0.4 and the bracket arms 0.22: 24 × 0.36
    // = 8.64 and 36 × 0.4 = 14.4.
    EXPECT_NEAR(AccountBadge::initialsSize(24), 8.64, 1e-9);
    EXPECT_NEAR(AccountBadge::armLength(24), 5.28, 1e-9);
    EXPECT_NEAR(AccountBadge::initialsSize(36), 12.96, 1e-9);
    EXPECT_NEAR(AccountBadge::symbolSize(36), 14.4, 1e-9);
    EXPECT_NEAR(AccountBadge::armLength(36), 7.92, 1e-9);
}

TEST_F(SmallViews, BadgesArePlatesOfTheirTintWithBracketsOutside)
{
    const struct {
        std::optional<Account> account;
        QColor tint;
    } cases[] = {{std::nullopt, HUD::textSecondary()},
                 {account(QStringLiteral("pro")), HUD::cyan()},
                 {account(QStringLiteral("Pro")), HUD::textSecondary()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(describe(c.tint));
        AccountBadge badge(c.account);
        const QImage image = render(badge);
        // The badge's plate is 36 wide with a margin of 4 on each side for the brackets, so the
        // plate starts at pixel 4 and its middle is at 4 + 18.
        ASSERT_EQ(image.size(), QSize(44, 44));
        const QColor plate = over(HUD::at(c.tint, 0.12), ground());
        EXPECT_COLOR(at(image, 4 + 3, 4 + 3), plate);
        // The half-opaque border lies on the plate, so it is blended over the plate's colour and
        // not over the bare ground.
        EXPECT_COLOR(at(image, 4, 4 + 18), over(HUD::at(c.tint, 0.5), plate));
        // Brackets 2.5 outside, 1.25 wide: pixel 1 from the widget's edge.
        EXPECT_COLOR(at(image, 1, 4), c.tint);
        // The initials or the person symbol in the middle, in the tint.
        bool ink = false;
        // Where the strokes fall depends on the font, so the central 16 × 16 pixels are searched
        // and one pixel close to the tint is enough. The wider tolerance of 10 allows for softened
        // edges.
        for (int y = 14; y < 30; ++y)
            for (int x = 14; x < 30; ++x)
                ink |= near(at(image, x, y), c.tint, 10);
        EXPECT_TRUE(ink);
    }
}

TEST_F(SmallViews, BadgesShowTheInitialsOrTheirFallback)
{
    AccountBadge named(account(QStringLiteral("pro")));
    ReticleMark mark;
    for (QWidget *decoration : {static_cast<QWidget *>(&named), static_cast<QWidget *>(&mark)})
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(decoration)->state().invisible);
    AccountBadge anonymous(account(QStringLiteral("pro"), std::nullopt, std::nullopt));
    EXPECT_EQ(anonymous.account()->initials(), QStringLiteral("?"));
    // The two accounts differ only in their name, so unequal pictures show that the initials are
    // really drawn.
    EXPECT_NE(render(named), render(anonymous));
}

// Plan chip

TEST_F(SmallViews, PlanChipsShowThePlanLabelTintedForPro)
{
    // Text and tint are decided separately. A lifetime of true gives "PRO · LIFETIME" even for the
    // plan "team", while the tint and the accessible name follow the plan alone and stay those of
    // the free plan there.
    const struct {
        std::optional<QString> plan;
        std::optional<bool> lifetime;
        const char *text;
        QColor tint;
        const char *label;
    } cases[] = {
        {QStringLiteral("pro"), std::nullopt, "PRO", HUD::cyan(), "Pro plan"},
        {QStringLiteral("pro"), false, "PRO", HUD::cyan(), "Pro plan"},
        {QStringLiteral("pro"), true, "PRO · LIFETIME", HUD::cyan(), "Pro plan"},
        {QStringLiteral("team"), true, "PRO · LIFETIME", HUD::textTertiary(), "Free plan"},
        {std::nullopt, std::nullopt, "FREE", HUD::textTertiary(), "Free plan"},
        {QStringLiteral("Pro"), std::nullopt, "FREE", HUD::textTertiary(), "Free plan"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        PlanChip chip(account(c.plan, c.lifetime));
        EXPECT_EQ(chip.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(chip.tint(), c.tint);
        EXPECT_EQ(chip.accessibleName(), QString::fromLatin1(c.label));
        const QImage image = render(chip);
        // Column 3 at half height is on the plate, ahead of the text and away from the corners, so
        // it shows the fill alone.
        EXPECT_COLOR(at(image, 3, image.height() / 2), over(HUD::at(c.tint, 0.1), ground()));
    }
}

} // namespace
