// The stand-in as the application's own network stack meets it: QNetworkAccessManager over TLS
// trusting only the local CA, the multipart bytes the client writes, a file PUT, cut answers.
#include "StandinInstance.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryFile>

using namespace lumenframe::test;

namespace {

struct Reply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// The request, verb and body are taken by value because the coroutine keeps its own copies while
// suspended. The manager and the device are only borrowed: both must outlive the task, and the
// device must stay open until the reply finishes.
QCoro::Task<Reply> send(QNetworkAccessManager &nam, QNetworkRequest request, QByteArray verb, QByteArray body,
                        QIODevice *device = nullptr)
{
    // A 3xx answer comes back as it is instead of being followed, so the status is that of the
    // first answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = device ? nam.sendCustomRequest(request, verb, device) : nam.sendCustomRequest(request, verb, body);
    co_await reply;
    Reply result;
    // Without an HTTP answer, as after a failed handshake, the attribute is invalid and toInt()
    // gives 0, so `error` has to be checked too.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.body = reply->readAll();
    reply->deleteLater();
    co_return result;
}

class StandinQtClientTest : public ::testing::Test {
protected:
    // `path` is appended to the instance's origin, so it must begin with a slash. The CA is added
    // to a copy of the default configuration, which leaves other requests untrusting.
    QNetworkRequest request(const QString &path, bool trustLocalCa = true) const
    {
        QNetworkRequest request(QUrl(QString::fromStdString(instance.endpoint().origin) + path));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (trustLocalCa) tls.addCaCertificates(QString::fromStdString(instance.endpoint().caFile));
        request.setSslConfiguration(tls);
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("User-Agent", "Lumenframe/0.1.0 (Macintosh)");
        return request;
    }

    // Blocks the test while an event loop runs until the task is done, which also keeps `device`
    // valid for the whole transfer.
    Reply run(QNetworkRequest request, const QByteArray &verb, const QByteArray &body = {}, QIODevice *device = nullptr)
    {
        auto task = send(nam, std::move(request), verb, body, device);
        return QCoro::waitFor(task);
    }

    // Declared before the manager, so it is destroyed after it: the server is still running when
    // the manager goes.
    StandinInstance instance;
    QNetworkAccessManager nam;
};

// The multipart body exactly as the client writes it.
struct Form {
    // Written into each part as it is added, so change it before the first add(), or the earlier
    // parts no longer match contentType().
    QByteArray boundary = "----LumenframeFormBoundaryAbCdEfGh01234567";
    QByteArray body;
    void add(const QByteArray &name, const QByteArray &value)
    {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    // Values go into the headers unescaped, so names and filenames must hold no quotes or line
    // breaks.
    void add(const QByteArray &name, const QByteArray &filename, const QByteArray &type, const QByteArray &data)
    {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename +
                "\"\r\nContent-Type: " + type + "\r\n\r\n" + data + "\r\n";
    }
    // Appends the closing delimiter to a copy; `body` itself stays open for further parts.
    QByteArray encoded() const { return body + "--" + boundary + "--\r\n"; }
    QByteArray contentType() const { return "multipart/form-data; boundary=" + boundary; }
};

} // namespace

TEST_F(StandinQtClientTest, TrustsTheStandinOnlyThroughTheLocalCa)
{
    const Reply untrusted = run(request("/.well-known/oauth-authorization-server", false), "GET");
    EXPECT_EQ(untrusted.error, QNetworkReply::SslHandshakeFailedError);
    // The manager would otherwise reuse what it learnt from the refused connection.
    nam.clearConnectionCache();
    const Reply trusted = run(request("/.well-known/oauth-authorization-server"), "GET");
    EXPECT_EQ(trusted.status, 200) << trusted.error;
    EXPECT_EQ(QJsonDocument::fromJson(trusted.body).object().value("issuer").toString().toStdString(),
              instance.endpoint().origin);
}

TEST_F(StandinQtClientTest, ImageUploadWithTheClientsMultipartBytes)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // 8 signature bytes plus 300000 filler bytes make 300008, enough to look like a PNG by its
    // start without being a decodable image.
    png += QByteArray(300000, '\x7f');
    const QByteArray md5 = QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex();

    Form tokenForm;
    tokenForm.add("md5", md5);
    QNetworkRequest tokenRequest = request("/api/v2/get-token/");
    tokenRequest.setHeader(QNetworkRequest::ContentTypeHeader, tokenForm.contentType());
    const Reply token = run(tokenRequest, "POST", tokenForm.encoded());
    ASSERT_EQ(token.status, 200) << token.body.toStdString();
    const QByteArray uploadToken = QJsonDocument::fromJson(token.body).object().value("token").toString().toUtf8();

    Form form;
    form.boundary = "----LumenframeFormBoundaryZyXwVuTs98765432";
    form.add("token", uploadToken);
    form.add("image", "image.png", "image/png", png);
    QNetworkRequest uploadRequest = request("/api/v2/upload/");
    uploadRequest.setHeader(QNetworkRequest::ContentTypeHeader, form.contentType());
    const Reply upload = run(uploadRequest, "POST", form.encoded());
    ASSERT_EQ(upload.status, 200) << upload.body.toStdString();
    const QUrl link(QJsonDocument::fromJson(upload.body).object().value("image").toString());
    EXPECT_EQ(link.scheme(), "https");

    // Only the link's path is kept, since request() puts the instance's own origin in front.
    QNetworkRequest fetch = request(link.path());
    const Reply image = run(fetch, "GET");
    EXPECT_EQ(image.body, png);
}

TEST_F(StandinQtClientTest, RecordingFilePutCarriesOnlyItsContentType)
{
    auto http = instance.endpoint().client();
    const auto tokens = signIn(*http, "pro@test.invalid", StandinInstance::kPassword);
    const QByteArray bearer = "Bearer " + QByteArray::fromStdString(tokens["access_token"].get<std::string>());

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const QByteArray bytes(2 * 1024 * 1024, 'm');
    file.write(bytes);
    // Pushes the buffered bytes out to the file before it is sent.
    file.flush();

    QNetworkRequest start = request("/api/v4/videos/start");
    start.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    start.setRawHeader("Authorization", bearer);
    const Reply started = run(start, "POST", "{\"size\":" + QByteArray::number(bytes.size()) + "}");
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    const QJsonObject answer = QJsonDocument::fromJson(started.body).object();

    // Built without request(), so no Accept, User-Agent or Authorization is set here; only the TLS
    // configuration is borrowed, for the local CA.
    QNetworkRequest put(QUrl(answer.value("uploadUrl").toString()));
    put.setSslConfiguration(request("/").sslConfiguration());
    put.setHeader(QNetworkRequest::ContentTypeHeader, "video/mp4");
    // Writing left the position at the end, and the upload reads from the current position:
    // without this no content would be sent.
    file.seek(0);
    const Reply sent = run(put, "PUT", {}, &file);
    EXPECT_EQ(sent.status, 200);
    const auto log = instance.endpoint().control("GET", "/_control/requests");
    // This test sends a single PUT to its own server, so the first match is the file transfer.
    const auto record = std::find_if(log.begin(), log.end(), [](const auto &e) { return e["method"] == "PUT"; });
    ASSERT_NE(record, log.end());
    EXPECT_EQ((*record)["authorization"], "none");
    EXPECT_EQ((*record)["contentType"], "video/mp4");
    // 2 * 1024 * 1024 = 2097152 bytes, the same size announced to the start route.
    EXPECT_EQ((*record)["receivedBytes"], bytes.size());

    QNetworkRequest finish = request("/api/v4/videos/finish");
    finish.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    finish.setRawHeader("Authorization", bearer);
    const QJsonObject body{{"id", answer.value("id")}, {"width", 1280}, {"height", 720}, {"duration", 12.5}};
    const Reply finished = run(finish, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact));
    EXPECT_EQ(finished.status, 200) << finished.body.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(finished.body).object().value("page").toString().startsWith("https://"));
}

TEST_F(StandinQtClientTest, CutAnswersAndOversizedBodiesReachTheClientAsSuch)
{
    // control() throws unless the fault is accepted, so the request below never runs against an
    // unscripted route.
    instance.endpoint().control("POST", "/_control/faults", {{"path", "/api/v4/mac/latest"}, {"status", 200},
                                                             {"body", {{"version", "2.0.0"}, {"notes", {"a", "b"}}}},
                                                             {"truncate", true}});
    const Reply cut = run(request("/api/v4/mac/latest"), "GET");
    // The scripted status is 200, so the status cannot reveal the cut; the network error has to.
    EXPECT_NE(cut.error, QNetworkReply::NoError);

    Form form;
    form.add("token", "t");
    // 12 MiB of image data, with a placeholder token: the expected answer is about the size, and
    // its JSON body must still be readable after the refused upload.
    form.add("image", "image.png", "image/png", QByteArray(12 * 1024 * 1024, 'b'));
    QNetworkRequest big = request("/api/v2/upload/");
    big.setHeader(QNetworkRequest::ContentTypeHeader, form.contentType());
    const Reply refused = run(big, "POST", form.encoded());
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(QJsonDocument::fromJson(refused.body).object().value("error").toString(), "File too big");
}
