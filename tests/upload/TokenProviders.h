#pragma once

// Access tokens as the uploaders ask for them, without a signed-in account behind them.

#include "upload/CairnpostUploader.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace lumenframe::test {

inline QCoro::Task<std::optional<QString>> giveToken(std::optional<QString> token) { co_return token; }

inline QCoro::Task<std::optional<QString>> failToGiveToken()
{
    throw std::runtime_error("keychain locked");
    co_return std::nullopt;
}

// Gives `token` every time; nothing means signed out.
inline AccessTokenProvider tokenProvider(std::optional<QString> token)
{
    return [token] { return giveToken(token); };
}

} // namespace lumenframe::test
