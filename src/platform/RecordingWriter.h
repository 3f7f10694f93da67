#pragma once

// Encodes a screen recording into an MP4 file: H.264 (yuv420p, BT.709 limited range) and, when the
// microphone is recorded, AAC 48 kHz mono. All encoding and writing runs on the writer's own thread;
// the frames and sound threads only hand their buffers over and never wait for the encoder.
//
// While recording, the file is a fragmented MP4 with a fragment a second, written at once, so a crash
// or power loss keeps everything but the last seconds playable. finish() turns it into an
// ordinary MP4 with its index at the front.
//
// Times are nanoseconds of the monotonic clock (steadyNanoseconds), the one clock of both tracks.

#include "CreatedFile.h"
#include "Mp4FastStart.h"
#include "recording/RecordingPlan.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVStream;

namespace lumenframe {
class TempFile;
}

namespace lumenframe::platform {

// Now on the monotonic clock, in nanoseconds.
int64_t steadyNanoseconds();

class RecordingWriter {
public:
    static constexpr int audioSampleRate = 48000;
    // Samples in one AAC frame, and in each sound chunk the writer takes.
    static constexpr int audioChunk = 1024;
    // Chunks (about half a second) that must all find the sound track early before silence fills in.
    static constexpr int audioWindow = 24;
    // Free pictures the frames thread can fill; a frame that finds none is dropped.
    static constexpr int poolSize = 6;

    // Writes into `file` (just created, empty) through its descriptor, never through its name, with a
    // video track of the plan's size and a sound track when `audio`. Throws RecordingError.
    RecordingWriter(CreatedFile file, RecordingPlan plan, bool audio);
    // Cancels a recording that was neither finished nor cancelled.
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter &) = delete;
    RecordingWriter &operator=(const RecordingWriter &) = delete;

    const QString &path() const { return m_path; }
    const RecordingPlan &plan() const { return m_plan; }
    bool hasAudio() const { return m_hasAudio; }

    // Starts the file's timeline at `time`, the moment the recording began: the first picture, read a
    // little later, is shown from then on, so a late first picture costs nothing of the file. Without it
    // the first picture starts the timeline. Call before the first append. Any thread; returns at once.
    void startAt(int64_t time);
    // A yuv420p picture of the plan's size to fill, or nullptr when every picture is still queued
    // (the frame is then dropped). Any thread.
    AVFrame *takeFrame();
    // Queues a filled picture taken at `time`; the first one starts the file's timeline (see startAt). A picture
    // that would not advance the timeline is dropped. Any thread; returns at once.
    void appendVideo(AVFrame *frame, int64_t time);
    // Queues audioChunk mono samples whose first was captured at `time` or a little before (a stamp may be
    // late, never early). Sound from before the timeline's start is dropped; the sound track begins a chunk
    // into the file, silence filling in up to its first sound. Sound past the pictures written so far waits
    // for them (up to about two seconds), so the file never holds sound past its end. Any thread; returns at
    // once.
    void appendAudio(std::vector<float> samples, int64_t time);

    // Called on the writer thread, once, when writing fails while recording (for example a full disk).
    // Set before the first append.
    std::function<void(QString reason)> onFailure;
    // Makes the finished file's copy with its index at the front from the file open at `from` into the empty
    // one open at `to`; tests hand in one whose reads fail. Set before finish.
    std::function<Mp4FastStart::Result(int from, int to, int64_t endFrame)> fastStartCopy = Mp4FastStart::copy;

    // Ends the file at `end` (the moment the user stopped) when that lies less than ten minutes after
    // the last picture, else at the last picture, and makes it an MP4 with its index at the front. The
    // sound ends there too, within the chunk that crosses the end, however far past it it was read.
    // Throws RecordingError::noFrames (the file is deleted) when no picture was written, or
    // RecordingError::writer. After a failure while recording, what was written stays in the file.
    QCoro::Task<RecordingOutput> finish(std::optional<int64_t> end);
    // The moment on the monotonic clock where finish(end) will end the file: `end` on the picture grid,
    // never before the last picture's own end (`end` itself before the first picture). Waits for the
    // appends queued so far; call after the last picture was appended, from any thread but the writer's.
    int64_t endTime(int64_t end);
    // How far on the monotonic clock the sound must be read for the track to reach `end`: a chunk past it,
    // since a chunk whose stamp runs late by less than a chunk is laid right after the previous one, up to a
    // chunk before its stamped time.
    static int64_t soundNeededUntil(int64_t end);
    // Stops writing and deletes the file. Blocks until the writer thread has let go of it.
    void cancel();

    // Pictures dropped because none was free.
    int droppedFrames() const;

private:
    struct Encoder;
    struct Outcome {
        std::optional<RecordingOutput> output;
        std::exception_ptr error;
    };

    void post(std::function<void()> job);
    void run();
    // Encodes the picture taken at `time`.
    void encodeVideo(AVFrame *frame, int64_t time);
    // Sends one picture to the encoder at `index` on the picture grid, a key frame when `key`; false
    // after a failure.
    bool sendVideo(AVFrame *frame, int64_t index, bool key);
    void encodeAudio(const std::vector<float> &samples, int64_t time);
    // Encodes the sound held on the track that starts before `until` (samples from the timeline's start),
    // and the oldest beyond it while more than `keep` chunks are held.
    void releaseAudio(int64_t until, size_t keep);
    Outcome finishOnThread(std::optional<int64_t> end);
    static Outcome failed(const QString &reason);
    // Writes what the encoders still hold, the last picture lasting until `endIndex`, and the trailer, and
    // lets go of the file's writer.
    void endTracks(int64_t endIndex);
    // Writes what the encoder of `stream` still holds.
    void drain(AVCodecContext *codec, AVStream *stream);
    // Writes the video packet held back, lasting `duration` pictures; false after a failure.
    bool writePendingVideo(int64_t duration);
    // Puts the finished recording, ending at `endIndex`, in its place, with its index at the front.
    Outcome putInPlace(int64_t endIndex);
    // Moves `copy` to the recording's name (`inPlace`: the recording still has it) or to a free one beside
    // it; `placed` and `replaced` tell where the recording ended up. What went wrong, or none.
    std::optional<QString> moveCopy(TempFile &copy, bool inPlace, QString &placed, bool &replaced);
    // The file's end on the picture grid (see finish). Writer thread; needs a picture.
    int64_t endIndex(std::optional<int64_t> end) const;
    void fail(const QString &reason);
    // Whether `name` in the folder open at `folder` (AT_FDCWD: the path) is still the file being written.
    bool isInPlace(int folder, const QString &name) const;
    // Removes the file being written from its place, and nothing that took that place meanwhile.
    void removeFile();

    QString m_path;
    RecordingPlan m_plan;
    bool m_hasAudio = false;
    std::unique_ptr<Encoder> m_encoder;
    // The file being written, held open: it stays readable when its name is deleted while recording.
    CreatedFile m_file;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<AVFrame *> m_free;
    int m_dropped = 0;
    bool m_quit = false;
    // No more appends are taken (finish or cancel was called).
    bool m_closed = false;
    std::atomic<bool> m_cancelled = false;
    std::thread m_thread;
};

} // namespace lumenframe::platform
