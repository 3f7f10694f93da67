/*
 * Holds the state behind one capture panel and reports changes through the changed() signal. A
 * state machine owns the upload phase: upload() starts it, queued progress reports advance it, and
 * the coroutine ends it as finished or failed. Hover and interactions feed the idle time from
 * which the panel's closing deadline is worked out. What happens outside the model, such as
 * delivering the link, editing or closing, goes through hooks given to it.
 */
#include "panel/CapturePanelModel.h"

#include "Workspace.h"
#include "network/ServiceText.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <exception>

namespace lumenframe {

namespace {

// Upload errors carry their own description, which is prepared for display; other exceptions show
// their what() text as it is.
QString describe(const std::exception &error)
{
    if (const auto *upload = dynamic_cast<const UploadError *>(&error))
        return ServiceText::shown(upload->description());
    return QString::fromUtf8(error.what());
}

} // namespace

// runUpload() and close() call shared_from_this(), which throws unless a shared_ptr already owns
// the model, so it is created inside one.
std::shared_ptr<CapturePanelModel> CapturePanelModel::make(QImage image, QByteArray png, QString detail,
                                                           QString filename, CapturePanelPhase phase,
                                                           MakeUploader makeUploader, OnUploaded onUploaded,
                                                           OnUploadFailed onUploadFailed, OnEdit onEdit)
{
    return std::shared_ptr<CapturePanelModel>(new CapturePanelModel(
        std::move(image), std::move(png), std::move(detail), std::move(filename), std::move(phase),
        std::move(makeUploader), std::move(onUploaded), std::move(onUploadFailed), std::move(onEdit)));
}

CapturePanelModel::CapturePanelModel(QImage image, QByteArray png, QString detail, QString filename,
                                     CapturePanelPhase phase, MakeUploader makeUploader, OnUploaded onUploaded,
                                     OnUploadFailed onUploadFailed, OnEdit onEdit)
    : openURL([](const QUrl &url) { platform::Workspace::openURL(url); }),
      revealFile([](const QUrl &url) { platform::Workspace::revealFile(url); }), m_id(QUuid::createUuid()),
      m_image(std::move(image)), m_png(std::move(png)), m_detail(std::move(detail)), m_filename(std::move(filename)),
      m_machine(std::move(phase)), m_idleSince(QDateTime::currentDateTimeUtc()),
      m_makeUploader(std::move(makeUploader)), m_onUploaded(std::move(onUploaded)),
      m_onUploadFailed(std::move(onUploadFailed)), m_onEdit(std::move(onEdit))
{
}

// Nothing is remembered between calls: a null uploader and an unavailable one both count as no.
bool CapturePanelModel::canUpload() const
{
    const std::shared_ptr<const Uploader> uploader = makeUploader();
    return uploader && uploader->isAvailable();
}

void CapturePanelModel::setHovered(bool hovered)
{
    if (hovered == m_hovered) return;
    // Only leaving restarts the idle time. The early return above keeps a repeated leave event
    // from pushing the deadline back.
    if (m_hovered && !hovered) m_idleSince = QDateTime::currentDateTimeUtc();
    m_hovered = hovered;
    emit changed();
}

void CapturePanelModel::endInteraction()
{
    // Interactions can overlap. With two open, the first end lowers the count to 1 and leaves the
    // idle time alone; the second reaches 0 and restarts it. A surplus call is ignored, so the
    // count never goes negative.
    if (m_interactions == 0) return;
    // The pointer has usually moved away during a drag: the idle time starts now.
    if (--m_interactions == 0) m_idleSince = QDateTime::currentDateTimeUtc();
}

void CapturePanelModel::markSaved(const QUrl &url)
{
    m_savedURL = url;
    m_saveError.reset();
    emit changed();
}

void CapturePanelModel::markSaveFailed(const QString &message) { setSaveError(message); }

// An empty value clears the message. The saved URL is not touched, so a file saved earlier can
// still be revealed after a later failure.
void CapturePanelModel::setSaveError(const std::optional<QString> &message)
{
    m_saveError = message;
    emit changed();
}

void CapturePanelModel::setNotCopied()
{
    if (!m_onClipboard) return;
    m_onClipboard = false;
    emit changed();
}

void CapturePanelModel::upload()
{
    std::shared_ptr<const Uploader> uploader = makeUploader();
    if (!uploader || !uploader->isAvailable()) return;
    // Tried only after the uploader is known to be usable, so a refusal leaves the phase as it
    // was. The signal then goes out before the coroutine runs, letting the view show the uploading
    // phase first.
    if (!m_machine.startUpload()) return;
    emit changed();
    runUpload(std::move(uploader));
}

// A QCoro task starts at once and runs on after its returned object is dropped, which is what
// upload() relies on.
QCoro::Task<> CapturePanelModel::runUpload(std::shared_ptr<const Uploader> uploader)
{
    // The upload keeps the model alive until it ends, so its hooks run even after the panel closed.
    const std::shared_ptr<CapturePanelModel> self = shared_from_this();
    const std::weak_ptr<CapturePanelModel> weak = self;
    UploadProgress progress = [weak](double fraction) {
        // Any thread: the fraction is applied on the main thread, only while the model still exists.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, fraction] {
                if (const auto model = weak.lock()) model->applyProgress(fraction);
            },
            Qt::QueuedConnection);
    };
    // Copies are moved into the uploader, so the model keeps its own image data and name.
    QByteArray png = m_png;
    QString filename = m_filename;
    std::optional<UploadResult> result;
    QString failure;
    try {
        auto task = uploader->upload(std::move(png), std::move(filename), std::move(progress));
        result = co_await std::move(task);
    } catch (const std::exception &error) {
        failure = describe(error);
    } catch (...) {
        failure = QStringLiteral("The upload failed.");
    }

    if (result) {
        m_note = result->note;
        QString confirmation = QStringLiteral("Uploaded");
        if (m_onUploaded) {
            // The phase stays uploading while the hook is awaited, so the panel is not closed as
            // idle or for lack of room before the result is delivered.
            auto delivering = m_onUploaded(*result);
            confirmation = co_await std::move(delivering);
        }
        const QString link = result->url.host() + result->url.path();
        // The phase may have been replaced during the waits, for example by preview(), so it is
        // checked again. The shown link is only host and path; the full URL is kept for open().
        if (m_machine.phase().isUploading()) m_machine.finish(confirmation, link, result->url);
    } else {
        const std::optional<QString> extra = m_onUploadFailed ? m_onUploadFailed() : std::nullopt;
        const QString message = extra ? failure + QStringLiteral(". ") + *extra : failure;
        if (m_machine.phase().isUploading()) m_machine.fail(message);
    }
    // Both outcomes restart the idle time. After a 30 second upload the old start would already be
    // past a six second limit, and the next tick would close the panel before its result could be
    // read.
    m_idleSince = QDateTime::currentDateTimeUtc();
    emit changed();
}

void CapturePanelModel::applyProgress(double fraction)
{
    // Reports are queued and can arrive after the upload has ended; those are dropped. The old
    // fraction is copied first because the pointer refers to state the machine is about to change.
    const CapturePanelPhase::Uploading *uploading = m_machine.phase().asUploading();
    if (!uploading) return;
    const double before = uploading->fraction;
    m_machine.progress(fraction);
    if (m_machine.phase().asUploading()->fraction != before) emit changed();
}

void CapturePanelModel::edit()
{
    if (m_onEdit) m_onEdit();
    // A running upload keeps its panel open, so its progress and result stay visible while
    // editing.
    if (!m_machine.phase().isUploading()) close();
}

void CapturePanelModel::close()
{
    // The centre may drop this model while closing: keep it alive until the call returns.
    const std::shared_ptr<CapturePanelModel> self = shared_from_this();
    if (onClose) onClose();
}

void CapturePanelModel::open()
{
    if (const auto *uploaded = m_machine.phase().asUploaded()) openURL(uploaded->url);
}

void CapturePanelModel::revealInFinder()
{
    if (m_savedURL) revealFile(*m_savedURL);
}

// Replaces the whole machine, bypassing its usual transitions. An upload still running then leaves
// the new phase alone unless that is also an uploading one.
void CapturePanelModel::preview(const CapturePanelPhase &phase, const std::optional<QString> &note)
{
    m_machine = CapturePanelMachine(phase);
    m_note = note;
    emit changed();
}

} // namespace lumenframe
