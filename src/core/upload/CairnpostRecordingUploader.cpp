#include "upload/CairnpostRecordingUploader.h"

#include "Executor.h"
#include "network/Cairnpost.h"
#include "network/HTTP.h"
#include "upload/MonotonicProgress.h"
#include "upload/ServiceJson.h"
#include "upload/ServiceRequest.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace lumenframe {
namespace {

constexpr std::chrono::seconds jsonTimeout{60};
// The file may be hundreds of megabytes on a slow uplink; the timeout counts inactivity only.
constexpr std::chrono::seconds transferTimeout{120};
constexpr const char *replacedText = "The recording's file was moved or replaced since it was saved. Nothing was sent";

// Sends one JSON request with the bearer token and hands back the success answer's object.
QCoro::Task<QJsonObject> post(QNetworkAccessManager *session, QUrl url, QJsonObject object, QString token)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
    request.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    request.timeout = jsonTimeout;
    const HttpResponse response = co_await sendOrOffline<RecordingUploadError>(session, std::move(request));

    if (response.isSuccess()) {
        if (auto body = ServiceJson::object(response.body)) co_return *body;
        throw RecordingUploadError::invalidResponse();
    }
    if (response.status == 402) throw RecordingUploadError::proRequired();
    if (response.status == 401) throw RecordingUploadError::signInRequired();
    std::optional<QString> code;
    std::optional<QString> error;
    if (auto object = ServiceJson::object(response.body)) {
        ServiceJson::Reader body(std::move(*object));
        code = body.string("code");
        error = body.string("error");
        if (!body.ok()) // an unreadable body counts as no body
            code = error = std::nullopt;
    }
    if (code == QLatin1String("pro-required")) throw RecordingUploadError::proRequired();
    if (error && !error->isEmpty()) throw RecordingUploadError::rejected(*error);
    throw RecordingUploadError::server(response.status);
}

// The recording's file, open for reading: the very file the writer put there, never what a link at its
// name leads to nor another file moved to its name (in a save folder others can write to, either may
// be there by now, and a file made after the recording was deleted may even carry its inode number).
// The descriptor, or the text for the user. Any thread: it may read the whole file.
struct Opened {
    int fd = -1;
    QString error;
};

Opened openRecording(const RecordingOutput &recording)
{
    if (!recording.url.isLocalFile()) return {-1, QStringLiteral("The recording's file couldn't be read")};
    // Never waits on a FIFO at the name, never follows a link.
    const int fd = ::open(QFile::encodeName(recording.url.toLocalFile()).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) return {-1, QString::fromLatin1(replacedText)};
    if (fd < 0) return {-1, QStringLiteral("The recording's file couldn't be read")};
    if (!recording.file.matches(fd)) {
        ::close(fd);
        return {-1, QString::fromLatin1(replacedText)};
    }
    return {fd, {}};
}

// Checking a file by its contents reads all of it, which the interface thread never waits for.
Executor &checking()
{
    static Executor executor(QStringLiteral("Recording file check"), 1);
    return executor;
}

// Sends the file to the storage address with its content type and nothing of the service's: the
// address belongs to the storage, which must never see the user's token. What the session adds for
// its own transport is the session's. Only the answer's status counts.
QCoro::Task<void> put(QNetworkAccessManager *session, std::shared_ptr<QFile> device, QUrl storage, TransferFloor floor,
                      UploadProgress progress)
{

    HttpRequest request;
    request.method = "PUT";
    request.url = std::move(storage);
    request.headers = {{"Content-Type", "video/mp4"}};
    request.standardHeaders = false;
    request.bodyDevice = device;
    request.timeout = transferTimeout;
    request.floor = floor;
    request.bodyIgnored = true;
    const UploadProgressDelegate delegate(std::move(progress));
    request.onBodyDataSent = [delegate](qint64 sent, qint64 expected) { delegate.didSendBodyData(sent, expected); };
    const HttpResponse response = co_await sendOrOffline<RecordingUploadError>(session, std::move(request));
    if (!response.isSuccess()) throw RecordingUploadError::server(response.status);
}

} // namespace

RecordingUploadError::RecordingUploadError(Kind kind, QString text, int status)
    : m_kind(kind), m_text(std::move(text)), m_status(status), m_what(description().toUtf8())
{
}

RecordingUploadError RecordingUploadError::rejected(const QString &text) { return {Kind::rejected, text}; }
RecordingUploadError RecordingUploadError::server(int status) { return {Kind::server, {}, status}; }
RecordingUploadError RecordingUploadError::signInRequired() { return RecordingUploadError(Kind::signInRequired); }
RecordingUploadError RecordingUploadError::proRequired() { return RecordingUploadError(Kind::proRequired); }
RecordingUploadError RecordingUploadError::offline() { return RecordingUploadError(Kind::offline); }
RecordingUploadError RecordingUploadError::invalidResponse() { return RecordingUploadError(Kind::invalidResponse); }

QString RecordingUploadError::description() const
{
    switch (m_kind) {
    case Kind::rejected:
        return m_text;
    case Kind::server:
        return QStringLiteral("Cairnpost had a problem (HTTP %1). Try again").arg(m_status);
    case Kind::signInRequired:
        return QStringLiteral("Sign in to Cairnpost to get a link");
    case Kind::proRequired:
        return QStringLiteral("Links for recordings need Cairnpost Pro");
    case Kind::offline:
        return QStringLiteral("You're offline. The recording is saved");
    case Kind::invalidResponse:
        return QStringLiteral("Cairnpost sent an unexpected response");
    }
    return {};
}

CairnpostRecordingUploader::CairnpostRecordingUploader(QNetworkAccessManager *session, AccessTokenProvider accessToken,
                                                       TransferFloor transferFloor, TokenRefused tokenRefused)
    : m_session(session), m_accessToken(std::move(accessToken)), m_transferFloor(transferFloor),
      m_tokenRefused(std::move(tokenRefused))
{
}

QCoro::Task<QJsonObject> CairnpostRecordingUploader::postSignedIn(QUrl url, QJsonObject body, QString token) const
{
    bool refused = false;
    try {
        co_return co_await post(m_session, std::move(url), std::move(body), std::move(token));
    } catch (const RecordingUploadError &error) {
        if (error.kind() != RecordingUploadError::Kind::signInRequired || !m_tokenRefused) throw;
        refused = true;
    }
    if (refused) {
        QCoro::Task<> checking = m_tokenRefused();
        co_await std::move(checking);
    }
    throw RecordingUploadError::signInRequired();
}

QCoro::Task<QUrl> CairnpostRecordingUploader::upload(RecordingOutput recording, UploadProgress progress) const
{
    return run(*this, std::move(recording), std::move(progress));
}

QCoro::Task<QUrl> CairnpostRecordingUploader::run(CairnpostRecordingUploader self, RecordingOutput recording,
                                                  UploadProgress progress)
{
    const MonotonicProgress report(std::move(progress));

    std::optional<QString> token;
    try {
        QCoro::Task<std::optional<QString>> asking = self.m_accessToken();
        token = co_await std::move(asking);
    } catch (...) {
        throw RecordingUploadError::rejected(QStringLiteral("Couldn't refresh your Cairnpost sign-in. Try again"));
    }
    if (!token) throw RecordingUploadError::signInRequired();
    // JSON has no NaN or infinity (Qt would quietly send null): such a length is refused here,
    // before the service hears of the recording.
    if (!std::isfinite(recording.duration)) throw RecordingUploadError::invalidResponse();

    // Opened before the service hears of it, and read through this descriptor only: a file put at its
    // name later is never what is sent.
    auto opening = checking().run([recording] { return openRecording(recording); });
    const Opened opened = co_await std::move(opening);
    if (opened.fd < 0) throw std::runtime_error(opened.error.toStdString());
    const auto file = std::make_shared<QFile>();
    if (!file->open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        throw std::runtime_error("The recording's file couldn't be read");
    }

    const QJsonObject startBody{{QStringLiteral("size"), recording.bytes}};
    const QJsonObject started = co_await self.postSignedIn(Cairnpost::videoStartURL(), startBody, *token);
    ServiceJson::Reader start(started);
    const std::optional<QString> id = start.string("id");
    const std::optional<QUrl> storage = ServiceJson::httpsLink(start.string("uploadUrl"));
    if (!start.ok() || !id || !storage) throw RecordingUploadError::invalidResponse();
    report(0.02);

    const auto fileProgress = [report](double fraction) { report(0.02 + 0.95 * fraction); };
    co_await put(self.m_session, file, *storage, self.m_transferFloor, fileProgress);

    const QJsonObject finishBody{{QStringLiteral("id"), *id},
                                 {QStringLiteral("width"), recording.width},
                                 {QStringLiteral("height"), recording.height},
                                 {QStringLiteral("duration"), recording.duration}};
    const QJsonObject finished = co_await self.postSignedIn(Cairnpost::videoFinishURL(), finishBody, *token);
    ServiceJson::Reader finish(finished);
    const std::optional<QUrl> page = ServiceJson::httpsLink(finish.string("page"));
    if (!finish.ok() || !page) throw RecordingUploadError::invalidResponse();
    report(1.0);
    co_return *page;
}

} // namespace lumenframe
