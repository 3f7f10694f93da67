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
//
// Then, with every sync of the application held 250 ms and then 1 s (a preloaded library, as a slow
// disk would), the time from the hot key until the capture's panel is shown, and, in a second run of
// the application set to open the editor after a capture, until the editor is shown.
//
// The application measured is the one built beside the benchmark, or the program named as the first
// argument (another build, to compare).

#include "DesktopProbe.h"
#include "MappedWindows.h"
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

// A private home for one run of the application, with its settings, and the file whose number of
// milliseconds every sync of the application waits first.
struct Home {
    QTemporaryDir dir;
    QString saveFolder() const { return dir.filePath(QStringLiteral("Saved")); }
    QString syncDelayFile() const { return dir.filePath(QStringLiteral("sync-delay-ms")); }
    void setSyncDelay(int ms) const
    {
        QFile file(syncDelayFile());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QByteArray::number(ms));
    }
};

void launch(QProcess &app, const Home &home, const QString &program, QJsonObject settings)
{
    const QDir dir(home.dir.path());
    dir.mkpath(QStringLiteral("config/Lumenframe"));
    dir.mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    settings.insert(QStringLiteral("saveFolder"), home.saveFolder());
    settings.insert(QStringLiteral("playSound"), false);
    QFile file(dir.filePath(QStringLiteral("config/Lumenframe/Lumenframe.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(settings).toJson());
    file.close();
    home.setSyncDelay(0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("runtime/no-bus")));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(LUMENFRAME_BENCH_SYNC_DELAY));
    env.insert(QStringLiteral("LUMENFRAME_BENCH_SYNC_DELAY_FILE"), home.syncDelayFile());
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(program, {});
    app.waitForStarted(5000);
}

void stop(QProcess &app)
{
    ::kill(pid_t(app.processId()), SIGTERM);
    app.waitForFinished(5000);
}

// Milliseconds from a press until a window whose title starts with `title` is shown; -1 when none is
// within 10 s.
double untilShown(bench::MappedWindows &windows, const QString &title, const std::function<void()> &press)
{
    windows.take();
    QElapsedTimer since;
    since.start();
    press();
    while (since.elapsed() < 10000) {
        for (const QString &shown : windows.take())
            if (shown.startsWith(title)) return double(since.nsecsElapsed()) / 1e6;
        QThread::usleep(200);
    }
    return -1;
}

// The median of `count` presses of the screen hot key, each until a window titled `title` shows, with
// every sync held `syncMs`. Each press waits for the history's syncs of the one before, so no capture
// waits for another's.
std::vector<double> shownAfterSlowSyncs(const Home &home, bench::MappedWindows &windows, const QString &title,
                                        int syncMs, int count)
{
    using namespace test::xvfbKeys;
    const test::DesktopProbe keyboard;
    home.setSyncDelay(syncMs);
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const double ms = untilShown(windows, title, [&] { keyboard.press({control, alt, digit3}); });
        if (ms >= 0) times.push_back(ms);
        QThread::msleep(ulong(4 * syncMs + 1100));
    }
    home.setSyncDelay(0);
    return times;
}

// Presses the hot key until a window titled `title` shows: the application holds its keys.
bool firstShown(bench::MappedWindows &windows, const QString &title)
{
    using namespace test::xvfbKeys;
    const test::DesktopProbe keyboard;
    for (int i = 0; i < 40; ++i)
        if (untilShown(windows, title, [&] { keyboard.press({control, alt, digit3}); }) >= 0) return true;
    return false;
}

void printShown(const char *what, int syncMs, const std::vector<double> &times, int count)
{
    if (times.empty()) {
        std::printf("hot key to %s, syncs held %d ms: never shown\n", what, syncMs);
        return;
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("hot key (XTest press) to %s shown, every sync held %d ms: median %.1f ms, min %.1f ms, max %.1f ms "
                "(%zu of %d)\n",
                what, syncMs, median(sorted), sorted.front(), sorted.back(), sorted.size(), count);
}

// The panel, then in a second run of the application the editor, with the syncs held.
void measureWithSlowSyncs(const QString &program)
{
    constexpr int presses = 6;
    const QString panelTitle = QStringLiteral("Lumenframe capture");
    const QString editorTitle = QStringLiteral("Lumenframe — ");
    bench::MappedWindows windows;
    for (const bool editor : {false, true}) {
        Home home;
        QProcess app;
        QJsonObject settings;
        if (editor) settings.insert(QStringLiteral("showEditorAfterCapture"), true);
        launch(app, home, program, settings);
        const QString title = editor ? editorTitle : panelTitle;
        if (!firstShown(windows, title)) {
            std::printf("the application never showed a %s\n", editor ? "editor" : "panel");
            stop(app);
            continue;
        }
        QThread::msleep(1500);
        for (const int syncMs : {250, 1000})
            printShown(editor ? "editor" : "panel", syncMs, shownAfterSlowSyncs(home, windows, title, syncMs, presses),
                       presses);
        stop(app);
    }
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
    const QStringList arguments = QCoreApplication::arguments();
    const QString program =
        arguments.size() > 1 ? arguments.at(1) : QCoreApplication::applicationDirPath() + QStringLiteral("/lumenframe");
    std::printf("application: %s\n", qPrintable(program));

    const Home home;
    const QString saveFolder = home.saveFolder();
    QProcess app;
    launch(app, home, program, {});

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

    stop(app);

    measureWithSlowSyncs(program);
    return 0;
}
