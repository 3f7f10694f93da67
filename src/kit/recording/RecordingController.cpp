#include "recording/RecordingController.h"

#include "CaptureHistory.h"
#include "upload/CairnpostRecordingUploader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <cerrno>

namespace lumenframe {

namespace {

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
    if (isCapturing() || isUploading()) co_return;
    cancelClose();
    const QString dir = folder.toLocalFile();
    if (!QDir().mkpath(dir)) throw FileError(errno, dir, QStringLiteral("create the folder"));
    // Never an earlier recording's name: two recordings in the same second get " 2".
    const CreatedFile file = RecordingPlan::createOutputFile(folder, m_now(), QTimeZone::systemTimeZone());
    QPointer<RecordingController> self(this);
    bool microphoneRecorded = false;
    try {
        microphoneRecorded = co_await m_recorder->start(target, file, microphone);
    } catch (...) {
        QFile::remove(file.path());
        throw;
    }
    if (!self) co_return;
    const bool unavailable = microphone && !microphoneRecorded;
    if (unavailable != m_microphoneUnavailable) {
        m_microphoneUnavailable = unavailable;
        emit microphoneUnavailableChanged(unavailable);
    }
    m_output.reset();
    setElapsed(0);
    m_startedAt = m_now();
    setPhase(Phase::recording());
    m_timer.start();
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
    setPhase(Phase::saving());
    finishStop();
}

QCoro::Task<> RecordingController::finishStop()
{
    QPointer<RecordingController> self(this);
    std::exception_ptr error;
    std::optional<RecordingOutput> output;
    try {
        output = co_await m_recorder->stop();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    if (error) {
        setPhase(Phase::failed(describe(error)));
        co_return;
    }
    m_output = output;
    if (m_autoUpload())
        co_await send();
    else
        setPhase(Phase::saved());
}

void RecordingController::discard()
{
    if (m_phase.kind != Phase::Kind::recording) return;
    m_timer.stop();
    setPhase(Phase::idle());
    m_recorder->discard();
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
            setPhase(Phase::failed(e.description()));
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
