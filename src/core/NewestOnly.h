#pragma once

// Requests of which only the newest counts, such as what goes to the clipboard: each start()
// supersedes every earlier request. Work begun for a superseded request may still finish, but its
// result is dropped, so a slow render that ends last never overwrites what a later press gave.
// Interface thread only.

#include <QtGlobal>

namespace lumenframe {

class NewestOnly {
public:
    using Ticket = quint64;

    // A new request; every ticket given before is superseded.
    Ticket start() { return ++m_newest; }
    // Whether nothing was started since `ticket`.
    bool isNewest(Ticket ticket) const { return ticket == m_newest; }

private:
    Ticket m_newest = 0;
};

} // namespace lumenframe
