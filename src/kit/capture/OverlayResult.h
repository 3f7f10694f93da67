#pragma once

#include "Geometry.h"
#include "capture/DisplayShot.h"

#include <variant>

namespace lumenframe {

// How the selection overlay ended.
class OverlayResult {
public:
    // A selection released on one display: `pixelRect` is in the pixels of `shot.image` (origin at its
    // top-left corner, whole pixels, inside the image).
    struct Area {
        DisplayShot shot;
        Rect pixelRect;
    };
    // A picked window; `fallback` is the part of it visible on the display where it was picked, in
    // that display's still, for when the window cannot be captured alone.
    struct Window {
        quint32 id = 0;
        Area fallback;
    };
    // Escape, or a pick or selection whose display was not matched to a still.
    struct Cancelled {};

    static OverlayResult area(const DisplayShot &shot, const Rect &pixelRect) { return {Area{shot, pixelRect}}; }
    static OverlayResult window(quint32 id, const Area &fallback) { return {Window{id, fallback}}; }
    static OverlayResult cancelled() { return {Cancelled{}}; }

    bool isCancelled() const { return std::holds_alternative<Cancelled>(value); }
    // The payload of the case, or nullptr for another case.
    const Area *asArea() const { return std::get_if<Area>(&value); }
    const Window *asWindow() const { return std::get_if<Window>(&value); }

    std::variant<Area, Window, Cancelled> value;
};

} // namespace lumenframe
