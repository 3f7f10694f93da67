#pragma once

#include "recording/RecordingError.h"
#include "recording/ScreenRecording.h"

#include <QCoro/QCoroTimer>
#include <QFile>

#include <optional>

namespace lumenframe::test {

// A recorder without a screen: start and stop answer as told, at once.
class FakeRecorder : public ScreenRecording {
public:
    bool microphoneWorks = true;
    std::exception_ptr startError;
    std::exception_ptr stopError;
    QList<QUrl> started;
    int stops = 0;
    int discards = 0;
    // stop() waits while this is set, as a recorder finishing a long file does.
    bool holdStop = false;
    // start() waits while this is set, as a recorder opening its encoder does.
    bool holdStart = false;

    QCoro::Task<bool> start(RecordingTarget, CreatedFile file, bool microphone) override
    {
        while (holdStart)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (startError) std::rethrow_exception(startError);
        started.append(file.url());
        co_return microphone &&microphoneWorks;
    }
    QCoro::Task<RecordingOutput> stop() override
    {
        ++stops;
        while (holdStop)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (stopError) std::rethrow_exception(stopError);
        co_return RecordingOutput(started.value(started.size() - 1), 1920, 1080, 12.5, 4200000);
    }
    QCoro::Task<> discard() override
    {
        ++discards;
        if (!started.isEmpty()) QFile::remove(started.last().toLocalFile());
        co_return;
    }
};

} // namespace lumenframe::test
