#include "Annotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

using namespace lumenframe;

TEST(RGBA, HexInitialiserSplitsBytesAndKeepsAlpha)
{
    const RGBA c(0xFF8800u, 0.5);
    EXPECT_EQ(c.r, 1.0);
    EXPECT_EQ(c.g, 136.0 / 255.0);
    EXPECT_EQ(c.b, 0.0);
    EXPECT_EQ(c.a, 0.5);
    EXPECT_EQ(c.hexString(), QStringLiteral("#FF8800"));
    EXPECT_EQ(RGBA(0xAB123456u), RGBA(0x123456u)) << "bits above 23 are ignored";
}

TEST(RGBA, HexStringRoundsHalvesAwayFromZeroAndHidesAlpha)
{
    EXPECT_EQ(RGBA(0.5, 0, 1, 0.2).hexString(), QStringLiteral("#8000FF"));
    EXPECT_EQ(RGBA(0.25, 0.75, 0.1, 1).hexString(), QStringLiteral("#40BF1A"));
}

TEST(RGBA, HexStringClampsValuesOutsideTheUnitRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        RGBA colour;
        const char *hex;
    } cases[] = {
        {{1.7, -0.2, 0.5, 1}, "#FF0080"},
        {{nan, inf, -inf, 1}, "#00FF00"},
        {{1e300, -1e300, 0, nan}, "#FF0000"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.colour.hexString(), QString::fromLatin1(c.hex)) << c.hex;
}

TEST(RGBA, LuminanceFollowsWcag)
{
    EXPECT_NEAR(Palette::white.luminance(), 0.9387, 0.0005);
    EXPECT_NEAR(Palette::void_.luminance(), 0.0029, 0.0001);
    EXPECT_DOUBLE_EQ(RGBA(1, 1, 1, 0).luminance(), 1.0);
    EXPECT_DOUBLE_EQ(RGBA(0, 0, 0, 1).luminance(), 0.0);
    EXPECT_NEAR(RGBA(0.03928, 0, 0, 1).luminance(), 0.2126 * 0.03928 / 12.92, 1e-12);
}

TEST(RGBA, EqualityComparesAllComponentsExactlyAndHashesAlike)
{
    EXPECT_NE(Palette::cyan, Palette::cyan.withAlpha(0.999));
    EXPECT_EQ(Palette::cyan.withAlpha(0.3).a, 0.3);
    std::unordered_set<RGBA> set{Palette::danger, RGBA(0xFF6762u), Palette::warm};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(qHash(RGBA(0.0, 0, 0, 1)), qHash(RGBA(-0.0, 0, 0, 1)));
}

TEST(RGBA, ColorIsClampedSrgb)
{
    const QColor c = RGBA(1.5, 0.5, -1, 0.25).color();
    EXPECT_EQ(c.spec(), QColor::Rgb);
    EXPECT_EQ(c.red(), 255);
    EXPECT_EQ(c.green(), 128);
    EXPECT_EQ(c.blue(), 0);
    EXPECT_NEAR(c.alphaF(), 0.25, 1e-4);
}

TEST(Palette, ColoursAreOpaqueBytesOver255)
{
    struct Case {
        RGBA colour;
        const char *hex;
    } cases[] = {
        {Palette::void_, "#050A10"},        {Palette::raised, "#0C131B"},     {Palette::sunken, "#020508"},
        {Palette::text, "#E3EDF1"},         {Palette::textSecondary, "#AAB6BE"},
        {Palette::textTertiary, "#88949D"}, {Palette::menuSecondary, "#C3CDD3"},
        {Palette::borderSubtle, "#131E27"}, {Palette::border, "#1F2D38"},     {Palette::borderStrong, "#47687C"},
        {Palette::cyan, "#2FD2F7"},         {Palette::cyanText, "#7DE2FA"},   {Palette::cyanSurface, "#002431"},
        {Palette::green, "#5BEB8E"},        {Palette::warm, "#FE9D4A"},       {Palette::danger, "#FF6762"},
        {Palette::yellow, "#F9D544"},       {Palette::violet, "#AB91F2"},     {Palette::white, "#F8F8F8"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.colour.hexString(), QString::fromLatin1(c.hex));
        EXPECT_EQ(c.colour.a, 1.0);
        EXPECT_EQ(c.colour.r * 255.0, std::round(c.colour.r * 255.0)) << c.hex;
    }
    EXPECT_EQ(Palette::cyan.g, 210.0 / 255.0);
}

TEST(Palette, SwatchesInEditorOrder)
{
    const std::array<RGBA, 8> expected{Palette::danger, Palette::warm,   Palette::yellow, Palette::green,
                                       Palette::cyan,   Palette::violet, Palette::white,  Palette::void_};
    EXPECT_EQ(Palette::swatches, expected);
}
