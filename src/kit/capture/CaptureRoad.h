#pragma once

// The road of one capture through the application: the capture start that every hot key and capture
// menu row calls, with its guards; the capture of a display, an area or a window; and the delivery of
// the image to the history, the clipboard, a capture panel or an editor, and the save folder. Also the
// uploads of stored captures ("Upload Last Capture") and what happens after an upload.

#include "CaptureHistory.h"
#include "CapturePanel.h"
#include "DisplayShot.h"
#include "Hotkeys.h"
#include "Uploader.h"
#include "capture/FailureAlert.h"
#include "capture/LastCapture.h"
#include "capture/OverlayResult.h"
#include "capture/WindowList.h"
#include "export/CaptureExport.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace lumenframe {

class AppSettings;
class CaptureHistoryStore;
class CapturePanelCenter;
class CapturePanelModel;
class CaptureService;
class ExportService;
class OverlayController;
class RecordingRequests;

class CaptureRoad : public QObject {
    Q_OBJECT

public:
    // What the road asks of the rest of the application: screen access, the account's uploader, the
    // editors and the recent-captures window.
    class Host {
    public:
        virtual ~Host() = default;
        // Whether the screen can be read, and the window that asks the user for access.
        virtual bool screenCaptureAccess() const = 0;
        virtual void showPermission() = 0;
        // A fresh uploader of the signed-in account (anonymous when signed out) each time.
        virtual std::shared_ptr<const Uploader> makeUploader() = 0;
        // An editor on a capture (a fresh one, or a panel's Edit) that opens at once: the capture's
        // record is attached once written, and the editor's uploads are delivered by `onUploaded`. Its
        // upload starts at once when `upload` is set. Returns how to show a failure line in it (nothing
        // when none opened).
        using EditorUploaded = std::function<QCoro::Task<QString>(const UploadResult &, const std::optional<QImage> &)>;
        virtual std::function<void(const QString &)> openEditorForCapture(const TakenCapture &capture,
                                                                          EditorUploaded onUploaded, bool upload) = 0;
        // The history changed: an open recent-captures window shows its records again.
        virtual void refreshRecentCaptures() = 0;
        // A fresh capture is taken: an open recent-captures window lists it under `key` (the id its
        // record gets) until `captureRecorded(key, record)` gives its record (none when it could not be
        // written).
        virtual void captureTaken(const QUuid &key, const QImage &image, CaptureRecord::Kind kind,
                                  const QDateTime &date) = 0;
        virtual void captureRecorded(const QUuid &key, const std::optional<CaptureRecord> &record) = 0;
    };

    // Every collaborator must outlive the road; `history` gives the capture history, or null when there
    // is none this run. Every capture leaves through `exports`; failures are shown by `alert`.
    CaptureRoad(Host &host, AppSettings &settings, CaptureService &capture, OverlayController &overlay,
                CapturePanelCenter &panels, RecordingRequests &recording, std::function<CaptureHistoryStore *()> history,
                ExportService &exports, FailureAlert &alert = FailureAlert::box(), QObject *parent = nullptr);

    // Entry of every capture and recording request.
    void start(HotkeyAction action);
    // A request is under way (from its start until its failure alert, if any, is dismissed): requests
    // meanwhile are dropped.
    bool isBusy() const { return m_busy; }

    // The overlay's result of an area or window capture.
    void complete(const OverlayResult &result);
    // An area of a still (in its pixels, top-left origin), or a picked window with the part of a
    // still to fall back on.
    void completeArea(const DisplayShot &shot, const Rect &pixelRect);
    void completeWindow(quint32 id, const DisplayShot &fallbackShot, const Rect &fallbackRect);

    // The delivery of a fresh capture: it is encoded, saved and put in the history off the interface
    // thread. Its panel, its editor and the clipboard get it the moment its PNG exists, and its record
    // once written; captures always in the order they were taken.
    void deliver(const QImage &image, double pointScale, CaptureRecord::Kind kind,
                 const std::optional<platform::Screen> &screen);
    std::shared_ptr<CapturePanelModel> makePanel(const QImage &image, const QByteArray &png,
                                                 const std::optional<CaptureRecord> &record, double pointScale,
                                                 const QString &detail, bool fallbackCopy,
                                                 const CapturePanelPhase &phase);

    // The link into the capture's history record, off the interface thread.
    QCoro::Task<> recordUpload(UploadResult result, std::optional<CaptureRecord> record);
    // After a panel's or an editor's upload: the link remembered, the sound, the clipboard as the
    // setting says; gives the confirmation once the clipboard holds what was copied.
    QCoro::Task<QString> deliverUpload(UploadResult result, std::optional<QImage> image,
                                       std::optional<CaptureRecord> record);
    void uploadInPanel(const QByteArray &png, const QImage &image, const CaptureRecord &record);
    // The last capture: the newest taken while its record is still being written, else the history's
    // newest record, with its link when one is known (also one still being written into its record).
    LastCapture lastCapture() const;
    // That capture shown in a panel that uploads it, or, when it has a link, with the link copied and
    // no upload. A fresh capture is uploaded from its PNG; its link goes into its record once written.
    QCoro::Task<> uploadLastCapture(LastCapture last);
    QCoro::Task<> uploadLastCapture() { return uploadLastCapture(lastCapture()); }

    // "1280 × 720 px · area".
    static QString detail(const QImage &image, CaptureRecord::Kind kind);
    // The image cropped to a rectangle of its pixels; none when nothing of it is inside.
    static std::optional<QImage> crop(const QImage &image, const Rect &pixelRect);

    // Logs and shows the "Capture failed" alert; also for a recording that could not start. The task
    // ends when the alert is dismissed; the interface goes on meanwhile.
    QCoro::Task<> showFailureAlert(QString message);

signals:
    // A capture was handed to the user (panel shown or editor opened); for tests and measurements.
    void delivered();

private:
    // Hands a fresh capture to the export service at once: its encode and save start now.
    TakenCapture startExport(const QImage &image, double pointScale, CaptureRecord::Kind kind);
    QCoro::Task<> forgetOnceRecorded(std::shared_ptr<const CaptureExport> capture);
    QCoro::Task<> deliverExported(TakenCapture capture, std::optional<platform::Screen> screen);
    QCoro::Task<> deliverToEditor(TakenCapture capture);
    QCoro::Task<> deliverToPanel(TakenCapture capture, std::optional<platform::Screen> screen);
    // The recent captures list a fresh capture at once, and its record once written.
    void list(const QImage &image, CaptureRecord::Kind kind, const CaptureExport &capture);
    QCoro::Task<> listWhenRecorded(QUuid key, QFuture<CaptureExport::Handover> handing);
    // A panel on a capture whose record may still be being written: its upload's link is remembered
    // once the record is written, and its Edit opens an editor that gets the record then.
    std::shared_ptr<CapturePanelModel> makePanel(const TakenCapture &capture, const QByteArray &png,
                                                 const QString &detail, bool fallbackCopy,
                                                 const CapturePanelPhase &phase);
    QCoro::Task<QString> deliverUpload(UploadResult result, std::optional<QImage> image,
                                       std::shared_ptr<const CaptureExport> capture);
    // An editor's uploads of a capture, delivered as its panel's are.
    Host::EditorUploaded editorDelivery(std::shared_ptr<const CaptureExport> capture);
    QCoro::Task<> recordUploadOnceWritten(UploadResult result, std::shared_ptr<const CaptureExport> capture);
    // The last capture's PNG (its export's `encoded`, then ready) and image; none when it cannot be read.
    QCoro::Task<std::optional<TakenCapture>> readLast(LastCapture last);

    QCoro::Task<> run(HotkeyAction action);
    QCoro::Task<> captureScreen();
    QCoro::Task<> flashOnceCopied(platform::Screen screen, QImage still, QFuture<std::optional<QByteArray>> encoded);
    QCoro::Task<> pickAreaOrWindow(bool windowMode);
    QCoro::Task<> deliverWindow(quint32 id, DisplayShot fallbackShot, Rect fallbackRect);

    Host &m_host;
    AppSettings &m_settings;
    CaptureService &m_capture;
    OverlayController &m_overlay;
    CapturePanelCenter &m_panels;
    RecordingRequests &m_recording;
    std::function<CaptureHistoryStore *()> m_history;
    ExportService &m_exports;
    FailureAlert &m_alert;
    // An upload's link on its way into the record of its capture.
    struct LinkBeingRecorded {
        std::weak_ptr<const CaptureExport> capture;
        QUrl url;
        QFuture<void> written;
    };
    bool isOf(const LinkBeingRecorded &link, const LastCapture &last) const;

    // The newest capture taken, and the upload links still being written into records: the last
    // capture is read from both.
    std::optional<TakenCapture> m_newest;
    QList<LinkBeingRecorded> m_linksBeingRecorded;
    bool m_busy = false;
};

} // namespace lumenframe
