#pragma once

// The desktop's opener: xdg-open, which picks the program the user chose for the address (the
// default browser through the desktop's settings or $BROWSER). Where xdg-open is missing, Qt's own
// guess of a browser.

#include "UrlOpener.h"

namespace lumenframe {

class DesktopUrlOpener : public UrlOpener {
public:
    // `done` hears when xdg-open ends, however long it takes: it searches the desktop's settings through
    // a chain of shell scripts, which on a busy machine can take many seconds before it finds no program,
    // and it stays for a browser it starts in the foreground until that browser ends. A still running
    // opener is never taken for one that opened the address: its failure, late, is still heard.
    void open(const QUrl &url, std::function<void(bool opened)> done = {}) override;
};

} // namespace lumenframe
