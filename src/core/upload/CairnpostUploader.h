#pragma once

#include "Uploader.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace lumenframe {

class UploadPayloads;
struct PreparedUpload;

// The current access token, or nothing when no one is signed in; fails when the session could not
// produce one.
using AccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

// Sends a capture to Cairnpost in two requests: "get-token" announces the file's MD5 and receives a
// one-time upload token, "upload" sends the file with it and receives the link. Signed-in users
// upload into their account; without a token the upload is anonymous.
class CairnpostUploader final : public Uploader {
public:
    // Waits the given number of seconds; fails when cancelled.
    using Sleep = std::function<QCoro::Task<void>(double seconds)>;
    using MakeBoundary = std::function<QString()>;
    // Told when the service refuses the bearer token sent with an upload, before the upload reports it:
    // the session then checks itself, so every view of the account agrees with what the upload says.
    using TokenRefused = std::function<QCoro::Task<>()>;

    // The service may ask the client to wait before the upload request. It is honoured up to this
    // many seconds: an absurd value would otherwise hold the upload at 6 % forever.
    static constexpr double maxTokenWait = 30.0;

    // session must outlive every upload; it is used from the thread it lives on (the main thread). The
    // file is prepared (decoded, re-encoded, hashed) by `payloads`, which must outlive every upload.
    CairnpostUploader(QNetworkAccessManager *session, AccessTokenProvider accessToken, qint64 limit,
                      UploadPayloads &payloads, Sleep sleep = {}, MakeBoundary makeBoundary = {},
                      TokenRefused tokenRefused = {});

    bool isAvailable() const override { return true; }

    // The file name sent is the preparer's ("image.png" or "image.jpg"), not filename.
    QCoro::Task<UploadResult> upload(QByteArray png, QString filename, UploadProgress progress) const override;

private:
    struct TokenGrant {
        QString token;
        double wait = 0;
    };

    static QCoro::Task<UploadResult> run(CairnpostUploader self, QByteArray png, UploadProgress progress);
    QCoro::Task<TokenGrant> getToken(QString md5, std::optional<QString> bearer) const;
    QCoro::Task<QUrl> send(const PreparedUpload &file, QString token, std::optional<QString> bearer,
                           UploadProgress progress) const;
    // Tells `m_tokenRefused` when the service refused the bearer token sent.
    QCoro::Task<> reportRefusal(int status, bool sentBearer) const;

    QNetworkAccessManager *m_session;
    AccessTokenProvider m_accessToken;
    UploadPayloads *m_payloads;
    Sleep m_sleep;
    qint64 m_limit;
    MakeBoundary m_makeBoundary;
    TokenRefused m_tokenRefused;
};

} // namespace lumenframe
