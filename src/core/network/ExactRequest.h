#pragma once

// An HTTPS request that carries exactly the headers its caller gives, besides the Host and
// Content-Length that HTTP/1.1 needs. Qt's network access adds a browser's User-Agent, Accept-Encoding
// and Accept-Language to every request, and no caller can take them off; an address that belongs to
// someone else (a recording's storage address) must be told nothing about the client.
//
// The contract is sendRequest's (HTTP.h) for what it supports: every HTTP answer comes back as an
// HttpResponse; a failure below HTTP throws TransportError (a refused certificate as an untrusted
// connection, never "offline"); the timeout counts inactivity; an answer larger than maxResponseBytes
// throws ResponseTooLarge; TLS trusts serviceSslConfiguration() and never ignores an error; redirects
// are returned, not followed. Only https URLs; no cancellation.

#include "network/HTTP.h"

#include <QCoro/QCoroTask>

namespace lumenframe::ExactRequest {

// The request line, Host, the caller's headers in their order, then Content-Length when there is a
// body (the device's size or the body's), the body, and nothing else.
QCoro::Task<HttpResponse> send(HttpRequest request);

} // namespace lumenframe::ExactRequest
