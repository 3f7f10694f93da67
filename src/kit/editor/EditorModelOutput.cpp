// The ways out of an editor: the flattened image, the clipboard, the save folder, the drag file and the
// upload, each reported by a short status message.

#include "editor/EditorModel.h"

#include "AnnotationRenderer.h"
#include "DragFiles.h"
#include "export/ExportService.h"
#include "network/ServiceText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace lumenframe {

namespace {

const QString couldNotRender = QStringLiteral("Could not render the image");

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UploadError &e) {
        return ServiceText::shown(e.description());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

QString EditorModel::shortLink(const QUrl &url) { return url.host() + url.path(); }

std::optional<QImage> EditorModel::flattened() const { return AnnotationRenderer::flatten(m_image, state()); }

std::optional<QByteArray> EditorModel::pngData() const
{
    const std::optional<QImage> image = flattened();
    if (!image) return std::nullopt;
    return AnnotationRenderer::pngData(*image);
}

QCoro::Task<> EditorModel::copyToClipboard()
{
    const auto self = shared_from_this();
    const Size size = outputSize();
    // The newest press wins the clipboard: a render that ends after a later Copy (in any editor) or a
    // later write to the clipboard is dropped without a word, whichever took longer.
    auto copying = m_exports->copyPicture(picture());
    const ExportService::Copy copied = co_await std::move(copying);
    if (copied == ExportService::Copy::superseded) co_return;
    if (copied == ExportService::Copy::failed) {
        self->showFlash(couldNotRender, false);
        co_return;
    }
    self->showFlash(QStringLiteral("Copied · %1 × %2 px").arg(qint64(size.width)).arg(qint64(size.height)), true);
}

QCoro::Task<std::optional<QUrl>> EditorModel::save()
{
    const auto self = shared_from_this();
    const QUrl folder = saveFolder ? saveFolder() : defaultSaveFolder();
    // In the saving order with the captures; a quit meanwhile waits for the file.
    auto saving = m_exports->savePicture(picture(), m_createdAt, folder);
    const ExportService::PictureSaved saved = co_await std::move(saving);
    using Result = ExportService::PictureSaved::Result;
    if (saved.result == Result::notRendered) {
        self->showFlash(couldNotRender, false);
        co_return std::nullopt;
    }
    if (saved.result != Result::saved || !saved.url) {
        self->showFlash(QStringLiteral("Save failed · ") + saved.error, false);
        co_return std::nullopt;
    }
    self->showFlash(QStringLiteral("Saved · ") + QFileInfo(saved.url->toLocalFile()).fileName(), true);
    co_return saved.url;
}

QCoro::Task<std::optional<QUrl>> EditorModel::temporaryFileForDrag() const
{
    // Never a shared fixed folder in /tmp: another user could own it or put a link there. A folder
    // of its own per editor: two editors of the same second write the same name, and each removes
    // its own folder once it has closed.
    const std::optional<QString> folder =
        DragFiles::sourceFolder(QString::fromLatin1(DragFiles::editorFolderName), m_dragFolderName);
    if (!folder) co_return std::nullopt;
    m_writtenDragFolder = *folder;
    auto writing = m_exports->writeDragFile(picture(), *folder, suggestedFileName());
    co_return co_await std::move(writing);
}

void EditorModel::upload()
{
    if (!m_uploader->isAvailable() || isUploading()) return;
    if (uploadIsCurrent()) {
        deliverAgain(shared_from_this());
        return;
    }
    // The state changes at once, so a second press while the image renders finds an upload running.
    const UploadState before = m_uploadState;
    const quint64 generation = ++m_uploadGeneration;
    setUploadState(UploadState::uploading(0));
    runUpload(shared_from_this(), before, generation);
}

QCoro::Task<> EditorModel::deliverAgain(std::shared_ptr<EditorModel> self)
{
    const UploadResult result = self->m_uploadedResult->result;
    auto rendering = self->m_exports->flatten(self->picture());
    const std::optional<QImage> image = co_await std::move(rendering);
    auto delivering = self->onUploaded(result, image);
    const QString text = co_await std::move(delivering);
    self->showFlash(text, true, shortLink(result.url));
}

QCoro::Task<> EditorModel::runUpload(std::shared_ptr<EditorModel> self, UploadState before, quint64 generation)
{
    const EditorState document = self->state();
    auto rendering = self->m_exports->renderForUpload(self->picture());
    const std::optional<ExportService::RenderedPicture> rendered = co_await std::move(rendering);
    if (!rendered) {
        self->setUploadState(before);
        self->showFlash(couldNotRender, false);
        co_return;
    }
    const QPointer<EditorModel> weak(self.get());
    UploadProgress progress = [weak, generation](double fraction) {
        // From any thread: the model is touched on the main thread only, and only while it exists.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, generation, fraction] {
                if (weak) weak->advanceUpload(generation, fraction);
            },
            Qt::QueuedConnection);
    };
    const std::shared_ptr<const Uploader> uploader = self->m_uploader;
    const QString name = self->suggestedFileName();
    std::exception_ptr failure;
    std::optional<UploadResult> result;
    try {
        QCoro::Task<UploadResult> task = uploader->upload(rendered->png, name, progress);
        result = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!result) {
        const QString message = errorText(failure);
        self->setUploadState(UploadState::failed(message));
        self->showFlash(QStringLiteral("Upload failed · ") + message, false);
        co_return;
    }
    self->m_uploadedResult = Uploaded{document, *result};
    self->setUploadState(UploadState::done(result->url));
    auto delivering = self->onUploaded(*result, rendered->image);
    QString text = co_await std::move(delivering);
    if (result->note) text += QStringLiteral(" · ") + *result->note;
    self->showFlash(text, true, shortLink(result->url));
}

void EditorModel::advanceUpload(quint64 generation, double fraction)
{
    if (generation != m_uploadGeneration || !m_uploadState.isUploading()) return;
    if (!(fraction == fraction)) return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction > m_uploadState.fraction) setUploadState(UploadState::uploading(fraction));
}

void EditorModel::previewUpload(const UploadState &state)
{
    if (state.phase == UploadState::Phase::done) {
        m_uploadedResult = Uploaded{
            this->state(),
            UploadResult{state.url, QStringLiteral("![Screenshot](") + state.url.toString(QUrl::FullyEncoded) + u')',
                         std::nullopt}};
    }
    setUploadState(state);
}

void EditorModel::showFlash(const QString &text, bool ok, const std::optional<QString> &link)
{
    m_flash = Flash{text, ok};
    m_flashLink = link;
    m_flashTimer.start(ok ? okFlashMs : failureFlashMs);
    emit flashChanged();
    emit changed();
}

void EditorModel::clearFlash()
{
    if (!m_flash && !m_flashLink) return;
    m_flash.reset();
    m_flashLink.reset();
    emit flashChanged();
    emit changed();
}

} // namespace lumenframe
