#pragma once

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace lumenframe::standin {

// The routes that take a request body, by method and path pattern (matched against the whole path, as
// the server matches its routes), so that a body no route takes is refused before it is read: the
// server would otherwise read it whole into memory just to answer 404.
class BodyRoutes {
public:
    void add(const std::string &method, const std::string &pattern);
    bool takes(const std::string &method, const std::string &path) const;

private:
    std::vector<std::pair<std::string, std::regex>> m_routes;
};

} // namespace lumenframe::standin
