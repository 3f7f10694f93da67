#include "Geometry.h"

#include <gtest/gtest.h>

using namespace lumenframe;

TEST(Rect, StandardizedFlipsNegativeSizes)
{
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
    EXPECT_FALSE(Rect(0, 0, 0, 10).contains(Point{0, 0}));
}

TEST(Rect, IntersectionOfDisjointRectanglesIsNull)
{
    EXPECT_TRUE(Rect(0, 0, 10, 10).intersection(Rect(20, 20, 5, 5)).isNull());
    EXPECT_EQ(Rect(0, 0, 10, 10).intersection(Rect(10, 0, 10, 10)), Rect(10, 0, 0, 10));
    EXPECT_FALSE(Rect(0, 0, 10, 10).intersects(Rect(10, 0, 10, 10)));
    EXPECT_TRUE(Rect::null().intersection(Rect(0, 0, 1, 1)).isNull());
}

TEST(Rect, InsetPastZeroIsNull)
{
    EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(2, 3), Rect(2, 3, 6, 4));
    EXPECT_TRUE(Rect(0, 0, 10, 10).insetBy(6, 0).isNull());
    EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(5, 5), Rect(5, 5, 0, 0));
}

TEST(Rect, IntegralGrowsToWholeEdges)
{
    EXPECT_EQ(Rect(0.5, 1.2, 2.0, 2.9).integral(), Rect(0, 1, 3, 4));
    EXPECT_TRUE(Rect::null().integral().isNull());
}

TEST(Rect, UnionStartsFromNull)
{
    EXPECT_EQ(Rect::null().united(Rect(1, 2, 3, 4)), Rect(1, 2, 3, 4));
    EXPECT_EQ(Rect(0, 0, 1, 1).united(Rect(5, 5, -1, -1)), Rect(0, 0, 5, 5));
}
