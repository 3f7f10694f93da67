// The ways out of an editor: the flattened image, the clipboard, the save folder, the drag file and the
// upload, each reported by a short status message.

#include "editor/EditorModel.h"

#include "AnnotationRenderer.h"
#include "DragFiles.h"
#include "export/ExportService.h"
#include "network/ServiceText.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QPointer>

namespace lumenframe {

namespace {

const QString couldNotRender = QStringLiteral("Could not render the image");

struct Rendered {
    QImage image;
    QByteArray png;
    QByteArray tiff;
};

// Above this many pixels the clipboard holds the PNG alone: an uncompressed TIFF and the picture itself
// would each keep another full-size copy alive for as long as the clipboard holds them.
constexpr qint64 clipboardCopiesUpTo = 4096 * 4096;

bool keepsCopies(const QImage &image) { return qint64(image.width()) * image.height() <= clipboardCopiesUpTo; }

// Pure, so big captures render on the export service's threads.
std::optional<Rendered> render(const QImage &base, const EditorState &state)
{
    // A document without marks or crop is its image: drawing that into a new bitmap first would give
    // the same pixels while holding another full-size copy. The bitmap would carry a colour space, so
    // only an image that has one is taken as it is.
    const bool plain = state.annotations.empty() && !state.crop && base.colorSpace().isValid() &&
                       (base.format() == QImage::Format_RGB32 || base.format() == AnnotationRenderer::bitmapFormat);
    std::optional<QImage> image = plain ? std::optional<QImage>(base) : AnnotationRenderer::flatten(base, state);
    if (!image) return std::nullopt;
    std::optional<QByteArray> png = AnnotationRenderer::pngData(*image);
    if (!png) return std::nullopt;
    return Rendered{std::move(*image), std::move(*png), {}};
}

// The clipboard's forms, all made off the interface thread.
std::optional<platform::ClipboardItem> renderForClipboard(const QImage &base, const EditorState &state)
{
    std::optional<Rendered> rendered = render(base, state);
    if (!rendered) return std::nullopt;
    platform::ClipboardItem item = platform::ClipboardItem::ofPng(std::move(rendered->png));
    if (keepsCopies(rendered->image)) {
        if (QImageWriter::supportedImageFormats().contains("tiff")) {
            QBuffer buffer(&item.tiff);
            buffer.open(QIODevice::WriteOnly);
            if (!rendered->image.save(&buffer, "TIFF")) item.tiff.clear();
        }
        item.image = std::move(rendered->image);
    }
    return item;
}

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
    auto copying = m_exports->copy([base = m_image, document = state()] { return renderForClipboard(base, document); });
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
    const QImage base = m_image;
    const EditorState document = state();
    const QUrl folder = saveFolder ? saveFolder() : defaultSaveFolder();
    const QDateTime date = m_createdAt;
    struct Outcome {
        bool rendered = false;
        std::optional<QUrl> url;
        QString error;
    };
    // In the saving order with the captures; a quit meanwhile waits for the file.
    auto saving = m_exports->save([base, document, folder, date] {
        Outcome outcome;
        const std::optional<Rendered> rendered = render(base, document);
        if (!rendered) return outcome;
        outcome.rendered = true;
        try {
            outcome.url = CaptureSaver::save(rendered->png, date, folder);
        } catch (const std::exception &error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        return outcome;
    });
    const Outcome outcome = co_await std::move(saving);
    if (!outcome.rendered) {
        self->showFlash(couldNotRender, false);
        co_return std::nullopt;
    }
    if (!outcome.url) {
        self->showFlash(QStringLiteral("Save failed · ") + outcome.error, false);
        co_return std::nullopt;
    }
    self->showFlash(QStringLiteral("Saved · ") + QFileInfo(outcome.url->toLocalFile()).fileName(), true);
    co_return outcome.url;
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
    auto writing = m_exports->writeDragFile(*folder, suggestedFileName(), [base = m_image, document = state()] {
        const std::optional<Rendered> rendered = render(base, document);
        return rendered ? std::optional<QByteArray>(rendered->png) : std::nullopt;
    });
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
    auto rendering = self->m_exports->encode([base = self->m_image, document = self->state()] {
        const std::optional<Rendered> rendered = render(base, document);
        return rendered ? std::optional<QImage>(rendered->image) : std::nullopt;
    });
    const std::optional<QImage> image = co_await std::move(rendering);
    auto delivering = self->onUploaded(result, image);
    const QString text = co_await std::move(delivering);
    self->showFlash(text, true, shortLink(result.url));
}

QCoro::Task<> EditorModel::runUpload(std::shared_ptr<EditorModel> self, UploadState before, quint64 generation)
{
    const EditorState document = self->state();
    auto rendering = self->m_exports->encode([base = self->m_image, document] { return render(base, document); });
    const std::optional<Rendered> rendered = co_await std::move(rendering);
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
