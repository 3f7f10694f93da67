#pragma once

// The values an annotated capture is made of: colours, the application's named colours, the geometry
// of one mark, one mark, and the size estimate of annotation text. Every coordinate is in image pixels
// with the origin at the top-left and y growing downward.

#include "Geometry.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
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
        : r(double((hex >> 16) & 0xFF) / 255.0), g(double((hex >> 8) & 0xFF) / 255.0), b(double(hex & 0xFF) / 255.0),
          a(alpha)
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

// The geometry of one mark. Rectangles may have a negative width or height (drawn from any corner);
// the operations that read them standardize them first.
class AnnotationKind {
public:
    struct Arrow {
        Point from;
        Point to;
        friend bool operator==(const Arrow &, const Arrow &) = default;
    };
    struct Rectangle {
        Rect rect;
        friend bool operator==(const Rectangle &a, const Rectangle &b) { return a.rect.equalTo(b.rect); }
    };
    // `origin` is the top-left corner of the text's box; lines are separated by line feeds.
    struct Text {
        Point origin;
        QString string;
        double fontSize = 0;
        friend bool operator==(const Text &, const Text &) = default;
    };
    struct Marker {
        std::vector<Point> points;
        friend bool operator==(const Marker &, const Marker &) = default;
    };
    struct Pen {
        std::vector<Point> points;
        friend bool operator==(const Pen &, const Pen &) = default;
    };
    struct Pixelate {
        Rect rect;
        friend bool operator==(const Pixelate &a, const Pixelate &b) { return a.rect.equalTo(b.rect); }
    };

    // The cases in declaration order; `tag()` gives the one a kind holds.
    enum class Tag { arrow, rectangle, text, marker, pen, pixelate };
    using Value = std::variant<Arrow, Rectangle, Text, Marker, Pen, Pixelate>;

    // From any case's payload, e.g. AnnotationKind(AnnotationKind::Arrow{a, b}).
    template <class Payload>
    requires std::is_constructible_v<Value, Payload &&> &&
        (!std::is_same_v<std::decay_t<Payload>, AnnotationKind>)AnnotationKind(Payload &&payload)
        : m_value(std::forward<Payload>(payload))
    {
    }

    static AnnotationKind arrow(Point from, Point to) { return Arrow{from, to}; }
    static AnnotationKind rectangle(Rect rect) { return Rectangle{rect}; }
    static AnnotationKind text(Point origin, QString string, double fontSize)
    {
        return Text{origin, std::move(string), fontSize};
    }
    static AnnotationKind marker(std::vector<Point> points) { return Marker{std::move(points)}; }
    static AnnotationKind pen(std::vector<Point> points) { return Pen{std::move(points)}; }
    static AnnotationKind pixelate(Rect rect) { return Pixelate{rect}; }

    Tag tag() const { return Tag(m_value.index()); }
    const Value &value() const { return m_value; }
    Value &value() { return m_value; }
    // The payload when the kind holds case T, else null.
    template <class T> const T *as() const { return std::get_if<T>(&m_value); }
    template <class T> T *as() { return std::get_if<T>(&m_value); }

    friend bool operator==(const AnnotationKind &, const AnnotationKind &) = default;

private:
    Value m_value;
};

// One mark on a capture.
struct Annotation {
    QUuid id;
    AnnotationKind kind;
    RGBA color;
    double lineWidth = 0;

    // A new mark with a fresh random identity.
    Annotation(AnnotationKind kind, RGBA color, double lineWidth);
    Annotation(QUuid id, AnnotationKind kind, RGBA color, double lineWidth);

    bool isPixelate() const { return kind.tag() == AnnotationKind::Tag::pixelate; }

    // A copy moved by v; identity, colour, width, sizes and text unchanged.
    Annotation translated(Vector v) const;

    // The rectangle the mark covers; the null rectangle for a stroke without points.
    Rect bounds() const;

    // Whether p, with a tolerance in image pixels, touches the mark.
    bool hitTest(Point p, double tolerance) const;

    friend bool operator==(const Annotation &, const Annotation &) = default;
};

// A size estimate for annotation text in the fixed-pitch face; each constant is a fraction of the
// font size.
namespace TextMetrics {
inline constexpr double paddingX = 0.45;
inline constexpr double paddingY = 0.28;
inline constexpr double advance = 0.6;
inline constexpr double lineHeight = 1.32;

// The lines of an annotation text: split at every line feed, empty lines kept, so an empty text is
// one empty line. A carriage return followed by a line feed is one character and does not split.
QStringList lines(const QString &text);

// The number of user-perceived characters (grapheme clusters) in a string.
int characterCount(const QString &text);

Size estimatedSize(const QString &text, double fontSize);
} // namespace TextMetrics

} // namespace lumenframe

template <> struct std::hash<lumenframe::RGBA> {
    std::size_t operator()(const lumenframe::RGBA &c) const noexcept { return lumenframe::qHash(c); }
};
