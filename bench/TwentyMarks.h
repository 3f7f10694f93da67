/*
 * Builds the same marks for a given width and height: a loop cycles through five kinds placed down
 * a diagonal, then the pixelations are appended behind them in the list.
 */
#pragma once

// The document the editor benchmarks work on: 20 marks of every kind over a capture, 3 of them
// pixelations.

#include "EditorState.h"

namespace lumenframe::bench {

inline EditorState twentyMarks(double w, double h)
{
    std::vector<Annotation> marks;
    const RGBA colours[] = {Palette::danger, Palette::cyan, Palette::yellow, Palette::green, Palette::void_};
    // 17 turns over five kinds give four arrows, four rectangles and three each of text, marker
    // and pen. The colour follows the same index, so a kind keeps one colour.
    for (int i = 0; i < 17; ++i) {
        const RGBA c = colours[i % 5];
        // Only positions scale with w and h; sizes are fixed. At w = 1920 the last rectangle
        // starts at 1632 and, 420 wide, ends at 2052, past the edge.
        const double x = w * (0.05 + 0.05 * i);
        const double y = h * (0.1 + 0.04 * i);
        switch (i % 5) {
        case 0:
            marks.emplace_back(AnnotationKind::arrow({x, y}, {x + 300, y + 180}), c, 6);
            break;
        case 1:
            marks.emplace_back(AnnotationKind::rectangle({x, y, 420, 260}), c, 5);
            break;
        case 2:
            marks.emplace_back(AnnotationKind::text({x, y}, QStringLiteral("Look here\nand here"), 36), c, 4);
            break;
        case 3: {
            std::vector<Point> stroke;
            for (int k = 0; k < 60; ++k)
                stroke.push_back({x + k * 8, y + (k % 7) * 3});
            marks.emplace_back(AnnotationKind::marker(stroke), c, 5);
            break;
        }
        default: {
            std::vector<Point> stroke;
            // A sawtooth of 120 points, 357 wide and 40 high, twice the points of the marker's.
            for (int k = 0; k < 120; ++k)
                stroke.push_back({x + k * 3, y + (k % 11) * 4});
            marks.emplace_back(AnnotationKind::pen(stroke), c, 4);
            break;
        }
        }
    }
    marks.emplace_back(AnnotationKind::pixelate({w * 0.1, h * 0.2, 600, 300}), Palette::danger, 4);
    marks.emplace_back(AnnotationKind::pixelate({w * 0.5, h * 0.5, 900, 500}), Palette::danger, 4);
    marks.emplace_back(AnnotationKind::pixelate({w * 0.7, h * 0.1, 300, 200}), Palette::danger, 4);
    return EditorState(std::move(marks));
}

} // namespace lumenframe::bench
