/*
 * Turns the application's palette, font and spring constants into Qt colours, fonts and an easing
 * curve. Font sizes pass through pointsPerPixel() on the way in, and pixelSize() uses it to undo
 * the conversion. The spring is computed in seconds by springPosition(), which springEasing()
 * samples over the fixed duration that snappy() hands out with the curve.
 */
#include "theme/Theme.h"

#include "Annotation.h"
#include "theme/FontRegistry.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumenframe::HUD {

namespace {

QColor token(const RGBA &rgba) { return rgba.color(); }

// Font sizes are pixels, like every other length of the interface, but QFont takes points and
// converts them with the screen's logical DPI (96 unless the desktop scales fonts on their own). The
// sizes are converted with that same DPI, so text keeps its place in the fixed-size controls.
qreal pointsPerPixel()
{
    // Without a GUI application there is no screen to ask, so 96 DPI stands in.
    const QScreen *screen =
        qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // At 96 DPI a pixel is 0.75 points, so 11 pixels become 8.25; at 120 DPI it is 0.6, giving
    // 6.6. A DPI of zero or less would break the division.
    return 72.0 / (dpi > 0 ? dpi : 96.0);
}

constexpr qreal springResponse = 0.26;
constexpr qreal springDamping = 0.72;
// The time after which the spring stays within 0.1 % of its target; the curve ends there.
constexpr int springSettleMs = 420;

// Progress 0.5 samples the spring at 0.21 s, where it stands near 1.034: values pass the target by
// up to about 4 % before settling. The end is set to exactly 1, as the formula only comes close to
// it.
qreal springEasing(qreal progress)
{
    if (progress >= 1) return 1;
    return springPosition(progress * springSettleMs / 1000.0);
}

} // namespace

// Defines one accessor per token. The function-local static makes the returned reference valid for
// the rest of the program, and its first construction is thread-safe.
#define LUMENFRAME_TOKEN(name, expr)                                                                                   \
    const QColor &name()                                                                                               \
    {                                                                                                                  \
        static const QColor c = expr;                                                                                  \
        return c;                                                                                                      \
    }

LUMENFRAME_TOKEN(void_, token(Palette::void_))
LUMENFRAME_TOKEN(raised, token(Palette::raised))
LUMENFRAME_TOKEN(sunken, token(Palette::sunken))
LUMENFRAME_TOKEN(text, token(Palette::text))
LUMENFRAME_TOKEN(textSecondary, token(Palette::textSecondary))
LUMENFRAME_TOKEN(textTertiary, token(Palette::textTertiary))
LUMENFRAME_TOKEN(menuSecondary, token(Palette::menuSecondary))
LUMENFRAME_TOKEN(borderSubtle, token(Palette::borderSubtle))
LUMENFRAME_TOKEN(border, token(Palette::border))
LUMENFRAME_TOKEN(borderStrong, token(Palette::borderStrong))
LUMENFRAME_TOKEN(cyan, token(Palette::cyan))
LUMENFRAME_TOKEN(cyanText, token(Palette::cyanText))
LUMENFRAME_TOKEN(cyanSurface, token(Palette::cyanSurface))
LUMENFRAME_TOKEN(green, token(Palette::green))
LUMENFRAME_TOKEN(warm, token(Palette::warm))
LUMENFRAME_TOKEN(danger, token(Palette::danger))
LUMENFRAME_TOKEN(line, token(Palette::cyan.withAlpha(0.18)))
LUMENFRAME_TOKEN(lineStrong, token(Palette::cyan.withAlpha(0.5)))
LUMENFRAME_TOKEN(gridDot, token(Palette::cyan.withAlpha(0.16)))

#undef LUMENFRAME_TOKEN

QColor at(const QColor &color, qreal factor)
{
    // The factor scales the opacity the colour already has: 0.5 on a colour at 0.5 gives 0.25. The
    // clamp keeps larger factors from passing full opacity.
    QColor c = color;
    c.setAlphaF(float(std::clamp(color.alphaF() * factor, 0.0, 1.0)));
    return c;
}

QFont mono(qreal size, QFont::Weight weight)
{
    QFont font(QString::fromLatin1(FontRegistry::family));
    font.setPointSizeF(size * pointsPerPixel());
    font.setWeight(FontRegistry::faceWeight(weight));
    font.setStyleName(FontRegistry::styleName(weight));
    font.setKerning(false);
    return font;
}

QFont nsMono(qreal size, QFont::Weight weight)
{
    // Availability is asked per weight, so one weight may use the interface face while another
    // falls back.
    if (FontRegistry::faceAvailable(weight)) return mono(size, weight);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size * pointsPerPixel());
    font.setWeight(weight);
    return font;
}

QFont tracked(QFont font, qreal tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

qreal pixelSize(const QFont &font)
{
    // QFont reports -1 here when its size was set in points, as mono() does. The way back reads
    // the DPI anew, so it returns the requested size only while the DPI is unchanged.
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() / pointsPerPixel();
}

std::optional<Spring> snappy(bool reduced)
{
    if (reduced) return std::nullopt;
    QEasingCurve curve;
    curve.setCustomType(&springEasing);
    // The duration must be the one springEasing() scales by; another would stretch or squeeze the
    // spring's timing.
    return Spring{curve, springSettleMs};
}

qreal springPosition(qreal seconds)
{
    if (seconds <= 0) return 0;
    const qreal omega = 2 * std::numbers::pi / springResponse;
    const qreal decay = springDamping * omega;
    // Holds for a damping below 1; at 1 this becomes zero and the division below fails.
    const qreal omegaD = omega * std::sqrt(1 - springDamping * springDamping);
    // At 0 s the bracket is 1, so the position starts at 0; the sine term makes the starting speed
    // zero too.
    return 1 - std::exp(-decay * seconds) * (std::cos(omegaD * seconds) + decay / omegaD * std::sin(omegaD * seconds));
}

} // namespace lumenframe::HUD
