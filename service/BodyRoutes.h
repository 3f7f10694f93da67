#pragma once

#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace lumenframe::standin {

// The routes that take a request body, by method and path pattern (matched against the whole path, as
// the server matches its routes), with how much each takes and how, so that a body is refused from
// its head before it is read: one no route takes, one longer than its route needs.
class BodyRoutes {
public:
    struct Route {
        std::string method;
        std::regex pattern;
        // Read whole into memory before the route runs (else the route streams it as it arrives).
        bool inMemory;
        // The longest body it takes; may follow the settings.
        std::function<std::int64_t()> maxBytes;
    };

    void add(const std::string &method, const std::string &pattern, bool inMemory,
             std::function<std::int64_t()> maxBytes);
    // The route that takes this request's body; nullptr when none does.
    const Route *find(const std::string &method, const std::string &path) const;

private:
    std::vector<Route> m_routes;
};

} // namespace lumenframe::standin
