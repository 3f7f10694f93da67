#include "upload/CairnpostUploader.h"

#include "network/Cairnpost.h"
#include "network/Crypto.h"
#include "network/HTTP.h"
#include "upload/MonotonicProgress.h"
#include "upload/ServiceJson.h"
#include "upload/ServiceRequest.h"
#include "upload/UploadPreparer.h"

#include "upload/UploadPayloads.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <cmath>

namespace lumenframe {
namespace {

constexpr std::chrono::seconds requestTimeout{60};
// The inactivity timeout restarts with every byte, so a server that drips its answer would hold the
// panel at a few percent for as long as it likes. Asking for a token is a few hundred bytes each way:
// half a minute is far beyond any answer that is coming, and about as long as anyone watches a bar
// that does not move.
constexpr std::chrono::seconds tokenDeadline{30};
// The image itself may take long on a slow uplink, so it has no deadline: it must keep moving at the
// transfer floor, which also ends an answer dripped after it within a window and a quarter.
constexpr TransferFloor imageFloor = slowestUsableTransfer;

const QString refreshFailedText =
    QStringLiteral("Couldn't refresh your Cairnpost sign-in. Try again, or sign out to upload anonymously");

QCoro::Task<void> sleepSeconds(double seconds)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(std::llround(seconds * 1000.0)));
}

HttpRequest multipartPost(const QUrl &url, const MultipartForm &form, const std::optional<QString> &bearer)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", form.contentType().toUtf8()}};
    if (bearer) request.headers.append({"Authorization", "Bearer " + bearer->toUtf8()});
    request.bodyDevice = form.device();
    request.timeout = requestTimeout;
    return request;
}

// A success status hands over the body's object; any other status fails with the service's
// "error" text, or with the status.
ServiceJson::Reader successBody(const HttpResponse &response)
{
    if (response.isSuccess()) {
        if (auto object = ServiceJson::object(response.body)) return ServiceJson::Reader(std::move(*object));
        throw UploadError::invalidResponse();
    }
    if (auto object = ServiceJson::object(response.body)) {
        ServiceJson::Reader body(std::move(*object));
        const std::optional<QString> error = body.string("error");
        if (body.ok() && error && !error->isEmpty()) throw UploadError::rejected(*error);
    }
    throw UploadError::server(response.status);
}

} // namespace

CairnpostUploader::CairnpostUploader(QNetworkAccessManager *session, AccessTokenProvider accessToken, qint64 limit,
                                     UploadPayloads &payloads, Sleep sleep, MakeBoundary makeBoundary,
                                     TokenRefused tokenRefused)
    : m_session(session), m_accessToken(std::move(accessToken)), m_payloads(&payloads),
      m_sleep(sleep ? std::move(sleep) : Sleep(&sleepSeconds)), m_limit(limit),
      m_makeBoundary(makeBoundary ? std::move(makeBoundary) : MakeBoundary(&MultipartForm::makeBoundary)),
      m_tokenRefused(std::move(tokenRefused))
{
}

QCoro::Task<> CairnpostUploader::reportRefusal(int status, bool sentBearer) const
{
    if (status != 401 || !sentBearer || !m_tokenRefused) co_return;
    QCoro::Task<> checking = m_tokenRefused();
    co_await std::move(checking);
}

QCoro::Task<UploadResult> CairnpostUploader::upload(QByteArray png, QString, UploadProgress progress) const
{
    // The coroutine works on its own copy, so the caller's uploader may go away meanwhile.
    return run(*this, std::move(png), std::move(progress));
}

QCoro::Task<UploadResult> CairnpostUploader::run(CairnpostUploader self, QByteArray png, UploadProgress progress)
{
    const MonotonicProgress report(std::move(progress));

    const qint64 limit = self.m_limit;
    auto preparing = self.m_payloads->prepareUpload(std::move(png), limit);
    UploadPayload preparation = co_await std::move(preparing);
    if (preparation.error) throw *preparation.error;
    const PreparedUpload prepared = std::move(*preparation.file);

    std::optional<QString> bearer;
    try {
        QCoro::Task<std::optional<QString>> asking = self.m_accessToken();
        bearer = co_await std::move(asking);
    } catch (...) {
        throw UploadError::session(refreshFailedText);
    }

    report(0.02);
    // One retry when the upload token went stale between the two requests.
    for (int attempt = 0;; ++attempt) {
        const TokenGrant grant = co_await self.getToken(preparation.md5, bearer);
        report(0.06);
        if (grant.wait > 0) co_await self.m_sleep(std::min(grant.wait, maxTokenWait));
        try {
            const auto bodyProgress = [report](double fraction) { report(0.08 + 0.9 * fraction); };
            const QUrl link = co_await self.send(prepared, grant.token, bearer, bodyProgress);
            report(1.0);
            co_return UploadResult{link, QStringLiteral("![Screenshot](") + link.toString(QUrl::FullyEncoded) + u')',
                                   prepared.note};
        } catch (const UploadError &error) {
            const bool staleToken =
                error.kind() == UploadError::Kind::rejected && error.text() == QLatin1String("Invalid Token");
            if (!staleToken || attempt > 0) throw;
        }
    }
}

QCoro::Task<CairnpostUploader::TokenGrant> CairnpostUploader::getToken(QString md5, std::optional<QString> bearer) const
{
    MultipartForm form(m_makeBoundary());
    form.add(QStringLiteral("md5"), md5);
    HttpRequest request = multipartPost(Cairnpost::getTokenURL(), form, bearer);
    request.deadline = tokenDeadline;
    const HttpResponse response = co_await sendOrOffline<UploadError>(m_session, std::move(request));
    co_await reportRefusal(response.status, bearer.has_value());

    ServiceJson::Reader body = successBody(response);
    const std::optional<QString> token = body.string("token");
    const std::optional<double> wait = body.number("token_valid_after_seconds");
    const std::optional<QString> error = body.string("error");
    if (!body.ok()) throw UploadError::invalidResponse();
    if (error && !error->isEmpty()) throw UploadError::rejected(*error);
    if (!token || token->isEmpty()) throw UploadError::invalidResponse();
    co_return TokenGrant{*token, wait && *wait >= 0 ? *wait : 0.0};
}

QCoro::Task<QUrl> CairnpostUploader::send(const PreparedUpload &file, QString token, std::optional<QString> bearer,
                                          UploadProgress progress) const
{
    MultipartForm form(m_makeBoundary());
    form.add(QStringLiteral("token"), token);
    form.add(QStringLiteral("image"), file.filename, file.contentType, file.data);
    HttpRequest request = multipartPost(Cairnpost::uploadURL(), form, bearer);
    request.floor = imageFloor;
    const UploadProgressDelegate delegate(std::move(progress));
    request.onBodyDataSent = [delegate](qint64 sent, qint64 expected) { delegate.didSendBodyData(sent, expected); };
    const HttpResponse response = co_await sendOrOffline<UploadError>(m_session, std::move(request));
    co_await reportRefusal(response.status, bearer.has_value());

    ServiceJson::Reader body = successBody(response);
    const std::optional<QString> image = body.string("image");
    const std::optional<QString> page = body.string("page");
    const std::optional<QString> error = body.string("error");
    if (!body.ok()) throw UploadError::invalidResponse();
    if (error && !error->isEmpty()) throw UploadError::rejected(*error);
    const std::optional<QString> linkText = image ? image : page;
    if (!linkText) throw UploadError::invalidResponse();
    const std::optional<QUrl> link = ServiceJson::httpsLink(*linkText);
    if (!link) throw UploadError::invalidResponse();
    co_return *link;
}

} // namespace lumenframe
