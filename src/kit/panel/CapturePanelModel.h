#pragma once

// The state and actions of one post-capture panel: the capture, its phase (copied, uploading,
// uploaded, failed), what is known of its saved file, whether the pointer is over it, and the upload
// with its progress and failure rules. The application gives it four hooks; the panel centre gives it
// its close action.

#include "CapturePanel.h"
#include "Uploader.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lumenframe {

class CapturePanelModel : public QObject, public std::enable_shared_from_this<CapturePanelModel> {
    Q_OBJECT

public:
    using MakeUploader = std::function<std::shared_ptr<const Uploader>()>;
    // Gives the confirmation once what the setting copies is on the clipboard.
    using OnUploaded = std::function<QCoro::Task<QString>(const UploadResult &)>;
    using OnUploadFailed = std::function<std::optional<QString>()>;
    using OnEdit = std::function<void()>;

    // Models are shared: the panel centre holds each one while its panel is open and a running upload
    // holds it until the upload ends.
    static std::shared_ptr<CapturePanelModel> make(QImage image, QByteArray png, QString detail, QString filename,
                                                   CapturePanelPhase phase, MakeUploader makeUploader,
                                                   OnUploaded onUploaded, OnUploadFailed onUploadFailed, OnEdit onEdit);

    const QUuid &id() const { return m_id; }
    const QImage &image() const { return m_image; }
    const QByteArray &png() const { return m_png; }
    const QString &detail() const { return m_detail; }
    const QString &filename() const { return m_filename; }
    const CapturePanelMachine &machine() const { return m_machine; }
    const CapturePanelPhase &phase() const { return m_machine.phase(); }
    const std::optional<QString> &note() const { return m_note; }
    const std::optional<QUrl> &savedURL() const { return m_savedURL; }
    const std::optional<QString> &saveError() const { return m_saveError; }
    bool hovered() const { return m_hovered; }
    const QDateTime &idleSince() const { return m_idleSince; }
    // False for a fresh capture whose PNG did not reach the clipboard (something was copied after it
    // was taken): the panel then does not say it was copied.
    bool isOnClipboard() const { return m_onClipboard; }
    void setNotCopied();

    // Whether a fresh uploader could upload now.
    bool canUpload() const;
    std::shared_ptr<const Uploader> makeUploader() const { return m_makeUploader ? m_makeUploader() : nullptr; }

    // Set by the hosting window. Leaving the panel makes it idle from now.
    void setHovered(bool hovered);
    // A drag or context menu of the panel is open: it runs its own event loop, during which the panel
    // counts as hovered so that nothing closes it underneath. Calls nest.
    void beginInteraction() { ++m_interactions; }
    void endInteraction();
    bool isInteracting() const { return m_interactions > 0; }
    void markSaved(const QUrl &url);
    void markSaveFailed(const QString &message);
    void setSaveError(const std::optional<QString> &message);

    void upload();
    // Opens the editor; the panel closes unless it is uploading.
    void edit();
    void close();
    // Opens the uploaded link in the browser; nothing before the upload has finished.
    void open();
    // Shows the saved file in the file manager; nothing before the capture was saved.
    void revealInFinder();
    // Sets the phase and the note directly (previews, screenshots of each phase).
    void preview(const CapturePanelPhase &phase, const std::optional<QString> &note);

    // Closes this panel; set by the panel centre when it shows the panel.
    std::function<void()> onClose;
    // How links and files are opened; the desktop's by default, swapped by tests.
    std::function<void(const QUrl &)> openURL;
    std::function<void(const QUrl &)> revealFile;

signals:
    // Any published value changed (phase, note, saved file, save error, hover).
    void changed();

private:
    CapturePanelModel(QImage image, QByteArray png, QString detail, QString filename, CapturePanelPhase phase,
                      MakeUploader makeUploader, OnUploaded onUploaded, OnUploadFailed onUploadFailed, OnEdit onEdit);
    QCoro::Task<> runUpload(std::shared_ptr<const Uploader> uploader);
    void applyProgress(double fraction);

    QUuid m_id;
    QImage m_image;
    QByteArray m_png;
    QString m_detail;
    QString m_filename;
    CapturePanelMachine m_machine;
    std::optional<QString> m_note;
    std::optional<QUrl> m_savedURL;
    std::optional<QString> m_saveError;
    bool m_hovered = false;
    bool m_onClipboard = true;
    int m_interactions = 0;
    QDateTime m_idleSince;
    MakeUploader m_makeUploader;
    OnUploaded m_onUploaded;
    OnUploadFailed m_onUploadFailed;
    OnEdit m_onEdit;
};

} // namespace lumenframe
