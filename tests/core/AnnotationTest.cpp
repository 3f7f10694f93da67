/*
 * Checks the value types behind the annotations without painting anything: colours, the fixed
 * palette, the estimate of text size, and the marks with their geometry. A mark joins a kind, made
 * by a factory function, to a colour, a line width and an identity of its own. Its bounds and hit
 * test are worked out from these on each call, and for text they rest on the estimated size, so a
 * change to the metrics also moves the expected boxes and hits. Most tests run a table of cases
 * through one call, and no test leaves state behind for another.
 */
#include "Annotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

using namespace lumenframe;

TEST(RGBA, HexInitialiserSplitsBytesAndKeepsAlpha)
{
    const RGBA c(0xFF8800u, 0.5);
    // Each byte is divided by 255, so 0x88 = 136 becomes 136 / 255. The exact comparisons hold
    // because the same division gives the same double.
    EXPECT_EQ(c.r, 1.0);
    EXPECT_EQ(c.g, 136.0 / 255.0);
    EXPECT_EQ(c.b, 0.0);
    EXPECT_EQ(c.a, 0.5);
    EXPECT_EQ(c.hexString(), QStringLiteral("#FF8800"));
    // The top byte 0xAB is dropped and not taken as alpha, so a value in ARGB order does not
    // change the opacity.
    EXPECT_EQ(RGBA(0xAB123456u), RGBA(0x123456u)) << "bits above 23 are ignored";
}

TEST(RGBA, HexStringRoundsHalvesAwayFromZeroAndHidesAlpha)
{
    // 0.5 × 255 = 127.5 becomes 128, which is 80 in hex; cutting off would give 7F. Likewise 0.1 ×
    // 255 = 25.5 becomes 26, which is 1A.
    EXPECT_EQ(RGBA(0.5, 0, 1, 0.2).hexString(), QStringLiteral("#8000FF"));
    EXPECT_EQ(RGBA(0.25, 0.75, 0.1, 1).hexString(), QStringLiteral("#40BF1A"));
}

TEST(RGBA, HexStringClampsValuesOutsideTheUnitRange)
{
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so clamping
    // has to come first. NaN counts as 0 and the infinities go to the nearer end. The NaN alpha in
    // the last case has no effect, since alpha is not part of the string.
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
    for (const Case &c : cases)
        EXPECT_EQ(c.colour.hexString(), QString::fromLatin1(c.hex)) << c.hex;
}

TEST(RGBA, LuminanceFollowsWcag)
{
    EXPECT_NEAR(Palette::white.luminance(), 0.9387, 0.0005);
    EXPECT_NEAR(Palette::void_.luminance(), 0.0029, 0.0001);
    // Alpha plays no part in luminance: fully transparent white still counts as 1.
    EXPECT_DOUBLE_EQ(RGBA(1, 1, 1, 0).luminance(), 1.0);
    EXPECT_DOUBLE_EQ(RGBA(0, 0, 0, 1).luminance(), 0.0);
    // 0.03928 is the limit between the two WCAG formulas and belongs to the linear one, value /
    // 12.92. The power formula differs here by about 1e-7 after weighting, so the tight tolerance
    // tells the branches apart.
    EXPECT_NEAR(RGBA(0.03928, 0, 0, 1).luminance(), 0.2126 * 0.03928 / 12.92, 1e-12);
}

TEST(RGBA, EqualityComparesAllComponentsExactlyAndHashesAlike)
{
    // There is no tolerance in the comparison, so an alpha of 0.999 already makes another colour.
    EXPECT_NE(Palette::cyan, Palette::cyan.withAlpha(0.999));
    EXPECT_EQ(Palette::cyan.withAlpha(0.3).a, 0.3);
    // The second entry has the same bytes as danger, so equality and hash must agree for the set
    // to drop it.
    std::unordered_set<RGBA> set{Palette::danger, RGBA(0xFF6762u), Palette::warm};
    EXPECT_EQ(set.size(), 2u);
    // 0.0 and −0.0 compare equal but have different bits. Hashing the raw bits would break the
    // rule that equal values have equal hashes.
    EXPECT_EQ(qHash(RGBA(0.0, 0, 0, 1)), qHash(RGBA(-0.0, 0, 0, 1)));
}

TEST(RGBA, ColorIsClampedSrgb)
{
    const QColor c = RGBA(1.5, 0.5, -1, 0.25).color();
    // QColor can hold values beyond 0 to 1 in its extended RGB form. The spec check shows that the
    // components were clamped and an ordinary RGB colour was made.
    EXPECT_EQ(c.spec(), QColor::Rgb);
    EXPECT_EQ(c.red(), 255);
    EXPECT_EQ(c.green(), 128);
    EXPECT_EQ(c.blue(), 0);
    // QColor stores components as 16-bit integers, so 0.25 comes back only approximately.
    EXPECT_NEAR(c.alphaF(), 0.25, 1e-4);
}

TEST(Palette, ColoursAreOpaqueBytesOver255)
{
    struct Case {
        RGBA colour;
        const char *hex;
    } cases[] = {
        {Palette::void_, "#050A10"},         {Palette::raised, "#0C131B"},        {Palette::sunken, "#020508"},
        {Palette::text, "#E3EDF1"},          {Palette::textSecondary, "#AAB6BE"}, {Palette::textTertiary, "#88949D"},
        {Palette::menuSecondary, "#C3CDD3"}, {Palette::borderSubtle, "#131E27"},  {Palette::border, "#1F2D38"},
        {Palette::borderStrong, "#47687C"},  {Palette::cyan, "#2FD2F7"},          {Palette::cyanText, "#7DE2FA"},
        {Palette::cyanSurface, "#002431"},   {Palette::green, "#5BEB8E"},         {Palette::warm, "#FE9D4A"},
        {Palette::danger, "#FF6762"},        {Palette::yellow, "#F9D544"},        {Palette::violet, "#AB91F2"},
        {Palette::white, "#F8F8F8"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.colour.hexString(), QString::fromLatin1(c.hex));
        EXPECT_EQ(c.colour.a, 1.0);
        // Multiplying by 255 must give a whole number, which shows that the colour is an exact
        // byte value. The hex string alone would hide a small deviation by rounding.
        EXPECT_EQ(c.colour.r * 255.0, std::round(c.colour.r * 255.0)) << c.hex;
    }
    EXPECT_EQ(Palette::cyan.g, 210.0 / 255.0);
}

TEST(Palette, SwatchesInEditorOrder)
{
    // Array equality also checks the order, so moving a swatch fails even if the set of colours
    // stays the same.
    const std::array<RGBA, 8> expected{Palette::danger, Palette::warm,   Palette::yellow, Palette::green,
                                       Palette::cyan,   Palette::violet, Palette::white,  Palette::void_};
    EXPECT_EQ(Palette::swatches, expected);
}

// ---- Text metrics

TEST(TextMetrics, EstimatedSizeCountsLinesAndWidestLine)
{
    struct Case {
        QString text;
        double width;
        double height;
    } cases[] = {
        {QString(), 9, 18.8},                             // one empty line
        {QStringLiteral("ab\ncde"), 27, 32},              // two lines, widest 3
        {QStringLiteral("a\n"), 15, 32},                  // trailing line feed adds an empty line
        {QStringLiteral("\n\n"), 9, 45.2},                // three empty lines
        {QStringLiteral("a\r\nb"), 27, 18.8},             // CR LF is one character and does not split
        {QStringLiteral("e\u0301\U0001F600x"), 27, 18.8}, // a combining accent and an emoji count once each
    };
    for (const Case &c : cases) {
        // At size 10 each character adds 6 to a base width of 9, and each line adds 13.2 to a base
        // height of 5.6. For "ab\ncde" that is 9 + 3 × 6 = 27 wide and 5.6 + 2 × 13.2 = 32 high.
        const Size s = TextMetrics::estimatedSize(c.text, 10);
        EXPECT_NEAR(s.width, c.width, 1e-9) << c.text.toStdString();
        EXPECT_NEAR(s.height, c.height, 1e-9) << c.text.toStdString();
    }
}

TEST(TextMetrics, LinesKeepEmptyLines)
{
    // Splitting never returns an empty list: even a null string is one empty line, so callers can
    // rely on a first line. CR LF counts as a single character and thus stays inside its line.
    EXPECT_EQ(TextMetrics::lines(QStringLiteral("\nx\n")), (QStringList{QString(), QStringLiteral("x"), QString()}));
    EXPECT_EQ(TextMetrics::lines(QStringLiteral("a\r\nb")), QStringList{QStringLiteral("a\r\nb")});
    EXPECT_EQ(TextMetrics::lines(QString()), QStringList{QString()});
}

// ---- Annotation

namespace {
// Colour and default width are fixed, so a case only states what it is about. Every call creates a
// new identity, so two results never compare equal, even with the same kind.
Annotation mark(AnnotationKind kind, double width = 4) { return Annotation(std::move(kind), Palette::danger, width); }
} // namespace

TEST(Annotation, NewMarksGetFreshIdentities)
{
    const Annotation a = mark(AnnotationKind::arrow({0, 0}, {1, 1}));
    const Annotation b = mark(AnnotationKind::arrow({0, 0}, {1, 1}));
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
    // Both arrows have the same content, but the identity takes part in the comparison.
    EXPECT_NE(a, b);
    EXPECT_TRUE(mark(AnnotationKind::pixelate({0, 0, 1, 1})).isPixelate());
    EXPECT_FALSE(a.isPixelate());
}

TEST(AnnotationKind, RectanglesCompareStandardized)
{
    // The first rectangle runs back from x = 10 to 5 and so covers the same area as the second.
    // Equality looks at the area, not at the corner where dragging began.
    EXPECT_EQ(AnnotationKind::rectangle({10, 10, -5, 5}), AnnotationKind::rectangle({5, 10, 5, 5}));
    // Equal geometry is not enough; the kind must match as well.
    EXPECT_NE(AnnotationKind::rectangle({0, 0, 5, 5}), AnnotationKind::pixelate({0, 0, 5, 5}));
    EXPECT_NE(AnnotationKind::marker({{1, 1}}), AnnotationKind::pen({{1, 1}}));
    EXPECT_EQ(AnnotationKind::text({1, 2}, QStringLiteral("x"), 12),
              AnnotationKind::text({1, 2}, QStringLiteral("x"), 12));
    EXPECT_NE(AnnotationKind::text({1, 2}, QStringLiteral("x"), 12),
              AnnotationKind::text({1, 2}, QStringLiteral("y"), 12));
}

TEST(Annotation, TranslatedMovesEveryPointAndKeepsTheRest)
{
    const Vector v{3, -2};
    struct Case {
        AnnotationKind before;
        AnnotationKind after;
    } cases[] = {
        {AnnotationKind::arrow({0, 0}, {10, 10}), AnnotationKind::arrow({3, -2}, {13, 8})},
        {AnnotationKind::rectangle({10, 10, -4, 6}), AnnotationKind::rectangle({13, 8, -4, 6})},
        {AnnotationKind::text({1, 1}, QStringLiteral("hi"), 20),
         AnnotationKind::text({4, -1}, QStringLiteral("hi"), 20)},
        {AnnotationKind::marker({{0, 0}, {1, 1}}), AnnotationKind::marker({{3, -2}, {4, -1}})},
        {AnnotationKind::pen({{5, 5}}), AnnotationKind::pen({{8, 3}})},
        {AnnotationKind::pixelate({0, 0, 8, 8}), AnnotationKind::pixelate({3, -2, 8, 8})},
    };
    for (const Case &c : cases) {
        const Annotation a(c.before, Palette::cyan, 3);
        const Annotation moved = a.translated(v);
        EXPECT_EQ(moved.kind, c.after);
        // Moving gives a changed copy of the same mark, so the identity stays and the mark can
        // still be found by it.
        EXPECT_EQ(moved.id, a.id);
        EXPECT_EQ(moved.color, a.color);
        EXPECT_EQ(moved.lineWidth, a.lineWidth);
    }
    const Annotation r = mark(AnnotationKind::rectangle({10, 10, -4, 6})).translated(v);
    // Comparing kinds would also accept the standardized {9, 8, 4, 6}, so the stored rectangle is
    // read directly. Only the origin may move.
    EXPECT_EQ(r.kind.as<AnnotationKind::Rectangle>()->rect, Rect(13, 8, -4, 6)) << "the size keeps its sign";
}

TEST(Annotation, BoundsPerKind)
{
    struct Case {
        const char *name;
        AnnotationKind kind;
        Rect bounds;
    } cases[] = {
        {"arrow", AnnotationKind::arrow({30, 5}, {10, 25}), Rect(2, -3, 36, 36)},
        {"arrow, ends coincide", AnnotationKind::arrow({10, 10}, {10, 10}), Rect(2, 2, 16, 16)},
        {"rectangle", AnnotationKind::rectangle({20, 20, -10, 5}), Rect(10, 20, 10, 5)},
        {"text", AnnotationKind::text({5, 6}, QStringLiteral("ab\ncde"), 10), Rect(5, 6, 27, 32)},
        {"marker", AnnotationKind::marker({{10, 10}, {20, 5}}), Rect(-2, -7, 34, 29)},
        {"marker, one point", AnnotationKind::marker({{10, 10}}), Rect(-2, -2, 24, 24)},
        {"pen", AnnotationKind::pen({{10, 10}, {20, 5}, {0, 30}}), Rect(-4, 1, 28, 33)},
        {"pixelate", AnnotationKind::pixelate({5, 5, 10, -5}), Rect(5, 0, 10, 5)},
    };
    for (const Case &c : cases) {
        // At width 4 the points' box grows by 8 for an arrow, 12 for a marker and 4 for a pen. The
        // arrow spans (10, 5) to (30, 25), which becomes (2, −3) with sides 20 + 16 = 36.
        // Rectangles and pixelations are only standardized, without a margin for the line.
        const Rect b = mark(c.kind, 4).bounds();
        EXPECT_NEAR(b.minX(), c.bounds.minX(), 1e-9) << c.name;
        EXPECT_NEAR(b.minY(), c.bounds.minY(), 1e-9) << c.name;
        EXPECT_NEAR(b.width(), c.bounds.width(), 1e-9) << c.name;
        EXPECT_NEAR(b.height(), c.bounds.height(), 1e-9) << c.name;
    }
    // A stroke without points has no position, so its bounds are null and not a margin around the
    // origin.
    EXPECT_TRUE(mark(AnnotationKind::marker({})).bounds().isNull());
    EXPECT_TRUE(mark(AnnotationKind::pen({})).bounds().isNull());
}

TEST(Annotation, HitTestPerKind)
{
    // Distances to a line include the limit itself, while grown boxes follow the half-open rule:
    // the minimum edge belongs to them and the maximum edge does not. That is why (−6, −6) hits
    // the 10 × 10 rectangle at tolerance 6 and (16, 5) misses it.
    struct Case {
        const char *name;
        AnnotationKind kind;
        double width;
        double tolerance;
        Point p;
        bool hit;
    } cases[] = {
        // arrow: segment distance within max(t, 1.5 w)
        {"arrow on shaft", AnnotationKind::arrow({0, 0}, {100, 0}), 4, 2, {50, 5.9}, true},
        {"arrow beyond width", AnnotationKind::arrow({0, 0}, {100, 0}), 4, 2, {50, 6.1}, false},
        {"arrow tolerance wins", AnnotationKind::arrow({0, 0}, {100, 0}), 1, 8, {50, 7.9}, true},
        {"arrow past the tip", AnnotationKind::arrow({0, 0}, {100, 0}), 4, 2, {104, 4}, true},
        {"arrow far past the tip", AnnotationKind::arrow({0, 0}, {100, 0}), 4, 2, {105, 5}, false},
        {"arrow with coinciding ends", AnnotationKind::arrow({10, 10}, {10, 10}), 4, 2, {16, 10}, true},
        {"arrow with coinciding ends, outside", AnnotationKind::arrow({10, 10}, {10, 10}), 4, 2, {16.1, 10}, false},
        // rectangle: a band of 2t around the outline; line width plays no part
        {"rect 10x10 t6 centre", AnnotationKind::rectangle({0, 0, 10, 10}), 40, 6, {5, 5}, true},
        {"rect 10x10 t6 outer corner", AnnotationKind::rectangle({0, 0, 10, 10}), 1, 6, {-6, -6}, true},
        {"rect 10x10 t6 outer max edge", AnnotationKind::rectangle({0, 0, 10, 10}), 1, 6, {16, 5}, false},
        {"rect 10x10 t4 centre", AnnotationKind::rectangle({0, 0, 10, 10}), 40, 4, {5, 5}, false},
        {"rect 10x10 t4 3px inside", AnnotationKind::rectangle({0, 0, 10, 10}), 1, 4, {3, 5}, true},
        {"rect negative width, edge", AnnotationKind::rectangle({10, 0, -10, 10}), 1, 4, {3, 5}, true},
        {"rect negative width, centre", AnnotationKind::rectangle({10, 0, -10, 10}), 1, 4, {5, 5}, false},
        // text and pixelation: bounds grown by t
        {"text inside", AnnotationKind::text({0, 0}, QStringLiteral("ab"), 10), 1, 0, {20, 10}, true},
        {"text in tolerance", AnnotationKind::text({0, 0}, QStringLiteral("ab"), 10), 1, 3, {23, 10}, true},
        {"text outside", AnnotationKind::text({0, 0}, QStringLiteral("ab"), 10), 1, 3, {24, 10}, false},
        {"pixelate inside", AnnotationKind::pixelate({0, 0, 10, 10}), 1, 0, {5, 5}, true},
        {"pixelate max edge", AnnotationKind::pixelate({0, 0, 10, 10}), 1, 0, {10, 5}, false},
        {"pixelate in tolerance", AnnotationKind::pixelate({0, 0, 10, 10}), 1, 2, {11, 5}, true},
        // strokes
        {"marker no points", AnnotationKind::marker({}), 4, 100, {0, 0}, false},
        {"pen no points", AnnotationKind::pen({}), 4, 100, {0, 0}, false},
        {"marker one point", AnnotationKind::marker({{0, 0}}), 2, 3, {9, 0}, true},
        {"marker one point, outside", AnnotationKind::marker({{0, 0}}), 2, 3, {9.1, 0}, false},
        {"pen one point", AnnotationKind::pen({{0, 0}}), 2, 1, {3, 0}, true},
        {"pen one point, outside", AnnotationKind::pen({{0, 0}}), 2, 1, {3.1, 0}, false},
        {"pen second segment", AnnotationKind::pen({{0, 0}, {10, 0}, {10, 10}}), 2, 1, {12, 5}, true},
        {"pen near neither segment", AnnotationKind::pen({{0, 0}, {10, 0}, {10, 10}}), 2, 1, {5, 5}, false},
        {"marker wide", AnnotationKind::marker({{0, 0}, {10, 0}}), 2, 1, {5, 7}, true},
    };
    // For the arrow at width 4 the reach is max(2, 6) = 6: (104, 4) is 5.66 from the tip and hits,
    // (105, 5) is 7.07 away and misses. At tolerance 6 the bands inside a 10 × 10 outline meet, so
    // its centre hits; at 4 they leave a gap. Strokes add the tolerance to their own reach, which
    // in these cases is three line widths for a marker, 3 + 6 = 9, and one for a pen, 1 + 2 = 3.
    for (const Case &c : cases) {
        EXPECT_EQ(mark(c.kind, c.width).hitTest(c.p, c.tolerance), c.hit) << c.name;
    }
}
