#pragma once

#include "network/HTTP.h"

#include <QCoro/QCoroTask>

namespace lumenframe {

// Sends one request to the service and names its failures in the uploader's own terms: no network
// as Error::offline(), an answer too large to be the service's as Error::invalidResponse(). Other
// transport failures pass through unchanged.
template <typename Error>
QCoro::Task<HttpResponse> sendOrOffline(QNetworkAccessManager *session, HttpRequest request)
{
    try {
        co_return co_await sendRequest(session, std::move(request));
    } catch (const TransportError &error) {
        if (NetworkErrors::isOffline(error)) throw Error::offline();
        throw;
    } catch (const ResponseTooLarge &) {
        throw Error::invalidResponse();
    }
}

} // namespace lumenframe
