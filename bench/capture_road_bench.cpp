// The capture road as a user meets it: the application running on its own 1920 x 1080 Xvfb, the
// screen-capture hot key pressed, and the time until the complete PNG stands in the save folder
// (median of 20, the save folder's file appears whole or not at all), beside the time until the
// application holds the clipboard with it (the display tells every client when the clipboard changes
// hands). Then the application's memory when idle and after 20 captures once their panels have
// closed by themselves.
//
// The measured presses come through XTest from this process, as a keyboard's would, so the figure is
// the application's own; the same road pressed through xdotool (its process start inside the figure,
// as a launcher or a script would press it) is printed beside it.

#include "DesktopProbe.h"
#include "XvfbServer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

using namespace lumenframe;

namespace {

constexpr int captures = 20;

void key(const char *combo)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(combo)});
}

long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

int pngCount(const QString &folder)
{
    return int(QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files).size());
}

// One press: milliseconds until the folder holds `count` PNGs and until the clipboard changed hands,
// each -1 when it did not happen within 5 s.
struct Press {
    double file = -1;
    double clipboard = -1;
};

Press waitForPngs(const QString &folder, int count, const QElapsedTimer &since, const bool &clipboardChanged,
                  const double &clipboardMs)
{
    Press press;
    while (since.elapsed() < 5000 && (press.file < 0 || press.clipboard < 0)) {
        QCoreApplication::processEvents();
        if (press.file < 0 && pngCount(folder) >= count) press.file = double(since.nsecsElapsed()) / 1e6;
        if (press.clipboard < 0 && clipboardChanged) press.clipboard = clipboardMs;
        QThread::usleep(200);
    }
    return press;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const bench::XvfbServer xvfb;
    if (!xvfb.running()) {
        std::fprintf(stderr, "capture_road_bench: could not start Xvfb\n");
        return 1;
    }
    // On the application's display, to hear when the clipboard changes hands.
    QGuiApplication gui(argc, argv);

    QTemporaryDir home;
    const QDir dir(home.path());
    dir.mkpath(QStringLiteral("config/Lumenframe"));
    dir.mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString saveFolder = dir.filePath(QStringLiteral("Saved"));
    QFile settings(dir.filePath(QStringLiteral("config/Lumenframe/Lumenframe.json")));
    settings.open(QIODevice::WriteOnly);
    settings.write(
        QJsonDocument(QJsonObject{{QStringLiteral("saveFolder"), saveFolder}, {QStringLiteral("playSound"), false}})
            .toJson());
    settings.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("runtime/no-bus")));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/lumenframe"), {});
    app.waitForStarted(5000);

    // The first capture waits until the application holds its keys; it is not measured.
    for (int i = 0; i < 40 && pngCount(saveFolder) == 0; ++i) {
        key("ctrl+alt+3");
        QThread::msleep(250);
    }
    QThread::msleep(8000); // its panel closes after 6 s
    const long idle = residentKiB(app.processId());

    const test::DesktopProbe keyboard;
    bool clipboardChanged = false;
    double clipboardMs = -1;
    QElapsedTimer since;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] {
        if (clipboardChanged) return;
        clipboardChanged = true;
        clipboardMs = double(since.nsecsElapsed()) / 1e6;
    });
    struct Times {
        std::vector<double> file, clipboard, gap;
    };
    auto measure = [&](int count, const std::function<void()> &press) {
        Times times;
        for (int i = 0; i < count; ++i) {
            const int before = pngCount(saveFolder);
            QCoreApplication::processEvents();
            clipboardChanged = false;
            since.start();
            press();
            const Press took = waitForPngs(saveFolder, before + 1, since, clipboardChanged, clipboardMs);
            if (took.file >= 0) times.file.push_back(took.file);
            if (took.clipboard >= 0) times.clipboard.push_back(took.clipboard);
            if (took.file >= 0 && took.clipboard >= 0) times.gap.push_back(took.clipboard - took.file);
            // One second apart: each capture has its own name.
            QThread::msleep(1050);
        }
        return times;
    };
    using namespace test::xvfbKeys;
    const Times times = measure(captures, [&] { keyboard.press({control, alt, digit3}); });
    QThread::msleep(8000);
    const long after = residentKiB(app.processId());
    const Times scripted = measure(captures / 2, [] { key("ctrl+alt+3"); });

    if (!times.file.empty()) {
        std::vector<double> file = times.file;
        std::sort(file.begin(), file.end());
        std::printf("hot key (XTest press) to complete PNG, 1920x1080: median %.1f ms (target <= 40 ms), min %.1f ms, "
                    "max %.1f ms (%zu of %d)\n",
                    median(file), file.front(), file.back(), file.size(), captures);
    } else {
        std::printf("no capture reached the save folder\n");
    }
    if (!times.clipboard.empty())
        std::printf("hot key (XTest press) to PNG on the clipboard: median %.1f ms; clipboard minus file: median "
                    "%+.1f ms, max %+.1f ms (target <= +10 ms) (%zu of %d)\n",
                    median(times.clipboard), median(times.gap),
                    times.gap.empty() ? 0.0 : *std::max_element(times.gap.begin(), times.gap.end()),
                    times.clipboard.size(), captures);
    else
        std::printf("no capture reached the clipboard\n");
    if (!scripted.file.empty())
        std::printf("the same pressed by xdotool, its process start inside: median %.1f ms to the file, %.1f ms to "
                    "the clipboard (%zu of %d)\n",
                    median(scripted.file), median(scripted.clipboard), scripted.file.size(), captures / 2);
    std::printf("load average: %s", qPrintable(QString::fromLatin1([] {
                    QFile f(QStringLiteral("/proc/loadavg"));
                    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?\n");
                }())));
    std::printf("resident memory: idle %ld KiB, after %d captures with their panels closed %ld KiB (%+ld KiB)\n", idle,
                captures, after, after - idle);

    ::kill(pid_t(app.processId()), SIGTERM);
    app.waitForFinished(5000);
    return 0;
}
