// Uploading a 10 MB capture to the Cairnpost stand-in on loopback: CairnpostUploader (preparation,
// MD5, get-token, upload) against curl making the same two requests with the same bytes.
//
// Run from the build folder: bin/upload_bench. When nothing answers at the build's service origin,
// the bench starts bin/cairnpost-standin there itself (data in a temporary folder) and ends it
// by its pid when done.

#include "network/Cairnpost.h"
#include "network/Crypto.h"
#include "network/HTTP.h"
#include "upload/CairnpostUploader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <csignal>
#include <memory>

using namespace lumenframe;

namespace {

// The executable lives in build/bin; the stand-in and its certificates beside it.
QString buildDir() { return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/..")); }
QString caFile() { return buildDir() + QStringLiteral("/certs/ca.pem"); }

// A capture of pure noise sized so its PNG is just under 10 MB: it is sent as the PNG itself.
const QByteArray &capture()
{
    static const QByteArray png = [] {
        QImage image(2220, 1500, QImage::Format_RGB32);
        quint32 state = 12345;
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                line[x] = 0xFF000000u | (state & 0xFFFFFFu);
            }
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        return bytes;
    }();
    return png;
}

std::optional<QByteArray> runCurl(const QStringList &arguments)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               QStringList{QStringLiteral("-sS"), QStringLiteral("--cacert"), caFile()} + arguments);
    if (!curl.waitForFinished(60'000) || curl.exitCode() != 0) return std::nullopt;
    return curl.readAllStandardOutput();
}

bool serviceAnswers()
{
    return runCurl({QStringLiteral("--max-time"), QStringLiteral("2"), QStringLiteral("-o"),
                    QStringLiteral("/dev/null"),
                    Cairnpost::origin().toString() + QStringLiteral("/.well-known/oauth-authorization-server")})
        .has_value();
}

// The stand-in this bench started, if it had to.
struct StandIn {
    QTemporaryDir data;
    qint64 pid = 0;

    bool start()
    {
        if (serviceAnswers()) return true;
        QProcess server;
        server.setProgram(buildDir() + QStringLiteral("/bin/cairnpost-standin"));
        server.setArguments({QStringLiteral("--port"), QString::number(Cairnpost::origin().port()),
                             QStringLiteral("--data"), data.path(), QStringLiteral("--cert"),
                             buildDir() + QStringLiteral("/certs/server.pem"), QStringLiteral("--key"),
                             buildDir() + QStringLiteral("/certs/server.key"), QStringLiteral("--origin"),
                             Cairnpost::origin().toString()});
        // Its one line per request would drown the figures.
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(QProcess::nullDevice());
        qint64 started = 0;
        if (!server.startDetached(&started)) return false;
        pid = started;
        for (int i = 0; i < 100 && !serviceAnswers(); ++i)
            QThread::msleep(100);
        return serviceAnswers();
    }

    ~StandIn()
    {
        if (pid > 0) ::kill(pid_t(pid), SIGTERM);
    }
};

QCoro::Task<std::optional<QString>> anonymous() { co_return std::nullopt; }

QCoro::Task<std::optional<QString>> uploadOnce(const CairnpostUploader &uploader, QByteArray png)
{
    try {
        const UploadResult result = co_await uploader.upload(std::move(png), QStringLiteral("capture.png"), {});
        co_return std::nullopt;
    } catch (const UploadError &error) {
        co_return error.description();
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
}

void BM_CairnpostUploader10MB(benchmark::State &state)
{
    QNetworkAccessManager session;
    const CairnpostUploader uploader(
        &session, [] { return anonymous(); }, Cairnpost::maxUploadBytes);
    const QByteArray png = capture();
    for (auto _ : state) {
        const std::optional<QString> error = QCoro::waitFor(uploadOnce(uploader, png));
        if (error) {
            state.SkipWithError(error->toUtf8().constData());
            break;
        }
    }
    state.counters["MB"] = double(png.size()) / 1e6;
    state.SetBytesProcessed(state.iterations() * png.size());
}
BENCHMARK(BM_CairnpostUploader10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Curl10MB(benchmark::State &state)
{
    const QByteArray png = capture();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("image.png"));
    {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(png);
    }
    const QString md5 = Digest::md5Hex(png);
    const QString origin = Cairnpost::origin().toString();
    for (auto _ : state) {
        const std::optional<QByteArray> grant = runCurl(
            {QStringLiteral("-F"), QStringLiteral("md5=") + md5, origin + QStringLiteral("/api/v2/get-token/")});
        const QString token =
            grant ? QJsonDocument::fromJson(*grant).object().value(QStringLiteral("token")).toString() : QString();
        const std::optional<QByteArray> answer =
            runCurl({QStringLiteral("-F"), QStringLiteral("token=") + token, QStringLiteral("-F"),
                     QStringLiteral("image=@") + file + QStringLiteral(";filename=image.png;type=image/png"),
                     origin + QStringLiteral("/api/v2/upload/")});
        if (token.isEmpty() || !answer || !answer->contains("\"image\"")) {
            state.SkipWithError("curl's upload failed");
            break;
        }
    }
    state.counters["MB"] = double(png.size()) / 1e6;
    state.SetBytesProcessed(state.iterations() * png.size());
}
BENCHMARK(BM_Curl10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    StandIn standIn;
    if (!standIn.start()) {
        fprintf(stderr, "upload_bench: no Cairnpost stand-in at %s\n", qPrintable(Cairnpost::origin().toString()));
        return 1;
    }
    if (capture().size() > Cairnpost::maxUploadBytes) {
        fprintf(stderr, "upload_bench: the capture is over the limit\n");
        return 1;
    }
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
