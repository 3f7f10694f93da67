#pragma once

// The look every window shares: the colour tokens of the interface, its fixed-pitch font, and the one
// spring animation. Lengths and font sizes are in device-independent pixels; Qt's high-DPI scaling
// turns them into device pixels.

#include <QColor>
#include <QEasingCurve>
#include <QFont>

#include <optional>

namespace lumenframe::HUD {

// Colour tokens, each built once, on first use, from the application palette.
const QColor &void_();
const QColor &raised();
const QColor &sunken();
const QColor &text();
const QColor &textSecondary();
const QColor &textTertiary();
const QColor &menuSecondary();
const QColor &borderSubtle();
const QColor &border();
const QColor &borderStrong();
const QColor &cyan();
const QColor &cyanText();
const QColor &cyanSurface();
const QColor &green();
const QColor &warm();
const QColor &danger();
const QColor &line();       // cyan at 0.18
const QColor &lineStrong(); // cyan at 0.5
const QColor &gridDot();    // cyan at 0.16

// `color` with its opacity multiplied by `factor` (cyan at 0.65 is at(cyan(), 0.65)).
QColor at(const QColor &color, qreal factor);

// The interface face (JetBrains Mono) of the face that serves `weight`, at `size` pixels. It names the
// face and nothing else: where the face is missing, the font system's own fallback applies.
QFont mono(qreal size, QFont::Weight weight);

// The same face for code that draws by hand (canvas, overlay, chips); when the face is not installed,
// the system's fixed-pitch font of that size and weight. Never fails.
QFont nsMono(qreal size, QFont::Weight weight);

// `font` with `tracking` pixels of space added after every character.
QFont tracked(QFont font, qreal tracking);

// The size in pixels a font was asked for, fractions kept (Qt loads a face at whole pixels only).
qreal pixelSize(const QFont &font);

// The one spring of the interface: response 0.26 s, damping fraction 0.72, as an easing curve and the
// time it takes to settle.
struct Spring {
    QEasingCurve curve;
    int durationMs = 0;
};

// No animation when motion is reduced, else the spring.
std::optional<Spring> snappy(bool reduced);

// The spring's position (0 at rest, settling at 1) after `seconds`; the easing curve samples it.
qreal springPosition(qreal seconds);

} // namespace lumenframe::HUD
