// Opening a very large picture as a user does: `lumenframe panorama.png` with a 12000 × 9000 PNG, on a
// private Xvfb. Runs the built application (LUMENFRAME_BENCH_PROGRAM runs another build, to compare).
//
//   first_window_s:  from launch to the first window of the application (the opening notice or the editor)
//   picture_s:       from launch to the picture's pixels on the screen inside the editor
//   idle_MB:         VmRSS of a launch without a file, 3 s after it started
//   copy_s:          from Ctrl+C in the editor to the application owning the clipboard
//   peak_MB:         VmHWM once the picture was shown and copied, 3 s later
//   after_close_MB:  VmRSS 3 s after the editor was closed (Ctrl+W); the clipboard still holds the copy

#include "AnnotationRenderer.h"
#include "LaunchedProgram.h"
#include "XvfbServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

namespace {

// Read during static initialisation, before main runs. The built-in path applies when the variable
// is unset; a variable set to an empty string gives an empty program name.
const QString program =
    qEnvironmentVariable("LUMENFRAME_BENCH_PROGRAM", QStringLiteral(LUMENFRAME_BENCH_BUILD_DIR "/bin/lumenframe"));
// The colour of the picture's middle, looked for on the screen.
const QRgb middleColour = qRgb(200, 120, 40);

// Blocks until the command ends or 5 s pass. A command that cannot start gives an empty string,
// which windowsOf turns into an empty list and windowMiddle into no point.
QString xdotool(const QStringList &arguments)
{
    QProcess run;
    run.start(QStringLiteral("xdotool"), arguments);
    run.waitForFinished(5000);
    return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
}

// The field is passed with its colon. For "VmRSS:  204800 kB" the name and one separator are cut,
// the rest trimmed, and 204800 / 1024 gives 200. The result is -1 when the status file cannot be
// opened or has no such field.
double megabytes(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// The application's windows but its tray icon: (id, name).
QList<std::pair<QString, QString>> windowsOf(qint64 pid)
{
    QList<std::pair<QString, QString>> found;
    for (const QString &id : xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                      QString::number(pid)})
                                 .split(u'\n', Qt::SkipEmptyParts)) {
        const QString name = xdotool({QStringLiteral("getwindowname"), id});
        // The comparison is with the whole name, so an editor titled "Lumenframe — ..." stays in
        // the list although it begins with the same word.
        if (name != QLatin1String("Lumenframe")) found.append({id, name});
    }
    return found;
}

// Reads from the root window, so the answer is what the screen shows at that point, not what the
// application has drawn for itself. There is no value when the connection or the request fails,
// for instance for a point outside the screen.
std::optional<QRgb> screenPixel(QPoint at)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    std::optional<QRgb> pixel;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        auto *reply = xcb_get_image_reply(
            connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, at.x(), at.y(), 1, 1, ~0u), nullptr);
        if (reply && xcb_get_image_data_length(reply) >= 4) {
            const uint8_t *data = xcb_get_image_data(reply);
            // The bytes are taken in the order blue, green, red, as a little-endian server stores
            // 32-bit pixels.
            pixel = qRgb(data[2], data[1], data[0]);
        }
        free(reply);
    }
    // A connection that reports an error must be released too, so this stands outside the check.
    xcb_disconnect(connection);
    return pixel;
}

std::optional<QPoint> windowMiddle(const QString &id)
{
    int x = -1, y = -1, w = 0, h = 0;
    for (const QString &line :
         xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(u'\n')) {
        if (line.startsWith(QStringLiteral("X="))) x = line.mid(2).toInt();
        if (line.startsWith(QStringLiteral("Y="))) y = line.mid(2).toInt();
        if (line.startsWith(QStringLiteral("WIDTH="))) w = line.mid(6).toInt();
        if (line.startsWith(QStringLiteral("HEIGHT="))) h = line.mid(7).toInt();
    }
    // The starting values mark missing output: without an X line x stays -1, without a WIDTH line
    // w stays 0. With X=460, Y=140, WIDTH=1000 and HEIGHT=800 the result is (960, 540).
    if (x < 0 || w <= 0) return std::nullopt;
    return QPoint(x + w / 2, y + h / 2);
}

// The window owning the clipboard, or 0.
xcb_window_t clipboardOwner()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    xcb_window_t owner = 0;
    if (!xcb_connection_has_error(connection)) {
        // The 0 asks the server to create the atom if nobody has yet, and 9 is the length of the
        // name, which is sent without a terminator.
        auto *atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr);
        if (atom) {
            auto *reply =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            if (reply) owner = reply->owner;
            free(reply);
        }
        free(atom);
    }
    xcb_disconnect(connection);
    return owner;
}

// Sums the differences of the three channels and ignores alpha. Against (200, 120, 40), the colour
// (205, 115, 45) differs by 15 and matches; (210, 130, 44) differs by 24 and does not.
bool near(QRgb a, QRgb b) { return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 24; }

// One run of the program in a temporary home of its own, with the clock that its timings refer to.
// The destructor ends the process before the members go, and m_home, declared first, is removed
// last.
class Launch {
public:
    explicit Launch(const QStringList &arguments)
    {
        // The directory also serves as XDG_RUNTIME_DIR, which has to be accessible to its owner
        // alone.
        QFile::setPermissions(m_home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        // Nothing here creates a socket at this path, so the launch does not reach the session bus
        // of the desktop the benchmark is run from.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_home.filePath("no-bus"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Started before the process, so the cost of spawning it is part of each time.
        m_clock.start();
        m_process.start(program, arguments);
        m_process.waitForStarted(5000);
    }
    ~Launch() { lumenframe::test::endProcess(m_process); }
    qint64 pid() const { return m_process.processId(); }
    double seconds() const { return m_clock.nsecsElapsed() / 1e9; }

    // Seconds from launch until `done` holds, or none after `limit` s.
    template <typename Done> std::optional<double> waitFor(Done done, double limit = 120)
    {
        // The limit counts from launch, not from this call, so later waits pass the current
        // seconds plus their allowance. The time returned is read after the check, and so includes
        // the check itself and up to one 20 ms pause.
        while (seconds() < limit) {
            if (m_process.state() == QProcess::NotRunning) return std::nullopt;
            if (done()) return seconds();
            QThread::msleep(20);
        }
        return std::nullopt;
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QElapsedTimer m_clock;
};

// The order of the steps matters: idle memory comes from a separate launch, then one launch is
// timed to its first window and its picture, copies, has its peak read, and is closed before the
// last memory reading.
void OpenLargePng(benchmark::State &state)
{
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("panorama.png"));
    {
        // A panorama-like picture: bands of colour with fine detail, its middle in a known colour, and
        // one translucent pixel, so the file has an alpha channel as many exported panoramas do.
        QImage picture(12000, 9000, QImage::Format_ARGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                row[x] = qRgb((x / 40) % 256, (y / 30) % 256, (x ^ y) & 0xff);
        }
        // The block covers x 3000 to 8999 and y 2500 to 6499 around the centre (6000, 4500). Its
        // size leaves room for the window's middle to differ from the picture's.
        for (int y = 2500; y < 6500; ++y) {
            auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 3000; x < 9000; ++x)
                row[x] = middleColour;
        }
        picture.setPixel(0, 0, qRgba(10, 10, 10, 128));
        // The surrounding block ends before any launch, which closes the file with all its data
        // written and frees the picture's 432,000,000 bytes (12000 × 9000 × 4).
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(*lumenframe::AnnotationRenderer::pngData(picture)) <= 0) {
            state.SkipWithError("could not write the picture");
            return;
        }
    }
    for (auto _ : state) {
        double idle = 0;
        {
            Launch plain({});
            // The condition is only the clock, so this is a 3 s wait. The block then ends this
            // launch before the measured one starts.
            plain.waitFor([&] { return plain.seconds() > 3; });
            idle = megabytes(plain.pid(), "VmRSS:");
        }
        Launch launch({path});
        const std::optional<double> firstWindow = launch.waitFor([&] { return !windowsOf(launch.pid()).isEmpty(); });
        QString editor;
        // Polls until the editor's middle pixel has the known colour. The window id is kept in
        // editor, since the key presses below need it.
        const std::optional<double> picture = launch.waitFor([&] {
            for (const auto &[id, name] : windowsOf(launch.pid())) {
                if (!name.startsWith(QStringLiteral("Lumenframe — "))) continue;
                editor = id;
                const std::optional<QPoint> middle = windowMiddle(id);
                const std::optional<QRgb> pixel = middle ? screenPixel(*middle) : std::nullopt;
                // The first window with an editor title decides the result of this poll; an
                // unreadable pixel counts as not shown yet.
                return pixel && near(*pixel, middleColour);
            }
            return false;
        });
        if (!firstWindow || !picture) {
            state.SkipWithError("the picture was not shown within 120 s");
            return;
        }
        // Taken before the key press, because the copy is recognised by the owner changing from
        // this value.
        const xcb_window_t before = clipboardOwner();
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), editor, QStringLiteral("key"),
                 QStringLiteral("ctrl+c")});
        // Read once xdotool has returned, so copy_s leaves out the time spent focusing the window
        // and sending the keys.
        const double pressed = launch.seconds();
        const std::optional<double> copied =
            launch.waitFor([&] { return clipboardOwner() != before; }, pressed + 60);
        if (!copied) {
            state.SkipWithError("the copy did not reach the clipboard within 60 s");
            return;
        }
        QThread::sleep(3);
        // VmHWM is the highest resident size so far, so a reading at this late point still
        // includes peaks reached while opening and copying.
        const double peak = megabytes(launch.pid(), "VmHWM:");
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), editor, QStringLiteral("key"),
                 QStringLiteral("ctrl+w")});
        const double closing = launch.seconds();
        // Only the windows have to disappear. The process must live on, as its VmRSS is read after
        // the pause.
        if (!launch.waitFor([&] { return windowsOf(launch.pid()).isEmpty(); }, closing + 20)) {
            state.SkipWithError("the editor did not close");
            return;
        }
        QThread::sleep(3);
        // With manual time this value alone is the reported duration; the pauses, the idle launch
        // and the copy do not enter it.
        state.SetIterationTime(*picture);
        state.counters["first_window_s"] = *firstWindow;
        state.counters["picture_s"] = *picture;
        state.counters["copy_s"] = *copied - pressed;
        state.counters["idle_MB"] = idle;
        state.counters["peak_MB"] = peak;
        state.counters["after_close_MB"] = megabytes(launch.pid(), "VmRSS:");
    }
}
// The counters are assigned, not added up, so with more iterations only the last one's values
// would remain.
BENCHMARK(OpenLargePng)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    // Declared before the application object, so the display is up when that is constructed and
    // goes away only after it is destroyed.
    lumenframe::bench::XvfbServer display;
    if (!display.running()) return 1;
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
