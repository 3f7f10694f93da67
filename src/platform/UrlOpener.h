#pragma once

// Opening an address in the desktop's own program for it: a web page in the user's browser, a folder
// in the file manager.

#include <QUrl>

#include <functional>

namespace lumenframe {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // `done`, when given, hears once, on the main thread, whether a program took the address: false
    // when none could be started or the one started reported a failure.
    virtual void open(const QUrl &url, std::function<void(bool opened)> done = {}) = 0;
};

} // namespace lumenframe
