#pragma once

// The application's ordinary windows: an editor per image, opening image files, and the settings,
// recent-captures and screen-access windows, each created once and reused. The application object
// creates one and forwards its window calls here.

#include "CaptureRecord.h"
#include "Uploader.h"
#include "capture/TakenCapture.h"
#include "editor/EditorWindowController.h"
#include "export/StoredCapture.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lumenframe {

class AppSettings;
class CaptureHistoryStore;
class ExportService;
class ImageOpener;

class AppWindows : public QObject {
    Q_OBJECT
public:
    // Content sizes of the three reusable windows, in points.
    static constexpr QSize settingsSize{640, 820};
    static constexpr QSize recentSize{900, 620};
    static constexpr QSize permissionSize{520, 400};

    // What the windows ask of the rest of the application: the account's uploader and the delivery of
    // an upload for the editors, the update check of their menu, the settings and recent-captures
    // pages, and what follows a window's own events.
    class Host {
    public:
        virtual ~Host() = default;
        // A fresh uploader for each editor: the account's (anonymous when signed out).
        virtual std::shared_ptr<const Uploader> makeUploader() = 0;
        // After an editor's upload: records the link, copies the result, returns the confirmation.
        virtual QCoro::Task<QString> deliverUpload(const UploadResult &result, const std::optional<QImage> &image,
                                                   const std::optional<CaptureRecord> &record) = 0;
        // The editor menu bar's "Check for Updates…".
        virtual void checkForUpdates() = 0;
        // The settings page, made afresh at every opening, and the recent-captures view, made once.
        virtual QWidget *makeSettingsContent() = 0;
        virtual QWidget *makeRecentContent() = 0;
        // At every opening of the recent-captures window: its records are read again.
        virtual void refreshRecentCaptures() = 0;
        // After "Check again" finds the screen readable (the menu header shows it).
        virtual void permissionGranted() = 0;
    };

    // `history` gives the capture history, or null when there is none this run; the host and the
    // settings must outlive the windows.
    // Editors and stored captures leave through `exports`.
    AppWindows(Host &host, AppSettings &settings, std::function<CaptureHistoryStore *()> history,
               ExportService &exports, QObject *parent = nullptr);
    ~AppWindows() override;

    // ---- Editors.

    // A new editor on an image with its point scale and optional history record, shown in front.
    // `preview`, a reduced copy of a large image, is what the editor shows while zoomed out.
    EditorWindowController *openEditor(const QImage &image, double pointScale,
                                       const std::optional<CaptureRecord> &record, const QImage &preview = {});
    // The same for a capture whose record may still be being written: it opens at once, with the
    // capture's date and kind, and gets the record once written; its uploads are delivered by
    // `onUploaded`. Starts its upload at once when `upload` is set. The function it returns shows "Not
    // saved to the folder · " and a reason in that editor while it is open.
    using EditorUploaded = std::function<QCoro::Task<QString>(const UploadResult &, const std::optional<QImage> &)>;
    std::function<void(const QString &)> openEditorForCapture(const TakenCapture &capture, EditorUploaded onUploaded,
                                                              bool upload);
    const QList<EditorWindowController *> &editors() const { return m_editors; }
    // What puts the main menu's commands into an editor window's menu bar.
    EditorWindowController::FillMenuBar mainMenu() const;

    // Decodes the file on the thread pool within the decode budget and opens it in an editor after
    // every file asked for before it; a file that does not open gives null and ends in the alert
    // "Capture failed", shared by the files handed over in the same turn.
    QCoro::Task<EditorWindowController *> openImage(QUrl url);
    // The open dialog ("Annotate"); every chosen file opens in its own editor in the dialog's order,
    // each failing one with its own alert in its place.
    void openImagePanel();
    ImageOpener &opener() const { return *m_opener; }
    // A history record's PNG bytes and image, read and decoded by the export service (a capture takes
    // a large part of a second); none when its name is not a plain file name in the history folder, or
    // it cannot be read or decoded.
    QCoro::Task<std::optional<StoredCapture>> readRecordInBackground(CaptureRecord record) const;
    // Opens a history record in an editor (point scale 2 when the record has none); a record that
    // cannot be read does nothing and gives null.
    QCoro::Task<EditorWindowController *> openRecord(CaptureRecord record);

    // ---- The reusable windows.

    void openSettings();
    void openRecent();
    void showPermission();
    QWidget *settingsWindow() const { return m_settingsWindow; }
    QWidget *recentWindow() const { return m_recentWindow; }
    QWidget *permissionWindow() const { return m_permissionWindow; }

signals:
    // The settings window lost the keyboard, or is closing: a shortcut being recorded stops.
    void settingsDeactivated();
    void settingsClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // An editor's model on an image, saving into the settings' folder; shown by present().
    std::shared_ptr<EditorModel> makeEditorModel(const QImage &image, double pointScale,
                                                 const std::optional<CaptureRecord> &record,
                                                 const QDateTime &createdAt);
    EditorWindowController *present(std::shared_ptr<EditorModel> model);
    static QCoro::Task<> attachRecordOnceWritten(std::weak_ptr<EditorModel> model,
                                                 QFuture<CaptureExport::Handover> handing);
    void checkPermissionAgain();
    // Opens Settings for as long as this object lives: what Ctrl+, and Settings… do.
    std::function<void()> settingsOpener();
    // The record's file in the history folder, when its name is a plain file name.
    std::optional<QString> recordFile(const CaptureRecord &record) const;

    Host &m_host;
    AppSettings &m_settings;
    std::function<CaptureHistoryStore *()> m_history;
    ExportService &m_exports;
    QList<EditorWindowController *> m_editors;
    QPointer<QWidget> m_settingsWindow;
    QPointer<QWidget> m_recentWindow;
    QPointer<QWidget> m_permissionWindow;
    ImageOpener *m_opener;
};

} // namespace lumenframe
