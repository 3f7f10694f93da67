#pragma once

// The state of one screen recording, from its start until its panel closes: starts and stops the
// recorder, counts the elapsed time, stops by itself at the ten-minute limit, keeps the finished
// file, uploads it on request or at once, and returns to idle a while after a successful upload.
// Main thread only; every change is announced after it was made, with the new value.

#include "Executor.h"
#include "Uploader.h"
#include "WorkInFlight.h"
#include "recording/RecordingPlan.h"
#include "recording/ScreenRecording.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumenframe {

class RecordingController : public QObject {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { idle, recording, saving, saved, uploading, uploaded, failed, needsSignIn, needsPro };
        Kind kind = Kind::idle;
        double fraction = 0; // uploading
        QUrl link;           // uploaded
        QString message;     // failed

        static Phase idle() { return {}; }
        static Phase recording() { return of(Kind::recording); }
        static Phase saving() { return of(Kind::saving); }
        static Phase saved() { return of(Kind::saved); }
        static Phase uploading(double f)
        {
            Phase p = of(Kind::uploading);
            p.fraction = f;
            return p;
        }
        static Phase uploaded(QUrl url)
        {
            Phase p = of(Kind::uploaded);
            p.link = std::move(url);
            return p;
        }
        static Phase failed(QString text)
        {
            Phase p = of(Kind::failed);
            p.message = std::move(text);
            return p;
        }
        static Phase needsSignIn() { return of(Kind::needsSignIn); }
        static Phase needsPro() { return of(Kind::needsPro); }
        static Phase of(Kind kind)
        {
            Phase p;
            p.kind = kind;
            return p;
        }

        friend bool operator==(const Phase &, const Phase &) = default;
    };

    using Upload = std::function<QCoro::Task<QUrl>(RecordingOutput, UploadProgress)>;
    using Deliver = std::function<void(const QUrl &)>;
    using AutoUpload = std::function<bool()>;
    using Clock = std::function<QDateTime()>;

    // Takes the recorder and becomes its failure handler: a recording that ends by itself is
    // stopped and saved.
    RecordingController(std::unique_ptr<ScreenRecording> recorder, Upload upload, Deliver deliver,
                        AutoUpload autoUpload, Clock now, std::chrono::milliseconds closeAfter,
                        QObject *parent = nullptr);
    ~RecordingController() override;

    const Phase &phase() const { return m_phase; }
    double elapsed() const { return m_elapsed; }
    bool microphoneUnavailable() const { return m_microphoneUnavailable; }
    const std::optional<RecordingOutput> &output() const { return m_output; }
    ScreenRecording &recorder() const { return *m_recorder; }

    bool isCapturing() const;
    bool isUploading() const;
    // The recorder is being started: the file exists, the phase is not yet "recording".
    bool isStarting() const { return m_starting; }
    // The file being started, recorded or saved, once it exists.
    const std::optional<QUrl> &file() const { return m_file; }

    // Starts a recording into a new file in `folder` (created when missing). Ignored while capturing
    // or uploading, and once the application quits. The folder's and the recorder's errors are thrown
    // with the phase unchanged, and the new file is removed again. A recording being started or saved
    // holds the quit (WorkInFlight) until its file is finished or gone.
    QCoro::Task<> start(RecordingTarget target, QUrl folder, bool microphone);
    void stop();
    // The application quits: a recording is stopped as by Stop, one still starting the moment it has
    // started, and no recording starts from now on.
    void stopForQuit();
    // The quit stopped waiting before the file was finished: a file that holds no picture yet (the
    // recorder still starting, or stopped within its first fragment) is removed, since no player opens
    // it; a longer one is left as written, playable up to its last whole fragment. Either way a line
    // is logged.
    void abandonForQuit();
    void discard();
    void uploadRecording();
    void close();
    void tick();

signals:
    void phaseChanged(const lumenframe::RecordingController::Phase &phase);
    void elapsedChanged(double elapsed);
    void microphoneUnavailableChanged(bool unavailable);

private:
    void setPhase(Phase phase);
    void setElapsed(double elapsed);
    QCoro::Task<> finishStop();
    QCoro::Task<> send();
    void progressed(double fraction);
    void scheduleClose();
    void cancelClose();

    std::unique_ptr<ScreenRecording> m_recorder;
    Upload m_upload;
    Deliver m_deliver;
    AutoUpload m_autoUpload;
    Clock m_now;
    std::chrono::milliseconds m_closeAfter;

    Phase m_phase;
    double m_elapsed = 0;
    bool m_microphoneUnavailable = false;
    std::optional<RecordingOutput> m_output;
    // The file being started, recorded or saved.
    std::optional<QUrl> m_file;
    bool m_starting = false;
    bool m_quitting = false;
    WorkInFlight::Hold m_underWay;
    std::optional<QDateTime> m_startedAt;
    QTimer m_timer;
    // The pending return to idle after an upload; only the newest one may fire.
    QPointer<QTimer> m_autoClose;
    // Makes the recording's folder and file: never on the interface thread.
    Executor m_files{QStringLiteral("Lumenframe recording files"), 1};
};

} // namespace lumenframe

Q_DECLARE_METATYPE(lumenframe::RecordingController::Phase)
