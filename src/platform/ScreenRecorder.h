#pragma once

// The screen recorder: pictures of a display (or an area of it) from a frames thread, the default
// microphone from a sound thread, both written by a RecordingWriter on a thread of its own. Every
// step that can take time (opening the encoder or the sound server, halting the threads, finishing
// the file) runs off the interface thread and is awaited.

#include "Executor.h"
#include "RecordingFrameSource.h"

#include "Screens.h"
#include "recording/ScreenRecording.h"

#include <QFuture>
#include <QObject>
#include <QRect>

#include <memory>
#include <optional>

namespace lumenframe::platform {

class ScreenRecorder : public QObject, public ScreenRecording {
    Q_OBJECT

public:
    // Makes the pictures of an area of root-window pixels at the writer's size.
    using FrameSourceFactory =
        std::function<std::unique_ptr<RecordingFrameSource>(const QRect &area, const QSize &output)>;

    explicit ScreenRecorder(QObject *parent = nullptr);
    ~ScreenRecorder() override;

    // Tests give pictures of their own; the default reads the X display.
    void setFrameSourceFactory(FrameSourceFactory factory) { m_makeSource = std::move(factory); }

    // Throws RecordingError::displayGone when no display has the target's id, the writer's
    // RecordingError, or the source's own error. A pending discard is waited for first.
    QCoro::Task<bool> start(RecordingTarget target, CreatedFile file, bool microphone) override;
    QCoro::Task<RecordingOutput> stop() override;
    QCoro::Task<> discard() override;

    // Where a target lies in root-window pixels on that display, and the plan for its size: the
    // area's points times the display's scale, rounded half away from zero and kept on the display.
    // None when nothing of it is on the display.
    struct Layout {
        QRect area;
        RecordingPlan plan;
    };
    static std::optional<Layout> layout(const Screen &screen, const std::optional<Rect> &rect);

private:
    struct Recording;

    std::function<void(QString)> failureReporter(quint64 generation);

    FrameSourceFactory m_makeSource;
    // Opens, halts and discards recordings (file creation, encoder set-up, joining the recording's
    // threads): never on the interface thread. Its own, so a quit never waits on a shared pool for it.
    Executor m_opening{QStringLiteral("Lumenframe recorder"), 2};
    std::shared_ptr<Recording> m_current;
    QFuture<void> m_pendingDiscard;
    quint64 m_generation = 0;
};

} // namespace lumenframe::platform
