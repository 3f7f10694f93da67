// Large captures as a user meets them: the application running on its own 5120 x 2880 Xvfb whose
// screen is noise (the slowest picture to encode), the screen-capture hot key pressed through XTest.
// Printed: for single presses, the time until the flash shows, until the application holds the
// clipboard and until the complete PNG stands in the save folder; for bursts of presses in a row, how
// long each panel stands empty before its thumbnail shows, and when it shows from the burst's first
// press. Reading a screen this large takes a second or more on a busy machine and a press meanwhile is
// dropped, so a burst takes as many captures as it takes; the first four panels are counted.
//
// Everything is seen from outside, on the display, so the same bench measures any build:
//   capture_burst_bench [path/to/lumenframe] [rounds] [busy loops per core]
// (by default the lumenframe beside it, three rounds, no busy loops). The busy loops stand for a
// machine with other work to do, where encodes take seconds and pile up behind each other.

#include "DesktopProbe.h"
#include "LaunchedProgram.h"
#include "NoiseImage.h"
#include "PaintedRootBackground.h"
#include "XvfbServer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace lumenframe;

namespace {

constexpr int screenWidth = 5120;
constexpr int screenHeight = 2880;
constexpr int burstPresses = 6;
constexpr int burstSpacingMs = 600;
constexpr int countedPanels = 4;
constexpr int giveUpMs = 30000;

double msSince(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

double median(std::vector<double> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printTimes(const char *what, const std::vector<double> &values)
{
    if (values.empty()) {
        std::printf("  %-44s none\n", what);
        return;
    }
    std::printf("  %-44s median %7.0f ms, min %7.0f, max %7.0f (%zu)\n", what, median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
                values.size());
}

int pngCount(const QString &folder)
{
    return int(QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files).size());
}

// The application's windows as the display has them.
class Windows {
public:
    Windows() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~Windows() { xcb_disconnect(m_c); }
    Windows(const Windows &) = delete;
    Windows &operator=(const Windows &) = delete;

    struct Shown {
        xcb_window_t id;
        QRect geometry;
    };

    // The viewable top-level windows, bottom to top.
    QList<Shown> viewable()
    {
        QList<Shown> list;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, root), nullptr);
        if (!tree) return list;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        for (int i = 0; i < count; ++i) {
            xcb_get_window_attributes_reply_t *attributes =
                xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, children[i]), nullptr);
            const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!shown) continue;
            xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, children[i]), nullptr);
            if (g) list.append({children[i], QRect(g->x, g->y, g->width, g->height)});
            free(g);
        }
        free(tree);
        return list;
    }

    // Distinct colours in a window's left part, where a panel shows its thumbnail: a handful for the
    // empty frame, hundreds for a thumbnail of noise.
    int coloursAtLeft(const Shown &window)
    {
        const uint16_t w = uint16_t(std::min(110, window.geometry.width()));
        const uint16_t h = uint16_t(window.geometry.height());
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, window.id, 0, 0, w, h, ~0u), nullptr);
        if (!image) return 0;
        const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image));
        const int n = xcb_get_image_data_length(image) / 4;
        QSet<uint32_t> colours;
        for (int i = 0; i < n; ++i)
            colours.insert(pixels[i] & 0xffffffu);
        free(image);
        return int(colours.size());
    }

private:
    xcb_connection_t *m_c;
};

bool isPanel(const QRect &g) { return g.width() >= 300 && g.width() <= 400 && g.height() >= 80 && g.height() <= 140; }
bool isFlash(const QRect &g) { return g.width() >= screenWidth && g.height() >= screenHeight; }

// What became of presses made at `pressed` (ms on `clock`): each one's flash, clipboard, file, panel
// and thumbnail in the order they show, matched to the presses in order.
struct Seen {
    std::vector<double> flash, clipboard, file, panel, thumbnail;
};

class Watch {
public:
    Watch(Windows &windows, const QString &folder) : m_windows(windows), m_folder(folder)
    {
        // What the display told of before is not this watch's.
        QCoreApplication::processEvents();
        for (const Windows::Shown &w : m_windows.viewable())
            m_known.insert(w.id);
        m_files = pngCount(folder);
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &m_context,
                         [this] { m_seen.clipboard.push_back(msSince(clock)); });
    }

    // Looks until `count` presses have every sign, or gives up. In a burst a capture's copy gives way
    // to the next one's, so not every press changes the clipboard.
    Seen until(int count, bool everyCopy)
    {
        while (msSince(clock) < giveUpMs &&
               (int(m_seen.flash.size()) < count || int(m_seen.file.size()) < count ||
                (everyCopy && int(m_seen.clipboard.size()) < count) || int(m_thumbnails.size()) < count))
            look();
        return seen();
    }

    // Looks until every panel shown so far shows its thumbnail, for at least `quietMs` more.
    Seen untilThumbnails(double quietMs)
    {
        const double from = msSince(clock);
        while (msSince(clock) < giveUpMs && (msSince(clock) < from + quietMs || m_thumbnails.size() < m_panels.size()))
            look();
        return seen();
    }

    void look()
    {
        QCoreApplication::processEvents();
        const double now = msSince(clock);
        const int files = pngCount(m_folder);
        for (; m_files < files; ++m_files)
            m_seen.file.push_back(now);
        for (const Windows::Shown &w : m_windows.viewable()) {
            if (!m_known.contains(w.id)) {
                m_known.insert(w.id);
                if (isFlash(w.geometry)) m_seen.flash.push_back(now);
                if (isPanel(w.geometry)) {
                    m_seen.panel.push_back(now);
                    m_panels.append(w.id);
                    m_waitingForThumbnail.append(w.id);
                }
            }
            if (m_waitingForThumbnail.contains(w.id) && m_windows.coloursAtLeft(w) > 200) {
                m_waitingForThumbnail.removeAll(w.id);
                m_thumbnails.insert(w.id, now);
            }
        }
        QThread::usleep(500);
    }

    QElapsedTimer clock;

private:
    // The thumbnails in the order the panels came; -1 for none.
    Seen seen()
    {
        m_seen.thumbnail.clear();
        for (const xcb_window_t id : std::as_const(m_panels))
            m_seen.thumbnail.push_back(m_thumbnails.value(id, -1));
        return m_seen;
    }

    Windows &m_windows;
    QString m_folder;
    QObject m_context;
    QSet<xcb_window_t> m_known;
    QList<xcb_window_t> m_panels;
    QList<xcb_window_t> m_waitingForThumbnail;
    QHash<xcb_window_t, double> m_thumbnails;
    int m_files = 0;
    Seen m_seen;
};

void waitForPanelsToClose(Windows &windows)
{
    QElapsedTimer waited;
    waited.start();
    QThread::msleep(6500);
    while (waited.elapsed() < giveUpMs) {
        const QList<Windows::Shown> shown = windows.viewable();
        if (std::none_of(shown.cbegin(), shown.cend(), [](const Windows::Shown &w) { return isPanel(w.geometry); }))
            break;
        QThread::msleep(100);
    }
    QThread::msleep(1100); // a new second: each capture has its own name
}

} // namespace

int main(int argc, char **argv)
{
    const bench::XvfbServer xvfb(std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24");
    if (!xvfb.running()) {
        std::fprintf(stderr, "capture_burst_bench: could not start Xvfb\n");
        return 1;
    }
    QGuiApplication gui(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString program =
        arguments.size() > 1 ? arguments[1] : QCoreApplication::applicationDirPath() + QStringLiteral("/lumenframe");
    const int rounds = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 3;
    const int busyPerCore = arguments.size() > 3 ? std::max(0, arguments[3].toInt()) : 0;
    const test::PaintedRootBackground background(test::noise(screenWidth, screenHeight));

    QTemporaryDir home;
    const QString saveFolder = test::writeSavingSettings(home.path());
    QProcessEnvironment env = test::launchEnvironment(home.path());
    QProcess app;
    if (saveFolder.isEmpty() || !test::startOffTheBus(app, program, env, home.path())) {
        std::fprintf(stderr, "capture_burst_bench: %s did not start\n", qPrintable(program));
        return 1;
    }

    const test::DesktopProbe keyboard;
    using namespace test::xvfbKeys;
    auto press = [&] { keyboard.press({control, alt, digit3}); };
    Windows windows;
    // The first capture waits until the application holds its keys; it is not measured. A press is
    // tried again only when nothing showed for it, and every capture it took is written before the
    // measured presses.
    QElapsedTimer warming;
    warming.start();
    while (pngCount(saveFolder) == 0 && warming.elapsed() < 4 * giveUpMs) {
        press();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 3000 && pngCount(saveFolder) == 0 && windows.viewable().isEmpty())
            QThread::msleep(20);
        while (warming.elapsed() < 4 * giveUpMs && pngCount(saveFolder) == 0 && !windows.viewable().isEmpty())
            QThread::msleep(20);
    }
    for (int files = -1; files != pngCount(saveFolder);) {
        files = pngCount(saveFolder);
        QThread::msleep(3000);
    }
    waitForPanelsToClose(windows);

    std::atomic<bool> busy{true};
    std::vector<std::thread> loops;
    for (int i = 0; i < busyPerCore * QThread::idealThreadCount(); ++i)
        loops.emplace_back([&busy] {
            while (busy.load(std::memory_order_relaxed)) {
            }
        });
    Seen single;
    std::vector<std::vector<double>> emptyFor(countedPanels), sinceBurst(countedPanels);
    std::vector<double> panelsPerBurst;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 2; ++i) {
            Watch watch(windows, saveFolder);
            watch.clock.start();
            press();
            const Seen seen = watch.until(1, true);
            single.flash.insert(single.flash.end(), seen.flash.begin(), seen.flash.end());
            // The first change after the press: the display may tell of one clipboard write more than once.
            if (!seen.clipboard.empty()) single.clipboard.push_back(seen.clipboard.front());
            single.file.insert(single.file.end(), seen.file.begin(), seen.file.end());
            waitForPanelsToClose(windows);
        }

        Watch watch(windows, saveFolder);
        watch.clock.start();
        for (int i = 0; i < burstPresses; ++i) {
            press();
            while (msSince(watch.clock) < (i + 1) * burstSpacingMs)
                watch.look();
        }
        const Seen seen = watch.untilThumbnails(3000);
        panelsPerBurst.push_back(double(seen.panel.size()));
        for (size_t i = 0; i < std::min(seen.panel.size(), size_t(countedPanels)); ++i) {
            if (seen.thumbnail[i] < 0) continue;
            emptyFor[i].push_back(seen.thumbnail[i] - seen.panel[i]);
            sinceBurst[i].push_back(seen.thumbnail[i]);
        }
        waitForPanelsToClose(windows);
    }

    busy = false;
    for (std::thread &loop : loops)
        loop.join();
    std::printf("%s on %dx%d noise, %d rounds, %d busy loops per core\n", qPrintable(program), screenWidth,
                screenHeight, rounds, busyPerCore);
    std::printf(" single presses:\n");
    printTimes("hot key to flash", single.flash);
    printTimes("hot key to PNG on the clipboard", single.clipboard);
    printTimes("hot key to complete PNG in the folder", single.file);
    std::printf(" bursts of %d presses %d ms apart; captures taken per burst: median %.0f, min %.0f\n", burstPresses,
                burstSpacingMs, median(panelsPerBurst),
                panelsPerBurst.empty() ? 0.0 : *std::min_element(panelsPerBurst.begin(), panelsPerBurst.end()));
    for (int i = 0; i < countedPanels; ++i) {
        const QByteArray empty = QStringLiteral("panel %1 shown empty for").arg(i + 1).toUtf8();
        printTimes(empty.constData(), emptyFor[size_t(i)]);
        const QByteArray since = QStringLiteral("panel %1 thumbnail, from the first press").arg(i + 1).toUtf8();
        printTimes(since.constData(), sinceBurst[size_t(i)]);
    }
    std::printf(" load average: %s", qPrintable(QString::fromLatin1([] {
                    QFile f(QStringLiteral("/proc/loadavg"));
                    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?\n");
                }())));

    test::endProcess(app);
    return 0;
}
