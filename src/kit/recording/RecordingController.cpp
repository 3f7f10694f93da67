#include "recording/RecordingController.h"

#include "CaptureHistory.h"
#include "LocalFiles.h"
#include "WorkInFlight.h"
#include "network/ServiceText.h"
#include "upload/CairnpostRecordingUploader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTimeZone>
#include <QtEndian>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenframe {

namespace {

Q_LOGGING_CATEGORY(lcRecording, "lumenframe.recording")

// Whether the MP4 file holds a whole media-data box: a first fragment of the recording, or the
// finished file's media. Before that it holds only its headers, which no player opens. Reads the
// top-level boxes only; a box still being written (its size past the file's end) does not count.
bool holdsWholeMedia(const QString &path)
{
    // Whatever is at the name now: never waits on a FIFO or a device another program put there, never
    // follows a link.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status = {};
    QFile file;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const qint64 size = file.size();
    qint64 at = 0;
    while (at + 8 <= size && file.seek(at)) {
        const QByteArray head = file.read(16);
        if (head.size() < 8) return false;
        quint64 boxSize = qFromBigEndian<quint32>(head.constData());
        if (boxSize == 1) {
            if (head.size() < 16) return false;
            boxSize = qFromBigEndian<quint64>(head.constData() + 8);
        }
        // 0 (up to the end of the file) is how a box still being written may read.
        if (boxSize < 8 || boxSize > quint64(size - at)) return false;
        if (head.mid(4, 4) == "mdat") return boxSize > 16;
        at += qint64(boxSize);
    }
    return false;
}

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

RecordingController::RecordingController(std::unique_ptr<ScreenRecording> recorder, Upload upload, Deliver deliver,
                                         AutoUpload autoUpload, Clock now, std::chrono::milliseconds closeAfter,
                                         QObject *parent)
    : QObject(parent), m_recorder(std::move(recorder)), m_upload(std::move(upload)), m_deliver(std::move(deliver)),
      m_autoUpload(autoUpload ? std::move(autoUpload) : [] { return false; }),
      m_now(now ? std::move(now) : [] { return QDateTime::currentDateTime(); }), m_closeAfter(closeAfter)
{
    qRegisterMetaType<Phase>();
    m_timer.setInterval(250);
    connect(&m_timer, &QTimer::timeout, this, &RecordingController::tick);
    QPointer<RecordingController> self(this);
    // The recording ended by itself: saved like a stop; the recorder's error is not shown.
    m_recorder->onFailure = [self](std::exception_ptr) {
        if (self && self->m_phase.kind == Phase::Kind::recording) self->stop();
    };
}

RecordingController::~RecordingController()
{
    if (m_recorder) m_recorder->onFailure = nullptr;
}

bool RecordingController::isCapturing() const
{
    return m_phase.kind == Phase::Kind::recording || m_phase.kind == Phase::Kind::saving;
}

bool RecordingController::isUploading() const { return m_phase.kind == Phase::Kind::uploading; }

void RecordingController::setPhase(Phase phase)
{
    if (m_phase == phase) return;
    m_phase = std::move(phase);
    emit phaseChanged(m_phase);
}

void RecordingController::setElapsed(double elapsed)
{
    if (m_elapsed == elapsed) return;
    m_elapsed = elapsed;
    emit elapsedChanged(m_elapsed);
}

void RecordingController::cancelClose() { delete m_autoClose.data(); }

QCoro::Task<> RecordingController::start(RecordingTarget target, QUrl folder, bool microphone)
{
    if (isCapturing() || isUploading() || m_quitting || m_starting) co_return;
    cancelClose();
    // From here on a quit waits until the recording can be stopped and saved.
    const WorkInFlight::Hold starting = WorkInFlight::shared().hold();
    m_starting = true;
    QPointer<RecordingController> self(this);
    // The folder and the file are made on a thread of their own: a slow disk never holds up the
    // interface. Never an earlier recording's name: two recordings in the same second get " 2".
    struct Made {
        std::optional<CreatedFile> file;
        std::exception_ptr error;
    };
    const QDateTime now = m_now();
    const Made made = co_await m_files.run([folder, now] {
        Made result;
        try {
            const QString dir = folder.toLocalFile();
            if (!QDir().mkpath(dir)) throw FileError(errno, dir, QStringLiteral("create the folder"));
            result.file = RecordingPlan::createOutputFile(folder, now, QTimeZone::systemTimeZone());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    if (made.error) {
        if (self) m_starting = false;
        std::rethrow_exception(made.error);
    }
    const CreatedFile file = *made.file;
    if (!self) {
        QFile::remove(file.path());
        co_return;
    }
    m_file = file.url();
    bool microphoneRecorded = false;
    try {
        microphoneRecorded = co_await m_recorder->start(target, file, microphone);
    } catch (...) {
        if (self) {
            m_starting = false;
            m_file.reset();
        }
        QFile::remove(file.path());
        throw;
    }
    if (!self) co_return;
    m_starting = false;
    const bool unavailable = microphone && !microphoneRecorded;
    if (unavailable != m_microphoneUnavailable) {
        m_microphoneUnavailable = unavailable;
        emit microphoneUnavailableChanged(unavailable);
    }
    m_output.reset();
    setElapsed(0);
    m_startedAt = m_now();
    // A recording under way holds the quit as its start did: a process ended meanwhile (a second
    // signal before the interface thread could stop it) cuts it off and must say so.
    m_underWay = WorkInFlight::shared().hold();
    setPhase(Phase::recording());
    m_timer.start();
    if (m_quitting) {
        qCInfo(lcRecording, "A recording started as the application quit: it is stopped and saved at once");
        stop();
    }
}

void RecordingController::tick()
{
    if (m_phase.kind != Phase::Kind::recording || !m_startedAt) return;
    setElapsed(m_startedAt->msecsTo(m_now()) / 1000.0);
    if (m_elapsed >= RecordingPlan::maxDuration) stop();
}

void RecordingController::stop()
{
    if (m_phase.kind != Phase::Kind::recording) return;
    m_timer.stop();
    // Let go only once the save holds the quit in its place.
    const WorkInFlight::Hold underWay = std::exchange(m_underWay, nullptr);
    setPhase(Phase::saving());
    finishStop();
}

QCoro::Task<> RecordingController::finishStop()
{
    QPointer<RecordingController> self(this);
    // A quit meanwhile waits for the file; not for an upload that follows.
    WorkInFlight::Hold saving = WorkInFlight::shared().hold();
    std::exception_ptr error;
    std::optional<RecordingOutput> output;
    try {
        output = co_await m_recorder->stop();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    const std::optional<QUrl> file = std::exchange(m_file, std::nullopt);
    if (error) {
        const QString reason = describe(error);
        if (m_quitting) {
            // Nobody sees the failed phase any more: what is left must play, or go. The file is read on
            // the recording's file thread, while the quit still waits for this save.
            const QString path = file ? file->toLocalFile() : QString();
            const char *left = co_await m_files.run([path]() -> const char * {
                if (holdsWholeMedia(path)) return "its file is kept as written";
                if (!QFile::exists(path)) return "it has no file";
                QFile::remove(path);
                return "its file held no picture: removed";
            });
            qCWarning(lcRecording, "The recording stopped by the quit was not saved (%s): %s", qPrintable(reason),
                      left);
            if (!self) co_return;
        }
        setPhase(Phase::failed(reason));
        co_return;
    }
    m_output = output;
    saving.reset();
    if (m_autoUpload())
        co_await send();
    else
        setPhase(Phase::saved());
}

void RecordingController::discard()
{
    if (m_phase.kind != Phase::Kind::recording) return;
    m_timer.stop();
    m_file.reset();
    m_underWay.reset();
    setPhase(Phase::idle());
    m_recorder->discard();
}

void RecordingController::stopForQuit()
{
    m_quitting = true;
    stop();
}

void RecordingController::abandonForQuit()
{
    if (!m_file) return;
    const QString path = m_file->toLocalFile();
    if (holdsWholeMedia(path)) {
        qCWarning(lcRecording, "The recording %s was cut off by the quit: it is kept as written so far",
                  qPrintable(path));
        return;
    }
    if (LocalFiles::isOtherThanRegularFile(path)) {
        qCWarning(lcRecording, "The recording %s was cut off by the quit; its name no longer holds its file",
                  qPrintable(path));
        return;
    }
    QFile::remove(path);
    qCWarning(lcRecording, "The recording %s was cut off by the quit before it held a picture: removed",
              qPrintable(path));
}

void RecordingController::uploadRecording()
{
    if (!m_output || isCapturing() || isUploading()) return;
    send();
}

QCoro::Task<> RecordingController::send()
{
    if (!m_output) co_return;
    // An earlier upload's return to idle must not close this one's result.
    cancelClose();
    setPhase(Phase::uploading(0));
    QPointer<RecordingController> self(this);
    UploadProgress progress = [self](double fraction) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, fraction] {
                if (self) self->progressed(fraction);
            },
            Qt::QueuedConnection);
    };
    std::exception_ptr error;
    QUrl link;
    try {
        link = co_await m_upload(*m_output, progress);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    if (!error) {
        if (m_deliver) m_deliver(link);
        setPhase(Phase::uploaded(link));
        scheduleClose();
        co_return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const RecordingUploadError &e) {
        if (e.kind() == RecordingUploadError::Kind::signInRequired)
            setPhase(Phase::needsSignIn());
        else if (e.kind() == RecordingUploadError::Kind::proRequired)
            setPhase(Phase::needsPro());
        else
            setPhase(Phase::failed(ServiceText::shown(e.description())));
    } catch (...) {
        setPhase(Phase::failed(describe(error)));
    }
}

void RecordingController::progressed(double fraction)
{
    if (m_phase.kind == Phase::Kind::uploading) setPhase(Phase::uploading(fraction));
}

void RecordingController::scheduleClose()
{
    cancelClose();
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        m_autoClose.clear();
        timer->deleteLater();
        close();
    });
    m_autoClose = timer;
    timer->start(m_closeAfter);
}

void RecordingController::close()
{
    if (isCapturing() || isUploading()) return;
    cancelClose();
    setPhase(Phase::idle());
}

} // namespace lumenframe
