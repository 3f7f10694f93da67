#include "BodyRoutes.h"

namespace lumenframe::standin {

void BodyRoutes::add(const std::string &method, const std::string &pattern)
{
    m_routes.emplace_back(method, std::regex(pattern));
}

bool BodyRoutes::takes(const std::string &method, const std::string &path) const
{
    for (const auto &[routeMethod, pattern] : m_routes)
        if (routeMethod == method && std::regex_match(path, pattern)) return true;
    return false;
}

} // namespace lumenframe::standin
