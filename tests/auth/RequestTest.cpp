/*
 * Runs sendRequest against scripted local servers and checks what a caller gets back: an
 * HttpResponse, a TransportError or ResponseTooLarge. A test registers a handler on the fake
 * service, builds an HttpRequest, sends it through the fixture, then inspects the outcome and
 * often what the service recorded. The slow and oversized cases tell three time limits apart
 * (inactivity timeout, whole-answer deadline, transfer floor) and check the size limit, mostly by
 * measuring elapsed time or the kind of error. A handler must be registered before the request is
 * sent, and whatever it captures by reference must outlive that request.
 */
#include "Await.h"
#include "FakeService.h"

#include "network/HTTP.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;
using namespace std::chrono_literals;

namespace {

// GoogleTest builds a new fixture for each test, so the recorded requests start out empty. That is
// why tests can read requests()[0] as their own first request.
class Request : public ::testing::Test {
protected:
    // await runs the task to its end and hands back its response, or lets its exception out for
    // the test or failure() to catch. The request is taken by value, so a test that passes an
    // lvalue can still compare against its own copy afterwards.
    HttpResponse send(HttpRequest request, std::shared_ptr<RequestCancellation> cancel = {})
    {
        return await(sendRequest(&nam, std::move(request), std::move(cancel)));
    }

    // The TransportError a request ends with.
    std::optional<TransportError> failure(HttpRequest request, std::shared_ptr<RequestCancellation> cancel = {})
    {
        // Only TransportError is turned into a value. An exception of another type passes through
        // and fails the test that called.
        try {
            send(std::move(request), std::move(cancel));
        } catch (const TransportError &error) {
            return error;
        }
        // An empty result means an answer arrived, whatever its status, so callers assert that
        // there is an error before they dereference it.
        return std::nullopt;
    }

    // Sets only the URL and the inactivity timeout. The method keeps its default, which reaches
    // handlers registered for GET, and tests of other methods overwrite it.
    HttpRequest get(const QString &path, std::chrono::milliseconds timeout = 5s)
    {
        HttpRequest request;
        request.url = QUrl(service.url(path));
        request.timeout = timeout;
        return request;
    }

    // Members are destroyed in reverse order, so the service goes away before the manager that
    // connected to it.
    QNetworkAccessManager nam;
    FakeService service;
};

TEST_F(Request, SendsTheCallersHeadersThenTheStandardOnes)
{
    service.on("POST", "/echo", [](const FakeRequest &, const FakeResponder &r) { r.json(201, R"({"ok":true})"); });
    HttpRequest request = get("/echo");
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Authorization", "Bearer t"}};
    request.body = "a=1";
    const HttpResponse response = send(request);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, R"({"ok":true})");
    ASSERT_EQ(service.requests().size(), 1);
    const FakeRequest &received = service.requests()[0];
    EXPECT_EQ(received.header("Accept"), "application/json");
    // The expected version follows the same fallback as the sender: a test binary that sets no
    // application version must still announce 0.1.0 and not an empty version.
    EXPECT_EQ(received.header("User-Agent"),
              QStringLiteral("Lumenframe/%1 (Macintosh)")
                  .arg(QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral("0.1.0")
                                                                        : QCoreApplication::applicationVersion())
                  .toUtf8());
    EXPECT_EQ(received.header("Authorization"), "Bearer t");
    EXPECT_EQ(received.body, "a=1");
}

TEST_F(Request, LeavesTheStandardHeadersOutWhenAsked)
{
    service.on("PUT", "/storage", [](const FakeRequest &, const FakeResponder &r) { r.respond(200, ""); });
    HttpRequest request = get("/storage");
    request.method = "PUT";
    request.standardHeaders = false;
    request.headers = {{"Content-Type", "video/mp4"}};
    request.body = "mp4";
    EXPECT_EQ(send(request).status, 200);
    // These check that the application's own values are gone, not that the headers are absent,
    // because Qt's HTTP stack adds a User-Agent of its own when none is set.
    EXPECT_NE(service.requests()[0].header("Accept"), "application/json");
    EXPECT_FALSE(service.requests()[0].header("User-Agent").startsWith("Lumenframe"));
}

TEST_F(Request, ErrorStatusesAreAnswersNotFailures)
{
    service.on("GET", "/broken", [](const FakeRequest &, const FakeResponder &r) { r.json(500, R"({"error":"x"})"); });
    const HttpResponse response = send(get("/broken"));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, R"({"error":"x"})");
    // No handler is registered for this path, and the service's 404 must come back as a response
    // just like the scripted 500.
    EXPECT_EQ(send(get("/missing")).status, 404);
}

TEST_F(Request, NeverFollowsARedirectWithTheBodyOrTheBearerToken)
{
    // A second service on its own port, so a followed redirect would show up as a recorded request
    // there.
    FakeService elsewhere;
    elsewhere.on("POST", "/steal", [](const FakeRequest &, const FakeResponder &r) { r.json(200, "{}"); });
    const QByteArray target =
        QStringLiteral("https://localhost:%1/steal").arg(QUrl(elsewhere.origin()).port()).toUtf8();
    // 307 is the telling status here: it obliges a client that follows it to repeat the same
    // method and body, so following would resend the refresh token. Qt 6 follows redirects by
    // default, so the sender has to turn that off.
    service.on("POST", "/token", [target](const FakeRequest &, const FakeResponder &r) {
        r.respond(307, "", "text/plain", {{"Location", target}});
    });
    HttpRequest request = get("/token");
    request.method = "POST";
    request.headers = {{"Authorization", "Bearer secret"}};
    request.body = "refresh_token=secret";
    EXPECT_EQ(send(request).status, 307);
    // Gives a follow-up request that was already queued a chance to start before the other service
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(elsewhere.requests().size(), 0);
}

TEST_F(Request, OurTimeoutIsOfflineWhileACancellationIsNot)
{
    // The handler only stores its responder and writes nothing, so the requests to this path can
    // end only by timeout or cancellation. It lives outside the handler to last across them.
    FakeResponder held;
    service.on("GET", "/slow", [&held](const FakeRequest &, const FakeResponder &r) { held = r; });

    const auto timedOut = failure(get("/slow", 200ms));
    ASSERT_TRUE(timedOut);
    EXPECT_TRUE(timedOut->timedOut());
    EXPECT_FALSE(timedOut->isCancellation());
    EXPECT_TRUE(NetworkErrors::isOffline(*timedOut));

    auto cancel = std::make_shared<RequestCancellation>();
    // Fires at 150 ms, far inside the 5 s default timeout of get(), so the error can come only
    // from the cancellation. The lambda holds its own shared pointer, which keeps the object alive
    // until the timer runs.
    QTimer::singleShot(150ms, [cancel] { cancel->cancel(); });
    const auto cancelled = failure(get("/slow"), cancel);
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->isCancellation());
    EXPECT_FALSE(NetworkErrors::isOffline(*cancelled));

    // Once cancelled, the same cancellation stops a new request before it is sent.
    const int before = int(service.requests().size());
    const auto again = failure(get("/slow"), cancel);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isCancellation());
    EXPECT_EQ(service.requests().size(), before);
}

TEST_F(Request, TheTimeoutCountsInactivityNotTheWholeTransfer)
{
    // Twenty body bytes, one every 100 ms: at least 2 s in all, against a timeout of 1.5 s that only a
    // machine stalling either end for far longer than a byte's gap could reach between two bytes.
    constexpr int bytes = 20;
    service.on("GET", "/trickle", [](const FakeRequest &, const FakeResponder &r) {
        r.write(QByteArray("HTTP/1.1 200 OK\r\nContent-Length: ") + QByteArray::number(bytes) +
                "\r\nConnection: close\r\n\r\n");
        // The handler returns before the first tick, so the timer has to live on the heap. It
        // deletes itself once the last byte is out.
        auto *timer = new QTimer;
        // The slot's lambda is not mutable and could not increment a captured int, so the count
        // sits behind a shared pointer.
        auto sent = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, [timer, sent, r] {
            r.write("x");
            if (++*sent == bytes) {
                r.finish();
                timer->deleteLater();
            }
        });
        timer->start(100);
    });
    QElapsedTimer clock;
    clock.start();
    const HttpResponse response = send(get("/trickle", 1500ms));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, QByteArray(bytes, 'x'));
    // Guards the test itself: if the transfer had finished within 1.5 s, success would say nothing
    // about how the timeout counts.
    EXPECT_GT(clock.elapsed(), 1500) << "the transfer did not outlast the timeout";
}

TEST_F(Request, ADeadlineCutsATrickleAsATimeoutNotACancellation)
{
    // A byte every 50 ms: the inactivity timeout never fires, only the whole answer's deadline can.
    service.on("GET", "/trickle", [](const FakeRequest &, const FakeResponder &r) {
        r.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n");
        r.flood("x", 50);
    });
    HttpRequest request = get("/trickle", 2s);
    // The full answer would take 1000 × 50 ms = 50 s, so the 400 ms deadline cuts in after roughly
    // eight bytes, while the 2 s inactivity timeout is restarted by each of them.
    request.deadline = 400ms;
    const auto error = failure(request);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->timedOut());
    EXPECT_FALSE(error->isCancellation());
    EXPECT_TRUE(NetworkErrors::isOffline(*error));
    EXPECT_EQ(error->description(), QStringLiteral("The request timed out"));
}

TEST_F(Request, AFloorEndsASlowAnswerAsATimeoutWithinItsWindow)
{
    // Each answer keeps a byte moving far more often than the inactivity timeout, or keeps the
    // session reading without delivering a byte of the body.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n";
    enum class Way { dripHead, dripBody, endlessChunkSize };
    const struct {
        const char *name;
        Way way;
    } cases[] = {
        {"the head drips", Way::dripHead},
        {"the body drips", Way::dripBody},
        {"a chunk size whose digits never end", Way::endlessChunkSize},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same method and path are registered again on each pass, so the loop relies on the
        // newest handler answering. Capturing the case by reference works because the request ends
        // within the same pass.
        service.on("PUT", "/storage", [&c, &head](const FakeRequest &, const FakeResponder &r) {
            switch (c.way) {
            case Way::dripHead:
                // Over 2000 bytes at one per 50 ms would take more than 100 s, so the request has
                // to end while still in the headers, before a body exists to measure.
                return r.drip(head + "X-Padding: " + QByteArray(2000, 'p') + "\r\n\r\n", 50);
            case Way::dripBody:
                r.write(head + "\r\n");
                return r.drip(QByteArray(100000, 'x'), 50);
            case Way::endlessChunkSize: {
                r.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
                // About 50 writes of 4096 digits fall in one 500 ms window, some 200 KB on the
                // wire, far above the floor of 1024. The case passes only if bytes that never
                // become body do not count as progress.
                return r.flood(QByteArray(4096, '1'), 10);
            }
            }
        });
        HttpRequest request = get("/storage", 20s);
        request.method = "PUT";
        request.body = QByteArray(256 * 1024, 'm');
        // Asks for 1024 bytes in each 500 ms. A drip of one byte per 50 ms brings about ten in
        // that time.
        request.floor = TransferFloor{1024, 500ms};
        QElapsedTimer clock;
        clock.start();
        const auto error = failure(request);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->timedOut());
        EXPECT_TRUE(NetworkErrors::isOffline(*error));
        // A window (less a coarse timer's slack) at least, and nowhere near the inactivity timeout.
        EXPECT_GE(clock.elapsed(), 400);
        // Well below the 20 s inactivity timeout, which shows that the floor ended the request.
        EXPECT_LT(clock.elapsed(), 10'000);
    }
}

TEST_F(Request, AFloorLetsATransferAboveItThroughHoweverLongItTakes)
{
    // 50 bytes a second against a floor of 3 in each two seconds, for at least three seconds: only a
    // stall of both ends of almost a whole window could look like a transfer below the floor.
    const QByteArray body(150, 'x');
    service.on("GET", "/steady", [&body](const FakeRequest &, const FakeResponder &r) {
        r.write("HTTP/1.1 200 OK\r\nContent-Length: 150\r\nConnection: close\r\n\r\n");
        r.drip(body, 20);
    });
    HttpRequest request = get("/steady", 20s);
    // A 2 s window normally sees about 100 bytes against the 3 required, and the 3 s transfer is
    // long enough for a whole window to pass while bytes are arriving.
    request.floor = TransferFloor{3, 2s};
    const HttpResponse response = send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, body);
}

TEST_F(Request, AnIgnoredBodyIsNotReadWhenItComesInChunks)
{
    // The chunked answer's framing never ends: read, it would hold the request until its timeout and
    // fill memory meanwhile. An answer of announced length is read to its end, as any other.
    const struct {
        const char *name;
        QByteArray answer;
        bool endless;
        std::optional<int> status; // none: the request fails
    } cases[] = {
        {"chunk-size digits that never end",
         "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\nETag: \"abc\"\r\n\r\n", true, 201},
        {"an announced length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", false, 200},
        {"an announced length cut short", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\nConnection: close\r\n\r\nok", false,
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.on("PUT", "/storage", [&c](const FakeRequest &, const FakeResponder &r) {
            r.write(c.answer);
            if (!c.endless) return r.finish();
            // After the headers the client expects a chunk size, and these digits never reach the
            // line end that would complete it.
            r.flood(QByteArray(64 * 1024, '1'), 5);
        });
        const qsizetype before = service.requests().size();
        HttpRequest request = get("/storage", 20s);
        request.method = "PUT";
        request.standardHeaders = false;
        // Two megabytes make the upload outlast a single write, so the size check below shows that
        // ignoring the answer's body does not cut the request's body short.
        request.body = QByteArray(2 * 1024 * 1024, 'm');
        request.bodyIgnored = true;
        std::optional<HttpResponse> response;
        try {
            response = send(request);
        } catch (const TransportError &error) {
            // The answer cut short delivers 2 of its 20 announced bytes and closes. That must fail
            // because of the close, not by waiting out the 20 s timeout.
            EXPECT_FALSE(error.timedOut());
        }
        ASSERT_EQ(response.has_value(), c.status.has_value());
        ASSERT_EQ(service.requests().size(), before + 1);
        EXPECT_EQ(service.requests().last().body.size(), request.body.size());
        if (!response) continue;
        EXPECT_EQ(response->status, *c.status);
        // Ignoring the body drops it only for the chunked answer. The answer of announced length
        // still delivers its two bytes.
        EXPECT_EQ(response->body, c.endless ? QByteArray() : QByteArray("ok"));
        bool etag = false;
        for (const auto &[name, value] : response->headers)
            etag |= name.compare("ETag", Qt::CaseInsensitive) == 0 && value == "\"abc\"";
        // Only the endless case sends an ETag, so this also checks that headers survive when the
        // body is left unread.
        EXPECT_EQ(etag, c.endless);
    }
}

TEST_F(Request, UnusualAndHostileAnswersEndInTime)
{
    // Each answer is left open after what it writes: a request must neither take an interim answer
    // for the final one, nor spin or wait past its timeout on an answer that cannot be read.
    struct Case {
        const char *name;
        QByteArray answer;
        std::optional<int> status; // none: the request fails
    };
    // In the second case 7fffffffffffffff is hexadecimal for 2^63 - 1, the largest signed 64-bit
    // value. Added to the one byte of the first chunk it overflows a signed 64-bit total, which
    // must end in failure. The third case sends 8 MiB of digits without a line end.
    const Case cases[] = {
        {"an interim 100 before the answer",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200},
        {"a chunk size past 64 bits after a first chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nA\r\n7fffffffffffffff\r\nBBBB", std::nullopt},
        {"a chunk size line that never ends",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(8 * 1024 * 1024, '1'), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.on("PUT", "/storage", [&c](const FakeRequest &, const FakeResponder &r) { r.write(c.answer); });
        HttpRequest request = get("/storage", 2s);
        request.method = "PUT";
        request.standardHeaders = false;
        request.headers = {{"Content-Type", "video/mp4"}};
        request.body = "mp4";
        QElapsedTimer clock;
        clock.start();
        // Stays empty when either exception is thrown, which matches the cases that expect no
        // status. Which of the two errors ends an unreadable answer is left open.
        std::optional<int> status;
        try {
            status = send(request).status;
        } catch (const TransportError &) {
        } catch (const ResponseTooLarge &) {
        }
        EXPECT_EQ(status, c.status);
        EXPECT_LT(clock.elapsed(), 10'000);
    }
}

TEST_F(Request, DroppedConnectionsAndRefusedConnectionsAreOffline)
{
    service.on("GET", "/drop", [](const FakeRequest &, const FakeResponder &r) { r.drop(); });
    const auto dropped = failure(get("/drop"));
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(NetworkErrors::isOffline(*dropped)) << int(dropped->code());

    // Listening on port 0 makes the system pick a free port. Closing the server again leaves a
    // port number with no listener, so the connection is refused at once.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    HttpRequest request;
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port));
    const auto refused = failure(request);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QNetworkReply::ConnectionRefusedError);
    EXPECT_TRUE(NetworkErrors::isOffline(*refused));
}

TEST_F(Request, ATlsFailureIsOffline)
{
    // A server that does not speak TLS at all.
    QTcpServer plain;
    plain.listen(QHostAddress::LocalHost, 0);
    // The client opens with a TLS handshake and gets plain HTTP text back, which is no valid TLS
    // record, so the handshake fails. disconnectFromHost sends the pending bytes before it closes.
    QObject::connect(&plain, &QTcpServer::newConnection, [&plain] {
        QTcpSocket *socket = plain.nextPendingConnection();
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
    });
    HttpRequest request;
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(plain.serverPort()));
    const auto error = failure(request);
    ASSERT_TRUE(error);
    EXPECT_TRUE(NetworkErrors::isOffline(*error)) << int(error->code());
}

TEST_F(Request, ARefusedCertificateSaysTheConnectionCouldNotBeTrustedNotOffline)
{
    // A server whose certificate no authority the client trusts has signed.
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    // Makes a self-signed certificate, so the test needs the openssl command on the path. The
    // subjectAltName matches the address requested below, which leaves the unknown issuer as the
    // reason for refusal and not a wrong host name. With -nodes the key is written unencrypted and
    // QSslKey can read it without a passphrase.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), cert});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // value(0) gives a null certificate instead of reading past the end of an empty list.
    tls.setLocalCertificate(QSslCertificate::fromPath(cert).value(0));
    QFile keyFile(key);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
    QSslServer server;
    server.setSslConfiguration(tls);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

    HttpRequest request;
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort()));
    const auto error = failure(request);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isUntrusted());
    EXPECT_FALSE(NetworkErrors::isOffline(*error));
    EXPECT_EQ(error->description(), QStringLiteral("The connection to the server couldn't be trusted"));
}

TEST_F(Request, ReportsUploadProgressUpToTheWholeBody)
{
    service.on("POST", "/upload", [](const FakeRequest &, const FakeResponder &r) { r.json(200, "{}"); });
    HttpRequest request = get("/upload");
    request.method = "POST";
    request.headers = {{"Content-Type", "application/octet-stream"}};
    request.body = QByteArray(2 * 1024 * 1024, 'x');
    double last = 0;
    int reports = 0;
    // Turns the byte counts into a fraction for this callback. It must outlive the request,
    // because onBodyDataSent holds it by reference.
    UploadProgressDelegate delegate([&](double fraction) {
        // Keeps the highest fraction, so the final check asks whether the whole body was reported
        // at some point, in whatever order reports came.
        last = std::max(last, fraction);
        ++reports;
    });
    request.onBodyDataSent = [&delegate](qint64 sent, qint64 expected) { delegate.didSendBodyData(sent, expected); };
    EXPECT_EQ(send(request).status, 200);
    EXPECT_GT(reports, 0);
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_EQ(service.requests()[0].body.size(), request.body.size());
}

TEST_F(Request, AnEnormousAnswerIsAbortedInsteadOfHeldOrAwaited)
{
    // Each answer is left open after what it writes, so a helper that waited for the end would hang
    // until the timeout instead of stopping at the limit.
    struct Case {
        const char *name;
        QByteArray head;
        qint64 bodyBytes;
        qint64 limit;
    };
    // The first case sends no body at all, so only the announced length can trigger the limit. The
    // other two announce none and send 256 KiB, four times their limit, so the bytes have to be
    // counted as they arrive. The 500 shows that error answers are limited too.
    const Case cases[] = {
        {"announced length over the limit, body never sent", "HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n",
         0, defaultMaxResponseBytes},
        {"no length, body streams past the limit", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 256 * 1024,
         64 * 1024},
        {"error status with a huge body", "HTTP/1.1 500 Oops\r\nConnection: close\r\n\r\n", 256 * 1024, 64 * 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.on("GET", "/huge", [&c](const FakeRequest &, const FakeResponder &r) {
            r.write(c.head);
            for (qint64 sent = 0; sent < c.bodyBytes; sent += 16 * 1024)
                r.write(QByteArray(16 * 1024, 'x'));
        });
        HttpRequest request = get("/huge", 3s);
        request.maxResponseBytes = c.limit;
        // Waiting out the 3 s timeout instead would end in a TransportError, which does not
        // satisfy this check.
        EXPECT_THROW(send(request), ResponseTooLarge);
    }
}

TEST_F(Request, AnswersUpToTheLimitArriveWhole)
{
    struct Case {
        const char *name;
        qint64 bodyBytes;
        qint64 limit;
    };
    // The first case fixes the boundary: 65536 bytes against a limit of 65536 must pass, so only a
    // body larger than the limit is refused.
    const Case cases[] = {
        {"exactly the limit", 64 * 1024, 64 * 1024},
        {"a megabyte under the default", 1024 * 1024, defaultMaxResponseBytes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body(c.bodyBytes, 'y');
        service.on("GET", "/big", [&body](const FakeRequest &, const FakeResponder &r) {
            r.respond(200, body, "application/octet-stream");
        });
        HttpRequest request = get("/big");
        request.maxResponseBytes = c.limit;
        EXPECT_EQ(send(request).body.size(), body.size());
    }
}

TEST_F(Request, ACompleteAnswerThatIsNotHttpHasStatusZero)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("answer.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"a":1})");
    // Closing flushes the content to disk before the request reads the file.
    file.close();
    HttpRequest request;
    // Qt's network manager also serves file URLs, and such a reply carries no HTTP status code.
    // The read completes without an error, yet status 0 must not count as success.
    request.url = QUrl::fromLocalFile(file.fileName());
    const HttpResponse response = send(request);
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.isSuccess());

    // A missing file is still a failure, not an answer.
    request.url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.json")));
    EXPECT_TRUE(failure(request));
}

} // namespace
