#include "Gui/Drawing/Region.h"

#include <gtest/gtest.h>

using namespace Tovra::Gui;

namespace {

std::vector<Rect> rectsOf(const Region& r)
{
    return r.rects();
}

} // namespace

TEST(Region, UniteSubtractIntersectKeepBands)
{
    Region touching(Rect(0, 0, 10, 10));
    touching.unite(Rect(10, 0, 20, 10));
    EXPECT_EQ(rectsOf(touching), (std::vector<Rect>{{0, 0, 20, 10}}));

    Region holed(Rect(0, 0, 20, 20));
    holed.subtract(Rect(5, 5, 15, 15));
    EXPECT_EQ(rectsOf(holed),
              (std::vector<Rect>{{0, 0, 20, 5}, {0, 5, 5, 15}, {15, 5, 20, 15}, {0, 15, 20, 20}}));

    Region rows;
    rows.unite(Rect(0, 0, 10, 1));
    rows.unite(Rect(0, 1, 10, 2));
    rows.unite(Rect(0, 2, 10, 3));
    EXPECT_EQ(rectsOf(rows), (std::vector<Rect>{{0, 0, 10, 3}}));

    Region cut = holed;
    cut.intersect(Rect(0, 0, 10, 10));
    EXPECT_EQ(rectsOf(cut), (std::vector<Rect>{{0, 0, 10, 5}, {0, 5, 5, 10}}));
    EXPECT_TRUE(cut.contains({4, 9}));
    EXPECT_FALSE(cut.contains({5, 9}));
    EXPECT_EQ(cut.bounds(), Rect(0, 0, 10, 10));
    EXPECT_TRUE(cut.containsRect(Rect(0, 0, 10, 5)));
    EXPECT_FALSE(cut.containsRect(Rect(0, 0, 5, 10)));
}

TEST(Region, EmptyAndOverlapping)
{
    EXPECT_EQ(Region().bounds(), Rect(0, 0, 0, 0));
    Region r(Rect(0, 0, 10, 10));
    r.unite(Rect(5, 5, 15, 15));
    EXPECT_EQ(rectsOf(r), (std::vector<Rect>{{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}));
    r.subtract(r);
    EXPECT_TRUE(r.isEmpty());
    Region a(Rect(0, 0, 4, 4));
    a.intersect(Rect(4, 0, 8, 4));
    EXPECT_TRUE(a.isEmpty());
    Region b(Rect(0, 0, 4, 4));
    b.offset(3, -1);
    EXPECT_EQ(b.bounds(), Rect(3, -1, 7, 3));
    EXPECT_TRUE(b.intersects(Rect(6, 2, 9, 9)));
    EXPECT_FALSE(b.intersects(Rect(7, 2, 9, 9)));
}
