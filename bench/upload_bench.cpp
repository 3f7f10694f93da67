// Uploading a 10 MB capture to the Cairnpost stand-in on loopback: CairnpostUploader (preparation,
// MD5, get-token, upload) against curl making the same two requests with the same bytes.
//
// The two sides alternate within one run (ours, curl, curl, ours, ours, curl, ...), so that the load
// of a shared machine drifts over both alike; the medians, their ratio and the load average before
// and after are printed together. While our uploads run, a 1 ms timer on the main thread records the
// longest stretch in which the main thread did not get back to its event loop: its length on the
// wall clock and the CPU time the main thread itself spent in it (the first also counts time the
// scheduler gave to other processes).
//
// Run from the build folder: bin/upload_bench [rounds] (default 15). When nothing answers at the
// build's service origin, the bench starts bin/cairnpost-standin there itself (data in a temporary
// folder) and ends it by its pid when done.

#include "export/ExportService.h"
#include "network/Cairnpost.h"
#include "network/Crypto.h"
#include "upload/CairnpostUploader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include <sys/resource.h>

using namespace lumenframe;

namespace {

// The executable lives in build/bin; the stand-in and its certificates beside it.
QString buildDir() { return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/..")); }
QString caFile() { return buildDir() + QStringLiteral("/certs/ca.pem"); }

// A capture of pure noise sized so its PNG is just under 10 MB: it is sent as the PNG itself.
QByteArray makeCapture()
{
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

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The longest time between two turns of the main thread's event loop while it runs.
class MainThreadWatch {
public:
    MainThreadWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_lastWall = 0;
        m_lastCpu = threadCpuMs();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestWallMs() const { return m_longestWall; }
    double longestCpuMs() const { return m_longestCpu; }

private:
    void tick()
    {
        const double wall = double(m_clock.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMs();
        m_longestWall = std::max(m_longestWall, wall - m_lastWall);
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_lastWall = wall;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_lastWall = 0;
    double m_lastCpu = 0;
    double m_longestWall = 0;
    double m_longestCpu = 0;
};

QCoro::Task<std::optional<QString>> anonymous() { co_return std::nullopt; }

QCoro::Task<std::optional<QString>> uploadOnce(const CairnpostUploader &uploader, QByteArray png)
{
    try {
        // Progress goes to a counter, as it would to the panel's bar.
        auto reports = std::make_shared<int>(0);
        const UploadResult result =
            co_await uploader.upload(std::move(png), QStringLiteral("capture.png"), [reports](double) { ++*reports; });
        co_return std::nullopt;
    } catch (const UploadError &error) {
        co_return error.description();
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
}

struct Curl {
    QString file;
    QString md5;

    bool upload() const
    {
        const QString origin = Cairnpost::origin().toString();
        const std::optional<QByteArray> grant = runCurl(
            {QStringLiteral("-F"), QStringLiteral("md5=") + md5, origin + QStringLiteral("/api/v2/get-token/")});
        const QString token =
            grant ? QJsonDocument::fromJson(*grant).object().value(QStringLiteral("token")).toString() : QString();
        if (token.isEmpty()) return false;
        const std::optional<QByteArray> answer =
            runCurl({QStringLiteral("-F"), QStringLiteral("token=") + token, QStringLiteral("-F"),
                     QStringLiteral("image=@") + file + QStringLiteral(";filename=image.png;type=image/png"),
                     origin + QStringLiteral("/api/v2/upload/")});
        return answer && answer->contains("\"image\"");
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    StandIn standIn;
    if (!standIn.start()) {
        fprintf(stderr, "upload_bench: no Cairnpost stand-in at %s\n", qPrintable(Cairnpost::origin().toString()));
        return 1;
    }
    const QByteArray png = makeCapture();
    if (png.size() > Cairnpost::maxUploadBytes) {
        fprintf(stderr, "upload_bench: the capture is over the limit\n");
        return 1;
    }
    QTemporaryDir dir;
    Curl curl{dir.filePath(QStringLiteral("image.png")), Digest::md5Hex(png)};
    {
        QFile out(curl.file);
        if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size()) return 1;
    }

    QNetworkAccessManager session;
    ExportService preparing;
    const CairnpostUploader uploader(
        &session, [] { return anonymous(); }, Cairnpost::maxUploadBytes, preparing);
    MainThreadWatch watch;
    std::vector<double> ours;
    std::vector<double> theirs;
    double ourCpu = 0;

    auto runOurs = [&](bool counted) {
        const double cpuBefore = processCpuMs();
        QElapsedTimer clock;
        if (counted) watch.start();
        clock.start();
        const std::optional<QString> error = QCoro::waitFor(uploadOnce(uploader, png));
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        watch.stop();
        if (error) {
            fprintf(stderr, "upload_bench: our upload failed: %s\n", qPrintable(*error));
            return false;
        }
        if (counted) {
            ours.push_back(ms);
            ourCpu += processCpuMs() - cpuBefore;
        }
        return true;
    };
    auto runCurlSide = [&](bool counted) {
        QElapsedTimer clock;
        clock.start();
        if (!curl.upload()) {
            fprintf(stderr, "upload_bench: curl's upload failed\n");
            return false;
        }
        if (counted) theirs.push_back(double(clock.nsecsElapsed()) / 1e6);
        return true;
    };

    // One of each first: connections, caches and the stand-in's first requests are not measured.
    if (!runOurs(false) || !runCurlSide(false)) return 1;
    const QString loadBefore = loadAverage();
    for (int i = 0; i < rounds; ++i) {
        // The order turns each round, so neither side always follows the other.
        const bool oursFirst = i % 2 == 0;
        if (!(oursFirst ? runOurs(true) : runCurlSide(true))) return 1;
        if (!(oursFirst ? runCurlSide(true) : runOurs(true))) return 1;
    }
    const QString loadAfter = loadAverage();

    const double oursMedian = median(ours);
    const double curlMedian = median(theirs);
    printf("upload_bench: %d rounds, %.2f MB capture, load average %s before, %s after\n", rounds,
           double(png.size()) / 1e6, qPrintable(loadBefore), qPrintable(loadAfter));
    printf("  CairnpostUploader  median %7.1f ms  (min %.1f, max %.1f), CPU in our process %.1f ms per upload\n",
           oursMedian, *std::min_element(ours.begin(), ours.end()), *std::max_element(ours.begin(), ours.end()),
           ourCpu / double(rounds));
    printf("  curl               median %7.1f ms  (min %.1f, max %.1f)\n", curlMedian,
           *std::min_element(theirs.begin(), theirs.end()), *std::max_element(theirs.begin(), theirs.end()));
    printf("  ratio of medians   %.2f (target <= 1.10)\n", oursMedian / curlMedian);
    printf("  main thread during our uploads: longest busy stretch %.1f ms of its own CPU, longest gap between "
           "event loop turns %.1f ms\n",
           watch.longestCpuMs(), watch.longestWallMs());
    return 0;
}
