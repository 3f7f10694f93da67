#pragma once

// Rendering components offscreen on the interface's dark ground, and reading their pixels.

#include <QColor>
#include <QImage>
#include <QWidget>

namespace lumenframe::test {

// The ground every component is rendered on: the void colour.
QColor ground();

// Lays `widget` out at its size hint (or `size` when given), renders it with QWidget::grab over the
// ground and returns the picture (device pixel ratio 1).
QImage render(QWidget &widget, QSize size = {});

// `color` at its own opacity times `opacity`, composited over `below` (opaque).
QColor over(const QColor &color, const QColor &below, qreal opacity = 1.0);

// True when every channel differs by at most `tolerance` (of 255).
bool near(const QColor &a, const QColor &b, int tolerance = 3);

// A printable form for failure messages.
std::string describe(const QColor &c);

// The pixel at (x, y) as an opaque colour.
QColor at(const QImage &image, int x, int y);

} // namespace lumenframe::test

#define EXPECT_COLOR(actual, expected)                                                                                 \
    EXPECT_TRUE(::lumenframe::test::near((actual), (expected)))                                                        \
        << "actual " << ::lumenframe::test::describe(actual) << ", expected "                                          \
        << ::lumenframe::test::describe(expected)
