#pragma once

#include "auth/OAuth.h"

#include <optional>

namespace lumenframe::test {

// The OAuthError a call ends with, if any.
template <typename F> std::optional<OAuthError> oauthError(F &&call)
{
    try {
        call();
    } catch (const OAuthError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace lumenframe::test
