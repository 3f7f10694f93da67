#pragma once

#include "Uploader.h"
#include "network/HTTP.h"
#include "recording/RecordingPlan.h"
#include "upload/CairnpostUploader.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>

class QNetworkAccessManager;

namespace lumenframe {

// The failures of a recording upload; description() is the text the user sees. The recording
// controller tells signInRequired and proRequired apart to offer sign-in or the plans page.
class RecordingUploadError : public std::exception {
public:
    enum class Kind { rejected, server, signInRequired, proRequired, offline, invalidResponse };

    static RecordingUploadError rejected(const QString &text);
    static RecordingUploadError server(int status);
    static RecordingUploadError signInRequired();
    static RecordingUploadError proRequired();
    static RecordingUploadError offline();
    static RecordingUploadError invalidResponse();

    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }
    int status() const { return m_status; }

    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const RecordingUploadError &a, const RecordingUploadError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_status == b.m_status;
    }

private:
    RecordingUploadError(Kind kind, QString text = {}, int status = 0);

    Kind m_kind;
    QString m_text;
    int m_status;
    QByteArray m_what;
};

// Sends a finished recording in three requests: "videos/start" announces its size and receives an id
// and a storage address, a PUT sends the file there, "videos/finish" reports its size and length and
// receives the link of its page. Only signed-in users may upload recordings.
class CairnpostRecordingUploader {
public:
    // The slowest the file's transfer may go before it counts as offline.
    static constexpr TransferFloor defaultTransferFloor = slowestUsableTransfer;

    // Awaited when the service refuses the access token, before the upload fails with signInRequired:
    // whoever holds the sign-in finds out whether it still stands, so that everything showing the
    // account follows the refusal rather than only this upload.
    using TokenRefused = std::function<QCoro::Task<>()>;

    // session must outlive every upload; it is used from the thread it lives on (the main thread).
    CairnpostRecordingUploader(QNetworkAccessManager *session, AccessTokenProvider accessToken,
                               TransferFloor transferFloor = defaultTransferFloor, TokenRefused tokenRefused = {});

    // The page's link. Fails with RecordingUploadError, or with the transport's or the file's own
    // error. The file is never changed.
    QCoro::Task<QUrl> upload(RecordingOutput recording, UploadProgress progress) const;

private:
    static QCoro::Task<QUrl> run(CairnpostRecordingUploader self, RecordingOutput recording, UploadProgress progress);
    // A JSON request with the bearer token; a refusal of the token is reported before it fails.
    QCoro::Task<QJsonObject> postSignedIn(QUrl url, QJsonObject body, QString token) const;

    QNetworkAccessManager *m_session;
    AccessTokenProvider m_accessToken;
    TransferFloor m_transferFloor;
    TokenRefused m_tokenRefused;
};

} // namespace lumenframe
