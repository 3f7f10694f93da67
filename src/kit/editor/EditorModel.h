#pragma once

// The document of one editor window: the image, its marks with their undo history, the crop, the
// chosen tool, colour and stroke size, the selection, and the upload and status-message state the
// editor's views show. One model per window, on the main thread only.
//
// The model is held through a shared_ptr: its window, and while one runs its upload, keep it alive,
// so closing the window never drops an upload's result.

#include "Annotation.h"
#include "CaptureHistory.h"
#include "EditorState.h"
#include "Uploader.h"
#include "editor/EditorTool.h"
#include "editor/StrokeSize.h"
#include "editor/UploadState.h"
#include "export/EditedPicture.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumenframe {

class CursorReadout;
class ExportService;

class EditorModel : public QObject, public std::enable_shared_from_this<EditorModel> {
    Q_OBJECT
public:
    static constexpr int undoLimit = 200;
    // How long a status message stays: a failure longer than a success.
    static constexpr int okFlashMs = 3200;
    static constexpr int failureFlashMs = 5000;

    struct Flash {
        QString text;
        bool ok = true;
        friend bool operator==(const Flash &, const Flash &) = default;
    };

    // Called after every successful upload and repeated delivery with the result and the flattened
    // image; returns the status text.
    // Gives the confirmation once what the setting copies is on the clipboard.
    using OnUploaded = std::function<QCoro::Task<QString>(const UploadResult &, const std::optional<QImage> &)>;
    using SaveFolder = std::function<QUrl()>;

    // pointScale below 1 (or not a number) is taken as 1. Every way out of the document leaves through
    // `exports`, which must outlive the model: the interface thread never renders, encodes or writes.
    static std::shared_ptr<EditorModel> create(QImage image, double pointScale, std::optional<CaptureRecord> record,
                                               std::shared_ptr<const Uploader> uploader, QDateTime createdAt,
                                               ExportService &exports);
    ~EditorModel() override;

    // "Lumenframe" in the user's Pictures folder.
    static QUrl defaultSaveFolder();

    const QImage &image() const { return m_image; }
    // A reduced copy of a large image for showing it zoomed out; null when the image is small enough.
    const QImage &preview() const { return m_preview; }
    void setPreview(const QImage &preview) { m_preview = preview; }
    double pointScale() const { return m_pointScale; }
    const std::optional<CaptureRecord> &record() const { return m_record; }
    // A fresh capture's record, once written: the editor opens before it. Its uploads' links then go
    // into the record.
    void attachRecord(CaptureRecord record);
    // The kind of capture shown: its record's, or the one given while its record is being written; none
    // for an image opened from a file.
    std::optional<CaptureRecord::Kind> kind() const { return m_record ? m_record->kind : m_kind; }
    void setKind(CaptureRecord::Kind kind) { m_kind = kind; }
    const Uploader &uploader() const { return *m_uploader; }
    const QDateTime &createdAt() const { return m_createdAt; }
    CursorReadout &readout() const { return *m_readout; }

    const UndoHistory<EditorState> &history() const { return m_history; }
    const EditorState &state() const { return m_history.current(); }
    Rect imageRect() const { return Rect(0, 0, m_image.width(), m_image.height()); }
    // In image pixels: the stroke's points times the point scale.
    double lineWidth() const;
    double fontSize() const;
    // The crop's size as stored, else the image's pixel size.
    Size outputSize() const;
    QString suggestedFileName() const;
    bool uploadIsCurrent() const;
    bool isUploading() const { return m_uploadState.isUploading(); }

    EditorTool tool() const { return m_tool; }
    // Any tool but select clears the selection, also when it was already the tool.
    void setTool(EditorTool tool);
    const RGBA &color() const { return m_color; }
    // The colour of new marks only; setColor also recolours the selected mark.
    void setColorForNewMarks(const RGBA &color);
    StrokeSize stroke() const { return m_stroke; }
    void setStroke(StrokeSize stroke);
    const std::optional<QUuid> &selection() const { return m_selection; }
    void setSelection(const std::optional<QUuid> &selection);
    bool isEditingText() const { return m_isEditingText; }
    void setEditingText(bool editing);
    const std::optional<Flash> &flash() const { return m_flash; }
    const std::optional<QString> &flashLink() const { return m_flashLink; }
    const UploadState &uploadState() const { return m_uploadState; }

    OnUploaded onUploaded;
    SaveFolder saveFolder;

    // ---- Editing; each change of the document is one undo step.
    void add(const Annotation &annotation);
    void commit(const EditorState &state);
    void setColor(const RGBA &color);
    void nudgeSelection(Vector by);
    void deleteSelection();
    void undo();
    // A redo that takes away the selected mark clears the selection, as undo does.
    void redo();
    void resetCrop();

    // ---- Output. Every output is the current document: marks drawn in, cut to the crop.
    std::optional<QImage> flattened() const;
    std::optional<QByteArray> pngData() const;
    // The document as the export service takes it.
    EditedPicture picture() const { return {m_image, state(), m_preview}; }
    ExportService &exports() const { return *m_exports; }
    // Puts the PNG on the clipboard. The task ends once the clipboard holds it, or without a word once
    // a later Copy or clipboard write has superseded it.
    QCoro::Task<> copyToClipboard();
    // Writes a new file into the save folder; never replaces one (" 2", " 3"... when the name is
    // taken, also by a writer racing for it). A quit meanwhile waits for the file.
    QCoro::Task<std::optional<QUrl>> save();
    // The current document as PNG in the private drag folder, replacing the previous drag file of this
    // name; none when it cannot be rendered or written.
    QCoro::Task<std::optional<QUrl>> temporaryFileForDrag() const;
    // Starts an upload of the current document, or repeats the delivery of the last result when the
    // document has not changed since; nothing when unavailable or already uploading.
    void upload();
    void showFlash(const QString &text, bool ok, const std::optional<QString> &link = std::nullopt);
    // Sets the upload state; `done` records the current document as uploaded with that link.
    void previewUpload(const UploadState &state);

    // The link as the status line shows it: host and path, no scheme.
    static QString shortLink(const QUrl &url);

signals:
    void historyChanged();
    void toolChanged();
    void colorChanged();
    void strokeChanged();
    void selectionChanged();
    void editingTextChanged();
    void flashChanged();
    void uploadStateChanged();
    // After any of the above.
    void changed();

private:
    EditorModel(QImage image, double pointScale, std::optional<CaptureRecord> record,
                std::shared_ptr<const Uploader> uploader, QDateTime createdAt, ExportService &exports);

    void dropStaleSelection();
    void setUploadState(const UploadState &state);
    // Raises the progress of the upload `generation`; reports of another upload, or after it ended,
    // change nothing.
    void advanceUpload(quint64 generation, double fraction);
    static QCoro::Task<> runUpload(std::shared_ptr<EditorModel> self, UploadState before, quint64 generation);
    // The last upload's link delivered again for an unchanged document.
    static QCoro::Task<> deliverAgain(std::shared_ptr<EditorModel> self);
    void clearFlash();

    QImage m_image;
    QImage m_preview;
    double m_pointScale;
    std::optional<CaptureRecord> m_record;
    std::optional<CaptureRecord::Kind> m_kind;
    std::shared_ptr<const Uploader> m_uploader;
    QDateTime m_createdAt;
    UndoHistory<EditorState> m_history{EditorState(), undoLimit};
    EditorTool m_tool = EditorTool::arrow;
    RGBA m_color = Palette::danger;
    StrokeSize m_stroke = StrokeSize::medium;
    std::optional<QUuid> m_selection;
    std::optional<Flash> m_flash;
    std::optional<QString> m_flashLink;
    bool m_isEditingText = false;
    UploadState m_uploadState;
    struct Uploaded {
        EditorState state;
        UploadResult result;
    };
    std::optional<Uploaded> m_uploadedResult;
    quint64 m_uploadGeneration = 0;
    CursorReadout *m_readout;
    ExportService *m_exports;
    QTimer m_flashTimer;
    // This editor's own folder in the editors' drag folder, and whether a drag file was written
    // into it (it is removed a while after the editor goes).
    const QString m_dragFolderName = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mutable QString m_writtenDragFolder;
};

} // namespace lumenframe
