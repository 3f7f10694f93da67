#pragma once

// The values an annotated capture is made of: colours, the application's named colours, the geometry
// of one mark, one mark, and the size estimate of annotation text. Every coordinate is in image pixels
// with the origin at the top-left and y growing downward.

#include "Geometry.h"

#include <QColor>
#include <QString>
#include <QUuid>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

namespace lumenframe {

// An sRGB colour with straight (not premultiplied) alpha. Components are kept exactly as given.
struct RGBA {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    constexpr RGBA() = default;
    constexpr RGBA(double red, double green, double blue, double alpha) : r(red), g(green), b(blue), a(alpha) {}
    // From 0xRRGGBB; bits above bit 23 are ignored.
    constexpr explicit RGBA(std::uint32_t hex, double alpha = 1.0)
        : r(double((hex >> 16) & 0xFF) / 255.0), g(double((hex >> 8) & 0xFF) / 255.0),
          b(double(hex & 0xFF) / 255.0), a(alpha)
    {
    }

    constexpr RGBA withAlpha(double alpha) const { return {r, g, b, alpha}; }

    // "#RRGGBB", each component × 255 rounded half away from zero. Components outside 0...1 are
    // clamped first and a component that is not a number counts as 0, so any value gives six digits.
    QString hexString() const;

    // Relative luminance as WCAG defines it; alpha is ignored.
    double luminance() const;

    // The colour for Qt drawing, in sRGB. Components are clamped to 0...1, so Qt never sees an
    // extended-range colour.
    QColor color() const;

    friend constexpr bool operator==(const RGBA &, const RGBA &) = default;
};

std::size_t qHash(const RGBA &c, std::size_t seed = 0) noexcept;

// The application's named colours. Each component is exactly its byte value divided by 255; every
// colour is opaque. `void` is a C++ keyword, so that colour is spelled `void_`.
namespace Palette {
inline constexpr RGBA void_{0x050A10};
inline constexpr RGBA raised{0x0C131B};
inline constexpr RGBA sunken{0x020508};
inline constexpr RGBA text{0xE3EDF1};
inline constexpr RGBA textSecondary{0xAAB6BE};
inline constexpr RGBA textTertiary{0x88949D};
inline constexpr RGBA menuSecondary{0xC3CDD3};
inline constexpr RGBA borderSubtle{0x131E27};
inline constexpr RGBA border{0x1F2D38};
inline constexpr RGBA borderStrong{0x47687C};
inline constexpr RGBA cyan{0x2FD2F7};
inline constexpr RGBA cyanText{0x7DE2FA};
inline constexpr RGBA cyanSurface{0x002431};
inline constexpr RGBA green{0x5BEB8E};
inline constexpr RGBA warm{0xFE9D4A};
inline constexpr RGBA danger{0xFF6762};
inline constexpr RGBA yellow{0xF9D544};
inline constexpr RGBA violet{0xAB91F2};
inline constexpr RGBA white{0xF8F8F8};

// The annotation colours the editor offers, in the order it shows them.
inline constexpr std::array<RGBA, 8> swatches{danger, warm, yellow, green, cyan, violet, white, void_};
} // namespace Palette

} // namespace lumenframe

template <> struct std::hash<lumenframe::RGBA> {
    std::size_t operator()(const lumenframe::RGBA &c) const noexcept { return lumenframe::qHash(c); }
};
