/*
 * Checks the theme's colours, its spring curve, the reduced-motion switch and the size of text
 * chips. Colours are compared with the palette they derive from, and the spring with the closed
 * formula of a damped oscillation. The motion tests either force the switch through an override or
 * let it fall through to the desktop's setting, and then watch whether a SpringValue jumps or runs
 * over time. Qt defines `signals` as a macro while GIO's headers use it as an ordinary name, so
 * the macro is set aside around that include.
 */
#include "theme/Theme.h"
#include "Annotation.h"
#include "theme/HUDDraw.h"
#include "theme/Motion.h"

#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <cmath>

using namespace lumenframe;

namespace {

// The token is held as a function and not as a colour, so it is first called inside the test and
// not while the table is being initialised. `opacity` is what the token adds to its palette entry;
// 1 means it is used as it is.
struct TokenCase {
    const char *name;
    const QColor &(*token)();
    RGBA source;
    double opacity;
};

const TokenCase tokenCases[] = {
    {"void", &HUD::void_, Palette::void_, 1},
    {"raised", &HUD::raised, Palette::raised, 1},
    {"sunken", &HUD::sunken, Palette::sunken, 1},
    {"text", &HUD::text, Palette::text, 1},
    {"textSecondary", &HUD::textSecondary, Palette::textSecondary, 1},
    {"textTertiary", &HUD::textTertiary, Palette::textTertiary, 1},
    {"menuSecondary", &HUD::menuSecondary, Palette::menuSecondary, 1},
    {"borderSubtle", &HUD::borderSubtle, Palette::borderSubtle, 1},
    {"border", &HUD::border, Palette::border, 1},
    {"borderStrong", &HUD::borderStrong, Palette::borderStrong, 1},
    {"cyan", &HUD::cyan, Palette::cyan, 1},
    {"cyanText", &HUD::cyanText, Palette::cyanText, 1},
    {"cyanSurface", &HUD::cyanSurface, Palette::cyanSurface, 1},
    {"green", &HUD::green, Palette::green, 1},
    {"warm", &HUD::warm, Palette::warm, 1},
    {"danger", &HUD::danger, Palette::danger, 1},
    {"line", &HUD::line, Palette::cyan, 0.18},
    {"lineStrong", &HUD::lineStrong, Palette::cyan, 0.5},
    {"gridDot", &HUD::gridDot, Palette::cyan, 0.16},
};

TEST(ThemeTokens, EachTokenIsItsPaletteEntryAtItsOpacity)
{
    for (const TokenCase &c : tokenCases) {
        SCOPED_TRACE(c.name);
        const QColor &token = c.token();
        // QColor::name() gives lowercase #rrggbb without alpha, so the palette's text is lowered
        // to match and the opacity needs its own check. The tolerance of 0.002 just covers
        // rounding to steps of 1/255.
        EXPECT_EQ(token.name(), c.source.hexString().toLower());
        EXPECT_NEAR(token.alphaF(), c.opacity, 0.002);
    }
    // These literals do not come from the palette, so changing the palette itself is noticed here,
    // which the loop above cannot do.
    EXPECT_EQ(HUD::void_().name(), QStringLiteral("#050a10"));
    EXPECT_EQ(HUD::raised().name(), QStringLiteral("#0c131b"));
    EXPECT_EQ(HUD::sunken().name(), QStringLiteral("#020508"));
}

TEST(ThemeTokens, AtMultipliesTheOpacity)
{
    EXPECT_NEAR(HUD::at(HUD::cyan(), 0.65).alphaF(), 0.65, 0.002);
    // gridDot already has an opacity of 0.16, and half of that is 0.08: the factor scales the
    // existing opacity and does not replace it.
    EXPECT_NEAR(HUD::at(HUD::gridDot(), 0.5).alphaF(), 0.08, 0.002);
    EXPECT_EQ(HUD::at(HUD::cyan(), 0.65).name(), HUD::cyan().name());
    // A factor above 1 is capped at full opacity.
    EXPECT_EQ(HUD::at(HUD::cyan(), 3).alphaF(), 1.0f);
}

TEST(Spring, ReducedMotionMeansNoAnimation)
{
    EXPECT_FALSE(HUD::snappy(true).has_value());
    const auto spring = HUD::snappy(false);
    ASSERT_TRUE(spring.has_value());
    EXPECT_EQ(spring->curve.type(), QEasingCurve::Custom);
    EXPECT_GT(spring->durationMs, 300);
    EXPECT_LT(spring->durationMs, 600);
}

TEST(Spring, StartsAtRestOvershootsOnceAndSettlesOnTarget)
{
    const QEasingCurve curve = HUD::snappy(false)->curve;
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1);
    // Damping 0.72 overshoots by exp(-zeta pi / sqrt(1 - zeta^2)), about 3.8 %, half a damped period in.
    const double zeta = 0.72, omega = 2 * M_PI / 0.26;
    // omega is about 24.17 and the root about 0.694, so the peak comes at 3.1416 / (24.17 ×
    // 0.694), roughly 0.187 in the unit of the 0.26 period.
    const double peakTime = M_PI / (omega * std::sqrt(1 - zeta * zeta));
    EXPECT_NEAR(HUD::springPosition(peakTime), 1 + std::exp(-zeta * M_PI / std::sqrt(1 - zeta * zeta)), 1e-9);
    double peak = 0;
    // The curve is sampled at 1001 points, both ends included, which is fine enough to find the
    // peak within the tolerance below.
    for (int i = 0; i <= 1000; ++i)
        peak = std::max(peak, curve.valueForProgress(i / 1000.0));
    EXPECT_NEAR(peak, 1.0377, 0.001);
    EXPECT_NEAR(curve.valueForProgress(0.98), 1, 0.002);
}

// The environment variable has to be set before anything in the process uses GSettings, because
// GIO picks its default backend once. TearDown hands the choice back to the desktop, so that a
// forced value does not reach other tests.
class MotionTest : public ::testing::Test {
protected:
    // Settings written by a test stay inside the process.
    static void SetUpTestSuite() { qputenv("GSETTINGS_BACKEND", "memory"); }
    void TearDown() override { Motion::setOverride(std::nullopt); }
};

TEST_F(MotionTest, DesktopWithoutAChoiceKeepsMotionOn)
{
    Motion::setOverride(std::nullopt);
    EXPECT_FALSE(Motion::reduced());
}

TEST_F(MotionTest, TheDesktopsAnimationSwitchIsReadAtEveryUse)
{
    Motion::setOverride(std::nullopt);
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    // g_settings_new aborts the process when the schema is not installed, so its presence is
    // looked up first and the test is skipped without it.
    GSettingsSchema *schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "the desktop's interface settings are not installed";
    // The lookup returns a reference of its own, which was needed only to learn that the schema
    // exists.
    g_settings_schema_unref(schema);
    GSettings *settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    EXPECT_TRUE(Motion::reduced());
    g_settings_set_boolean(settings, "enable-animations", TRUE);
    EXPECT_FALSE(Motion::reduced());
    g_object_unref(settings);
}

TEST_F(MotionTest, ReducedMotionMakesSpringValuesJump)
{
    Motion::setOverride(true);
    EXPECT_TRUE(Motion::reduced());
    SpringValue value(0);
    QSignalSpy changed(&value, &SpringValue::valueChanged);
    value.animateTo(1);
    EXPECT_DOUBLE_EQ(value.value(), 1);
    EXPECT_FALSE(value.isAnimating());
    // A jump is a single step, so listeners hear of it exactly once.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(MotionTest, SpringValuesMoveAlongTheSpringAndArrive)
{
    Motion::setOverride(false);
    SpringValue value(0);
    value.animateTo(1);
    EXPECT_TRUE(value.isAnimating());
    EXPECT_LT(value.value(), 1);
    EXPECT_DOUBLE_EQ(value.target(), 1);
    // qWaitFor keeps the event loop running, which the animation needs to advance. Two seconds
    // leave ample room for a spring that lasts under 600 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !value.isAnimating(); }, 2000));
    EXPECT_DOUBLE_EQ(value.value(), 1);
}

TEST(ChipSize, IsTheTrackedSemiboldTextPlusThePlate)
{
    // JetBrains Mono advances 0.6 em; tracking adds 0.12 em after every character.
    const QSizeF two = HUDDraw::chipSize(QStringLiteral("AB"), 10);
    // With numbers: 2 × 7.2 = 14.4, rounded up to 15, plus 14 for the plate makes 29. Empty text
    // leaves just the plate's 14.
    EXPECT_DOUBLE_EQ(two.width(), std::ceil(2 * (6 + 1.2)) + 14);
    const QFontMetricsF metrics(HUD::nsMono(10, QFont::DemiBold));
    EXPECT_DOUBLE_EQ(two.height(), std::ceil(metrics.height()) + 8);
    EXPECT_DOUBLE_EQ(HUDDraw::chipSize(QString(), 10).width(), 14);
    // Qt keeps advances in 1/64 pixel, so a long text may round one pixel lower.
    EXPECT_NEAR(HUDDraw::chipSize(QStringLiteral("1920 × 1080"), 11).width(), std::ceil(11 * (6.6 + 1.32)) + 14, 1);
}

} // namespace
