/*
 * Checks rectangle arithmetic for plain, negative-size, zero-size and null rectangles, plus
 * conversion to and from Qt types. Two equalities run through it: operator== compares origin and
 * size as stored, while equalTo() also matches a flipped rectangle with its standardized form.
 * EXPECT_EQ uses operator==, so an expected rectangle also fixes the form of the result. Null is a
 * value of its own, distinct from a rectangle of zero size.
 */
#include "Geometry.h"

#include "GeometryPrinters.h"

#include <gtest/gtest.h>

using namespace lumenframe;

TEST(Rect, StandardizedFlipsNegativeSizes)
{
    // A negative size runs back from the origin, so the standardized origin is 10 - 4 = 6 and 20 -
    // 6 = 14.
    const Rect r(10, 20, -4, -6);
    EXPECT_EQ(r.standardized(), Rect(6, 14, 4, 6));
    EXPECT_TRUE(r.equalTo(Rect(6, 14, 4, 6)));
    EXPECT_FALSE(r == Rect(6, 14, 4, 6));
}

TEST(Rect, ContainsLeavesMaximumEdgesOut)
{
    const Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.contains(Point{0, 0}));
    EXPECT_FALSE(r.contains(Point{10, 5}));
    EXPECT_FALSE(r.contains(Point{5, 10}));
    // With zero width no x is both at least 0 and below 0, so even the origin is outside.
    EXPECT_FALSE(Rect(0, 0, 0, 10).contains(Point{0, 0}));
}

TEST(Rect, IntersectionOfDisjointRectanglesIsNull)
{
    EXPECT_TRUE(Rect(0, 0, 10, 10).intersection(Rect(20, 20, 5, 5)).isNull());
    // Touching along x = 10 leaves a strip of zero width that is not null, yet intersects()
    // answers false for the same pair.
    EXPECT_EQ(Rect(0, 0, 10, 10).intersection(Rect(10, 0, 10, 10)), Rect(10, 0, 0, 10));
    EXPECT_FALSE(Rect(0, 0, 10, 10).intersects(Rect(10, 0, 10, 10)));
    EXPECT_TRUE(Rect::null().intersection(Rect(0, 0, 1, 1)).isNull());
}

TEST(Rect, InsetPastZeroIsNull)
{
    EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(2, 3), Rect(2, 3, 6, 4));
    // The inset applies to both sides: 10 - 2 * 6 = -2 gives null, whereas 10 - 2 * 5 = 0 still
    // leaves a zero-size rectangle at the center.
    EXPECT_TRUE(Rect(0, 0, 10, 10).insetBy(6, 0).isNull());
    EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(5, 5), Rect(5, 5, 0, 0));
}

TEST(Rect, IntegralGrowsToWholeEdges)
{
    // Minimum edges round down and maximum edges round up: x 0.5 to 2.5 becomes 0 to 3. Rounding
    // the width by itself would leave it at 2 and cut the right side off.
    EXPECT_EQ(Rect(0.5, 1.2, 2.0, 2.9).integral(), Rect(0, 1, 3, 4));
    EXPECT_TRUE(Rect::null().integral().isNull());
}

TEST(Rect, UnionStartsFromNull)
{
    EXPECT_EQ(Rect::null().united(Rect(1, 2, 3, 4)), Rect(1, 2, 3, 4));
    EXPECT_EQ(Rect(0, 0, 1, 1).united(Rect(5, 5, -1, -1)), Rect(0, 0, 5, 5));
}

TEST(Rect, NullAnswersAsEmpty)
{
    const Rect n = Rect::null();
    EXPECT_TRUE(n.isNull());
    EXPECT_TRUE(n.isEmpty());
    EXPECT_EQ(n.width(), 0);
    EXPECT_EQ(n.height(), 0);
    EXPECT_FALSE(n.contains(Point{0, 0}));
    EXPECT_TRUE(n.standardized().isNull());
    EXPECT_TRUE(n.offsetBy(5, 5).isNull());
    EXPECT_TRUE(n.insetBy(-10, -10).isNull()) << "growing null stays null";
    EXPECT_TRUE(n.equalTo(Rect::null()));
    EXPECT_FALSE(n.equalTo(Rect::zero()));
    EXPECT_TRUE(n.toQt().isNull());
    EXPECT_FALSE(Rect::zero().isNull());
    EXPECT_TRUE(Rect::zero().isEmpty());
}

TEST(Rect, EdgesOfNegativeSizes)
{
    // The stored width is -4, but width() and the edges describe the area covered: x 6 to 10, y 14
    // to 20.
    const Rect r(10, 20, -4, -6);
    EXPECT_EQ(r.minX(), 6);
    EXPECT_EQ(r.maxX(), 10);
    EXPECT_EQ(r.minY(), 14);
    EXPECT_EQ(r.maxY(), 20);
    EXPECT_EQ(r.midX(), 8);
    EXPECT_EQ(r.midY(), 17);
    EXPECT_EQ(r.width(), 4);
    EXPECT_EQ(r.height(), 6);
    EXPECT_TRUE(r.contains(Point{6, 14}));
    EXPECT_FALSE(r.contains(Point{10, 15}));
}

TEST(Rect, IntegralTable)
{
    // Rounding down means toward minus infinity: -0.5 to 0.5 becomes -1 to 1. In the last row the
    // negative width is resolved first, so 2.5 to 5 becomes 2 to 5.
    struct Case {
        Rect in, out;
    } cases[] = {
        {{10.4, 10.6, 20.2, 20.2}, {10, 10, 21, 21}},
        {{-0.5, -1.5, 1, 1}, {-1, -2, 2, 2}},
        {{3, 4, 5, 6}, {3, 4, 5, 6}},
        {{5, 5, -2.5, 1}, {2, 5, 3, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.in.integral(), c.out);
}

TEST(Rect, InsetGrowsWithNegativeAmountsAndStandardizes)
{
    EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(-3, -1), Rect(-3, -1, 16, 12));
    // The rectangle is standardized to (0, 0, 10, 10) before the inset is applied.
    EXPECT_EQ(Rect(10, 10, -10, -10).insetBy(1, 1), Rect(1, 1, 8, 8));
    EXPECT_TRUE(Rect(0, 0, 10, 10).insetBy(0, 5.5).isNull());
}

TEST(Rect, IntersectionTable)
{
    // In the second row b covers x 5 to 15 and y -5 to 5, which leaves x 5 to 10 and y 0 to 5 in
    // common.
    struct Case {
        Rect a, b;
        Rect out;
        bool intersects;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, true},
        {{0, 0, 10, 10}, {15, 5, -10, -10}, {5, 0, 5, 5}, true},
        {{0, 0, 10, 10}, {2, 2, 3, 3}, {2, 2, 3, 3}, true},
        {{0, 0, 10, 10}, {10, 10, 5, 5}, {10, 10, 0, 0}, false},
    };
    // Both orders are tried, since the result must not depend on which rectangle is asked.
    for (const Case &c : cases) {
        EXPECT_EQ(c.a.intersection(c.b), c.out);
        EXPECT_EQ(c.b.intersection(c.a), c.out);
        EXPECT_EQ(c.a.intersects(c.b), c.intersects);
    }
    EXPECT_TRUE(Rect(0, 0, 10, 10).intersection(Rect(0, 11, 10, 10)).isNull());
    EXPECT_FALSE(Rect(0, 0, 10, 10).intersects(Rect::null()));
}

TEST(Rect, UnionIncludesZeroSizeRectangles)
{
    // Zero-size rectangles still count by their position: x 1 to 5 and y 5 to 9. Only null adds
    // nothing to a union.
    EXPECT_EQ(Rect(5, 5, 0, 0).united(Rect(1, 9, 0, 0)), Rect(1, 5, 4, 4));
    EXPECT_EQ(Rect(0, 0, 1, 1).united(Rect::null()), Rect(0, 0, 1, 1));
    EXPECT_EQ(Rect(2, 2, -2, -2).united(Rect::null()), Rect(0, 0, 2, 2));
    EXPECT_TRUE(Rect::null().united(Rect::null()).isNull());
}

TEST(Rect, ContainsRect)
{
    const Rect outer(0, 0, 10, 10);
    // Unlike a point, a contained rectangle may reach the maximum edges.
    EXPECT_TRUE(outer.contains(Rect(0, 0, 10, 10)));
    EXPECT_TRUE(outer.contains(Rect(9, 9, -9, -9)));
    EXPECT_FALSE(outer.contains(Rect(5, 5, 6, 1)));
    EXPECT_FALSE(outer.contains(Rect::null()));
}

TEST(Rect, QtConversionStandardizes)
{
    EXPECT_EQ(Rect(10, 10, -4, 2).toQt(), QRectF(6, 10, 4, 2));
    EXPECT_EQ(Rect::fromQt(QRectF(1, 2, 3, 4)), Rect(1, 2, 3, 4));
    EXPECT_EQ(Point::fromQt(QPointF(1.5, -2)), (Point{1.5, -2}));
    EXPECT_EQ((Point{1, 1} + Vector{2, 3}), (Point{3, 4}));
    EXPECT_EQ((Point{1, 1} - Point{2, 3}), (Vector{-1, -2}));
}
