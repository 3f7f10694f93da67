#include "RecordingWriter.h"
#include "RecordingWriterEncoder.h"

#include "DescriptorIO.h"
#include "FFmpegError.h"
#include "FFmpegLibraries.h"
#include "FileError.h"
#include "FileIdentity.h"
#include "FileNaming.h"
#include "Mp4FastStart.h"
#include "TempFile.h"
#include "recording/RecordingError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The finishing of a recording: the last packets, the trailer, and the copy with its index at the front
// put in the recording's place; or, on cancel, the file taken away.

namespace lumenframe::platform {

namespace {

using namespace WriterTiming;

// A new file in the folder for the finished recording, the folder made again when it is gone; none when
// neither works.
std::unique_ptr<TempFile> fileBeside(const QString &folder)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            return std::make_unique<TempFile>(folder);
        } catch (const FileError &error) {
            if (error.code() != ENOENT || !QDir().mkpath(folder)) return nullptr;
        }
    }
    return nullptr;
}

// Copies every byte of the file open at `from` to the end of the one open at `to`; the error, or 0.
int copyContents(int from, int to)
{
    std::vector<char> chunk(1 << 20);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(from, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, chunk.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno;
            done += w;
        }
        at += n;
    }
}

// Moves the file under `name` in its folder, or under the first free name after it (" 2", " 3"...) when
// something else has it; the name taken, or none. `displaced` tells that the file was taken over on its
// way at least once, and went on under a later name.
std::optional<QString> moveToFreeName(TempFile &file, const QString &name, bool &displaced)
{
    // As many as a burst of recordings in one second could take.
    constexpr int tries = 1000;
    int displacements = 0;
    for (int n = 1; n <= tries; ++n) {
        const QString candidate = FileNaming::numberedName(name, n);
        const int error = file.moveToName(candidate);
        if (!error) return candidate;
        if (error == TempFile::displaced) {
            displaced = true;
            // Bounded, against one who keeps doing it.
            if (++displacements < 3) continue;
        }
        if (error != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// The reason given when the file on its way to the recording's name was taken over by another one.
QString takenOver(const std::optional<QString> &keptAs)
{
    return keptAs ? QStringLiteral("another file took the place of its copy; kept as \"%1\"").arg(*keptAs)
                  : QStringLiteral("another file took the place of its copy");
}

} // namespace

bool RecordingWriter::isInPlace(int folder, const QString &name) const
{
    struct stat written {};
    struct stat named {};
    return ::fstat(m_file.descriptor(), &written) == 0 &&
           ::fstatat(folder, QFile::encodeName(name).constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == written.st_dev && named.st_ino == written.st_ino;
}

void RecordingWriter::removeFile()
{
    if (isInPlace(AT_FDCWD, m_path)) ::unlink(QFile::encodeName(m_path).constData());
}

RecordingWriter::Outcome RecordingWriter::failed(const QString &reason)
{
    Outcome outcome;
    outcome.error = std::make_exception_ptr(RecordingError::writer(reason));
    return outcome;
}

RecordingWriter::Outcome RecordingWriter::finishOnThread(std::optional<int64_t> end)
{
    Encoder &e = *m_encoder;
    e.closed = true;
    if (!e.firstTime || e.lastIndex < 0) {
        removeFile();
        Outcome outcome;
        outcome.error = std::make_exception_ptr(RecordingError::noFrames());
        return outcome;
    }
    const int64_t endIndex = this->endIndex(end);
    endTracks(endIndex);
    // What reached the disk stays: the fragments written so far play on their own.
    if (e.failed) return failed(e.failure);
    return putInPlace(endIndex);
}

void RecordingWriter::endTracks(int64_t endIndex)
{
    Encoder &e = *m_encoder;
    // The sound ends with the pictures: what was read past the file's end (the microphone reads on until
    // the stop reaches it) stays out, all but the part of a chunk that crosses the end.
    if (e.audio) {
        releaseAudio(endIndex * samplesPerPicture, SIZE_MAX);
        e.audioHeld.clear();
    }
    if (!e.failed) {
        drain(e.video, e.videoStream);
        if (e.audio && e.audioStarted) drain(e.audio, e.audioStream);
        // The last picture lasts until the file's end.
        if (e.pendingVideo && !e.failed) writePendingVideo(std::max<int64_t>(1, endIndex - e.pendingVideo->pts));
        if (!e.failed) {
            if (const int rc = av_write_trailer(e.format); rc < 0) fail(FFmpegError::text(rc));
        }
    }
    if (e.format->pb) {
        if (const int rc = DescriptorIO::close(&e.format->pb); rc < 0) fail(FFmpegError::text(rc));
    }
}

void RecordingWriter::drain(AVCodecContext *codec, AVStream *stream)
{
    Encoder &e = *m_encoder;
    const bool video = codec == e.video;
    avcodec_send_frame(codec, nullptr);
    while (avcodec_receive_packet(codec, e.packet) >= 0) {
        e.packet->stream_index = stream->index;
        if (video) {
            if (e.pendingVideo) writePendingVideo(e.packet->pts - e.pendingVideo->pts);
            e.pendingVideo = av_packet_clone(e.packet);
        } else {
            av_packet_rescale_ts(e.packet, codec->time_base, stream->time_base);
            if (const int w = av_interleaved_write_frame(e.format, e.packet); w < 0) fail(FFmpegError::text(w));
        }
        av_packet_unref(e.packet);
    }
}

RecordingWriter::Outcome RecordingWriter::putInPlace(int64_t endIndex)
{
    // The finished file: a copy with the index at the front, made beside it and flushed to disk, takes its
    // place in one step. When the copy fails (a disk too full for a second copy), the fragmented file is
    // kept: it is complete and plays everywhere, only less quickly over a network.
    // The recording is read through the writer's own descriptor and the copy is a new file of ours; the
    // name is only ever replaced, never opened, since by now it may lead to a link or to someone else's
    // file. A file that lost its place while it was written (its folder deleted or moved away) goes back
    // to its folder, made again, under its name or the next free one, so a recording is never reported
    // saved that is not on disk.
    const QFileInfo info(m_path);
    const std::unique_ptr<TempFile> copy = fileBeside(info.path());
    const bool inPlace = isInPlace(copy ? copy->folderDescriptor() : AT_FDCWD, copy ? info.fileName() : m_path);
    if (!copy && !inPlace) return failed(QStringLiteral("its folder was deleted"));
    Mp4FastStart::Result made;
    bool copied = false;
    if (copy) {
        made = fastStartCopy(m_file.descriptor(), copy->descriptor(), endIndex);
        copied = made.error == 0 && copy->sync() == 0;
    }
    if (!copied && !inPlace) {
        // The recording as it was written goes back instead.
        copied = ::ftruncate(copy->descriptor(), 0) == 0 &&
                 copyContents(m_file.descriptor(), copy->descriptor()) == 0 && copy->sync() == 0;
        if (!copied) return failed(QStringLiteral("its folder was deleted"));
    }
    struct stat ofCopy {};
    struct stat ofWritten {};
    // The copy's descriptor goes with its move into place: what identifies it is taken now, through the
    // descriptor it was written with (where the file system keeps no generation, that reads it whole).
    FileIdentity copyIdentity;
    if (copied) {
        ::fstat(copy->descriptor(), &ofCopy);
        copyIdentity = FileIdentity::of(copy->descriptor());
    }
    ::fstat(m_file.descriptor(), &ofWritten);
    QString placed = m_path;
    bool replaced = false;
    if (copied) {
        if (std::optional<QString> refused = moveCopy(*copy, inPlace, placed, replaced)) return failed(*refused);
    }
    // The recording could not be read to its end: the fragmented file stays as it was written, and the
    // user learns that it was not finished rather than that it was saved.
    if (made.reading)
        return failed(
            QStringLiteral("kept as recorded, since reading it back failed (%1)").arg(FFmpegError::text(made.error)));
    const struct stat &ofPlaced = replaced ? ofCopy : ofWritten;
    FileIdentity identity = replaced ? std::move(copyIdentity) : FileIdentity::of(m_file.descriptor());
    Outcome outcome;
    outcome.output = RecordingOutput(QUrl::fromLocalFile(placed), m_plan.width, m_plan.height,
                                     double(endIndex) / RecordingPlan::framesPerSecond, qint64(ofPlaced.st_size),
                                     std::move(identity));
    return outcome;
}

std::optional<QString> RecordingWriter::moveCopy(TempFile &copy, bool inPlace, QString &placed, bool &replaced)
{
    const QFileInfo info(m_path);
    const QString name = info.fileName();
    if (inPlace) {
        // When the copy cannot take the name, the fragmented file keeps it.
        const int error = copy.replace(name);
        replaced = error == 0;
        if (error != TempFile::displaced) return std::nullopt;
        // Someone else's file took the copy's place on its way: it never counts as the recording. The
        // recording as written keeps its name when it still has it, else the copy goes to a free one;
        // either way the user learns that the save did not go as it should.
        if (isInPlace(copy.folderDescriptor(), name))
            return QStringLiteral("kept as recorded, since another file took the place of its copy");
        bool again = false;
        return takenOver(moveToFreeName(copy, name, again));
    }
    bool displaced = false;
    const std::optional<QString> free = moveToFreeName(copy, name, displaced);
    if (displaced) return takenOver(free);
    if (!free) return QStringLiteral("its folder was deleted");
    placed = info.dir().filePath(*free);
    replaced = true;
    return std::nullopt;
}

QCoro::Task<RecordingOutput> RecordingWriter::finish(std::optional<int64_t> end)
{
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    {
        std::lock_guard lock(m_mutex);
        // Appends already queued still run (they come before the job below); later ones are dropped.
        m_closed = true;
        m_jobs.push_back([this, promise, end] {
            promise->addResult(finishOnThread(end));
            promise->finish();
        });
    }
    m_wake.notify_one();
    const Outcome outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return *outcome.output;
}

void RecordingWriter::cancel()
{
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    m_cancelled = true;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_jobs.push_back([&] {
            Encoder &e = *m_encoder;
            e.closed = true;
            if (e.format) DescriptorIO::close(&e.format->pb);
            removeFile();
            std::lock_guard doneLock(doneMutex);
            done = true;
            doneWake.notify_all();
        });
    }
    m_wake.notify_one();
    std::unique_lock doneLock(doneMutex);
    doneWake.wait(doneLock, [&] { return done; });
}

} // namespace lumenframe::platform
