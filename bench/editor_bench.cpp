// The editor on a 2880 × 1800 capture at point scale 2 with 20 marks, 3 of them pixelations, on a
// private 1920 × 1080 Xvfb:
//  - BM_PenStrokeRepaint: one pointer move of a pen stroke, with the canvas repainted (per move);
//  - BM_UndoRedo200: 200 undo steps of the document, undone and redone (memory as counters);
//  - edit-to-window: from a capture's Edit to its editor window mapped and painted (median of 10).

#include "ScreenshotLike.h"
#include "TwentyMarks.h"
#include "UserDefaults.h"
#include "XvfbServer.h"
#include "delivery/UploadDelivery.h"
#include "editor/CanvasView.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "export/ExportService.h"
#include "preferences/AppSettings.h"
#include "windows/AppWindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <malloc.h>

using namespace lumenframe;

namespace {

constexpr int captureWidth = 2880;
constexpr int captureHeight = 1800;

// The rest of the application as the windows see it: no account, and nothing behind the other windows.
class BenchHost : public AppWindows::Host {
public:
    std::shared_ptr<const Uploader> makeUploader() override { return std::make_shared<UnavailableUploader>(); }
    QCoro::Task<QString> deliverUpload(const UploadResult &, const std::optional<QImage> &,
                                       const std::optional<CaptureRecord> &) override
    {
        return UploadDelivery::ready(QStringLiteral("Link copied"));
    }
    void checkForUpdates() override {}
    QWidget *makeSettingsContent() override { return new QWidget; }
    QWidget *makeRecentContent() override { return new QWidget; }
    void refreshRecentCaptures() override {}
    void permissionGranted() override {}
};

struct Bench {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    AppSettings settings{defaults};
    BenchHost host;
    AppWindows windows{host, settings, [] { return nullptr; }, ExportService::shared()};
    QImage capture = bench::screenshotLike(captureWidth, captureHeight);
};

Bench *shared = nullptr;

// Bytes of the heap in use.
long heapBytes() { return long(mallinfo2().uordblks); }

void mouse(QWidget *canvas, QEvent::Type type, QPointF at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, canvas->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
}

void wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void waitForExposed(QWidget *window)
{
    QElapsedTimer timer;
    timer.start();
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_PenStrokeRepaint(benchmark::State &state)
{
    EditorWindowController *editor = shared->windows.openEditor(shared->capture, 2, std::nullopt);
    waitForExposed(editor->window());
    wait(200);
    for (const Annotation &mark : bench::twentyMarks(captureWidth, captureHeight).annotations)
        editor->model().add(mark);
    editor->model().setTool(EditorTool::pen);
    CanvasView *canvas = editor->view()->canvas();
    canvas->repaint();
    const Point start = canvas->toView(Point{400, 400});
    mouse(canvas, QEvent::MouseButtonPress, start.toQt());
    const int patchesBefore = canvas->patchesMade();
    int step = 0;
    for (auto _ : state) {
        ++step;
        mouse(canvas, QEvent::MouseMove, QPointF(start.x + (step % 600), start.y + 80 * std::sin(step / 20.0)));
        // The canvas asks for the repaint it needs; the event loop paints it and puts it on screen.
        QCoreApplication::processEvents();
    }
    state.counters["patches_made_during_stroke"] = canvas->patchesMade() - patchesBefore;
    mouse(canvas, QEvent::MouseButtonRelease, start.toQt());
    editor->window()->close();
    wait(50);
}
BENCHMARK(BM_PenStrokeRepaint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_UndoRedo200(benchmark::State &state)
{
    const long before = heapBytes();
    auto model = EditorModel::create(shared->capture, 2, std::nullopt, nullptr, QDateTime::currentDateTime(),
                                     ExportService::shared());
    for (const Annotation &mark : bench::twentyMarks(captureWidth, captureHeight).annotations)
        model->add(mark);
    // 200 more steps: each moves one of the marks, as a drag or a nudge would.
    for (int i = 0; i < EditorModel::undoLimit; ++i) {
        model->setSelection(model->state().annotations[std::size_t(i % 20)].id);
        model->nudgeSelection({1, 1});
    }
    const long after = heapBytes();
    for (auto _ : state) {
        while (model->history().canUndo())
            model->undo();
        while (model->history().canRedo())
            model->redo();
    }
    state.counters["undo_steps"] = model->history().undoCount();
    state.counters["history_MB"] = double(after - before) / (1024.0 * 1024.0);
}
BENCHMARK(BM_UndoRedo200)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// From Edit to the editor window shown on the X server with its canvas painted once.
void editToWindow(int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        EditorWindowController *editor = shared->windows.openEditor(shared->capture, 2, std::nullopt);
        CanvasView *canvas = editor->view()->canvas();
        bool painted = false;
        struct PaintWatch : QObject {
            bool *painted;
            explicit PaintWatch(bool *p) : painted(p) {}
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint) *painted = true;
                return false;
            }
        } watch(&painted);
        canvas->installEventFilter(&watch);
        while (!(painted && editor->window()->isVisible() && editor->window()->windowHandle()->isExposed()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The paint event has been handled once the loop turns again.
        QCoreApplication::processEvents();
        ms.push_back(timer.nsecsElapsed() / 1e6);
        canvas->removeEventFilter(&watch);
        editor->window()->close();
        wait(100);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("edit-to-window (2880x1800 @2x, %d runs): median %.1f ms, min %.1f ms, max %.1f ms\n", runs,
                ms[ms.size() / 2], ms.front(), ms.back());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // A display given from outside (xvfb-run) is used as it is; otherwise a private one.
    const bool given = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (given) qputenv("QT_QPA_PLATFORM", "xcb");
    std::optional<bench::XvfbServer> xvfb;
    if (!given) xvfb.emplace("1920x1080x24");
    if (xvfb && !xvfb->running()) {
        std::fprintf(stderr, "editor_bench: could not start Xvfb\n");
        return 1;
    }
    QApplication app(argc, argv);
    Bench bench;
    shared = &bench;
    editToWindow(10);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared = nullptr;
    return 0;
}
