#pragma once

// The desktop's opener: xdg-open, which picks the program the user chose for the address (the
// default browser through the desktop's settings or $BROWSER). Where xdg-open is missing, Qt's own
// guess of a browser.

#include "UrlOpener.h"

namespace lumenframe {

class DesktopUrlOpener : public UrlOpener {
public:
    void open(const QUrl &url, std::function<void(bool opened)> done = {}) override;

    // How long an opener may run before it counts as having opened the address: xdg-open waits for a
    // browser it starts in the foreground, so one still running by then has a browser showing the page,
    // while one that finds no browser ends well within it.
    static constexpr int settleMs = 3000;
};

} // namespace lumenframe
