/*
 * Keeps routes in the order added; a lookup scans them and the first match wins.
 */
#include "BodyRoutes.h"

namespace lumenframe::standin {

void BodyRoutes::add(const std::string &method, const std::string &pattern, bool inMemory,
                     std::function<std::int64_t()> maxBytes)
{
    m_routes.push_back(Route{method, std::regex(pattern), inMemory, std::move(maxBytes)});
}

// The result points into m_routes, so a later add() can leave it dangling.
const BodyRoutes::Route *BodyRoutes::find(const std::string &method, const std::string &path) const
{
    for (const Route &route : m_routes)
        if (route.method == method && std::regex_match(path, route.pattern)) return &route;
    return nullptr;
}

} // namespace lumenframe::standin
