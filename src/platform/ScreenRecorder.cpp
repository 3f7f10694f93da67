#include "ScreenRecorder.h"

#include "Microphone.h"
#include "RecordingWriter.h"
#include "X11Connection.h"
#include "X11FrameSource.h"

#include "recording/RecordingError.h"

#include <QCoro/QCoroFuture>

#include <cmath>

namespace lumenframe::platform {

struct ScreenRecorder::Recording {
    // Declared first, destroyed last: the threads below hand it buffers until they end.
    std::unique_ptr<RecordingWriter> writer;
    std::unique_ptr<RecordingFrameSource> source;
    std::unique_ptr<Microphone> microphone;

    // Ends at once, the sound still on its way dropped: for a recording thrown away.
    void halt()
    {
        if (microphone) microphone->stop();
        if (source) source->stop();
    }

    // Ends the pictures now and the sound once it reaches the file's end (`time` on the picture grid,
    // which can lie up to a picture after it): a microphone that delivers its sound in blocks hands the
    // sound up to the stop over a while after it, and the screen must not run on meanwhile.
    void end(int64_t time)
    {
        if (source) source->stop();
        if (microphone) microphone->stopAt(writer->endTime(time));
    }
};

namespace {

// Runs `work` on the recorder's thread and hands back its value or its exception.
template <typename T> QCoro::Task<T> offThread(Executor &thread, std::function<T()> work)
{
    struct Result {
        std::optional<T> value;
        std::exception_ptr error;
    };
    QFuture<Result> future = thread.start([work = std::move(work)] {
        Result result;
        try {
            result.value.emplace(work());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    Result result = co_await future;
    if (result.error) std::rethrow_exception(result.error);
    co_return std::move(*result.value);
}

} // namespace

ScreenRecorder::ScreenRecorder(QObject *parent) : QObject(parent)
{
    // The application's own windows (the recording panel among them) stay out of the recording. Which
    // they are is read here, on the interface thread, from Qt's connection: the source is made on another.
    std::optional<ClientIds> own;
    if (xcb_connection_t *c = x11::connection()) own = ClientIds::of(c);
    m_makeSource = [own](const QRect &area, const QSize &output) -> std::unique_ptr<RecordingFrameSource> {
        return std::make_unique<X11FrameSource>(area, output, own);
    };
}

ScreenRecorder::~ScreenRecorder()
{
    if (m_current) {
        m_current->halt();
        m_current->writer->cancel();
    }
    m_pendingDiscard.waitForFinished();
}

std::optional<ScreenRecorder::Layout> ScreenRecorder::layout(const Screen &screen, const std::optional<Rect> &rect)
{
    const QRect display = screen.nativeGeometry;
    const double scale = screen.backingScaleFactor > 0 ? screen.backingScaleFactor : 1;
    QRect area(QPoint(0, 0), display.size());
    if (rect) {
        const Rect r = rect->standardized();
        area = QRect(int(std::lround(r.minX() * scale)), int(std::lround(r.minY() * scale)),
                     int(std::lround(r.width() * scale)), int(std::lround(r.height() * scale)));
        area = area.intersected(QRect(QPoint(0, 0), display.size()));
    }
    if (area.width() < 2 || area.height() < 2) return std::nullopt;
    return Layout{area.translated(display.topLeft()), RecordingPlan(area.width(), area.height())};
}

std::function<void(QString)> ScreenRecorder::failureReporter(quint64 generation)
{
    return [this, generation](QString reason) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, reason] {
                // Only the recording that failed: a later one is not stopped by an earlier one's report.
                if (!m_current || m_generation != generation || !onFailure) return;
                onFailure(std::make_exception_ptr(RecordingError::writer(reason)));
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<bool> ScreenRecorder::start(RecordingTarget target, CreatedFile file, bool microphone)
{
    // The clean-up of a discarded recording must be over before a new one begins.
    if (!m_pendingDiscard.isFinished()) co_await m_pendingDiscard;
    if (m_current) throw RecordingError::writer(QStringLiteral("a recording is already running"));

    const QList<Screen> screens = screenSource().screens();
    std::optional<Screen> screen;
    for (const Screen &s : screens) {
        // A screen without an identifier is no display of any target, display 0 included.
        if (s.displayID && *s.displayID == target.displayID) {
            screen = s;
            break;
        }
    }
    if (!screen) throw RecordingError::displayGone();
    const std::optional<Layout> place = layout(*screen, target.rect);
    if (!place) throw RecordingError::displayGone();

    const quint64 generation = ++m_generation;
    FrameSourceFactory makeSource = m_makeSource;
    // The sound source is opened first, so the file gets a sound track only when there is sound.
    std::function<std::shared_ptr<Recording>()> open = [file, place, microphone, makeSource] {
        auto recording = std::make_shared<Recording>();
        if (microphone) recording->microphone = Microphone::open();
        recording->writer = std::make_unique<RecordingWriter>(file, place->plan, recording->microphone != nullptr);
        try {
            recording->source = makeSource(place->area, QSize(place->plan.width, place->plan.height));
        } catch (...) {
            recording->writer->cancel();
            throw;
        }
        return recording;
    };
    std::shared_ptr<Recording> recording = co_await offThread(m_opening, std::move(open));
    recording->writer->onFailure = failureReporter(generation);
    // The file starts now, as start returns: the user acts from the moment the panel shows, and the
    // first picture (its thread only just starting) may come a little later.
    recording->writer->startAt(steadyNanoseconds());
    try {
        recording->source->start(recording->writer.get(), failureReporter(generation));
    } catch (...) {
        recording->writer->cancel();
        throw;
    }
    if (recording->microphone) recording->microphone->start(recording->writer.get());
    m_current = recording;
    co_return recording->microphone != nullptr;
}

QCoro::Task<RecordingOutput> ScreenRecorder::stop()
{
    const int64_t stoppedAt = steadyNanoseconds();
    // Taken out at once: whatever happens while this stop waits, it only ever ends its own recording.
    std::shared_ptr<Recording> recording = std::move(m_current);
    m_current.reset();
    if (!recording) throw RecordingError::noFrames();
    std::function<bool()> halt = [recording, stoppedAt] {
        recording->end(stoppedAt);
        return true;
    };
    co_await offThread(m_opening, std::move(halt));
    co_return co_await recording->writer->finish(stoppedAt);
}

QCoro::Task<> ScreenRecorder::discard()
{
    std::shared_ptr<Recording> recording = std::move(m_current);
    m_current.reset();
    if (!recording) co_return;
    m_pendingDiscard = m_opening.start([recording] {
        recording->halt();
        recording->writer->cancel();
    });
    co_await QFuture<void>(m_pendingDiscard);
}

} // namespace lumenframe::platform
