/*
 * Holds the state of one capture being edited: the document in an undo history, and beside it the
 * tool, colour, stroke, selection and upload state, which undo does not touch. Edits copy the
 * current state, change the copy and pass it to commit, which ignores a copy equal to the current
 * state. Setters likewise return early on an equal value, and otherwise emit their own signal and
 * then changed. Commit, undo and redo end by clearing a selection whose mark no longer exists.
 */
#include "editor/EditorModel.h"

#include "editor/CursorReadout.h"

#include "DragFiles.h"
#include "delivery/UploadDelivery.h"
#include "export/ExportService.h"

#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <cmath>

namespace lumenframe {

// The model keeps only the address of exports, so the service must outlive it.
std::shared_ptr<EditorModel> EditorModel::create(QImage image, double pointScale, std::optional<CaptureRecord> record,
                                                 std::shared_ptr<const Uploader> uploader, QDateTime createdAt,
                                                 ExportService &exports)
{
    return std::shared_ptr<EditorModel>(new EditorModel(std::move(image), pointScale, std::move(record),
                                                        std::move(uploader), std::move(createdAt), exports));
}

// A point scale that is not finite or not above 1 becomes 1: 0.5 and NaN both give 1, while 2
// stays 2. A null uploader is replaced by an UnavailableUploader, so m_uploader starts out
// non-null.
EditorModel::EditorModel(QImage image, double pointScale, std::optional<CaptureRecord> record,
                         std::shared_ptr<const Uploader> uploader, QDateTime createdAt, ExportService &exports)
    : m_image(std::move(image)), m_pointScale(std::isfinite(pointScale) && pointScale > 1 ? pointScale : 1),
      m_record(std::move(record)), m_uploader(uploader ? std::move(uploader) : std::make_shared<UnavailableUploader>()),
      m_createdAt(std::move(createdAt)), m_readout(new CursorReadout(this)), m_exports(&exports)
{
    Q_ASSERT(QThread::currentThread() == thread());
    onUploaded = [](const UploadResult &, const std::optional<QImage> &) { return UploadDelivery::ready(QStringLiteral("Uploaded")); };
    saveFolder = [] { return defaultSaveFolder(); };
    m_flashTimer.setSingleShot(true);
    connect(&m_flashTimer, &QTimer::timeout, this, &EditorModel::clearFlash);
}

void EditorModel::attachRecord(CaptureRecord record) { m_record = std::move(record); }

EditorModel::~EditorModel()
{
    // A drop target may still be reading the file when the editor closes: it goes a while later.
    if (!m_writtenDragFolder.isEmpty()) DragFiles::removeLater(m_writtenDragFolder);
}

QUrl EditorModel::defaultSaveFolder()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty()) pictures = QDir::homePath() + QStringLiteral("/Pictures");
    // The closing slash marks the URL as a folder; without it, resolving a file name against the
    // URL would replace the last part. Nothing is created on disk here.
    return QUrl::fromLocalFile(pictures + QStringLiteral("/Lumenframe/"));
}

// Points times the point scale give image pixels: a 3-point line on a capture of scale 2 is 6
// pixels wide.
double EditorModel::lineWidth() const { return StrokeSizes::points(m_stroke) * m_pointScale; }

double EditorModel::fontSize() const { return StrokeSizes::fontPoints(m_stroke) * m_pointScale; }

Size EditorModel::outputSize() const
{
    if (const auto &crop = state().crop) return {crop->width(), crop->height()};
    return {double(m_image.width()), double(m_image.height())};
}

QString EditorModel::suggestedFileName() const
{
    return FileNaming::saveName(m_createdAt, QTimeZone::systemTimeZone());
}

// Compares document states rather than counting edits, so undoing an edit made after the upload
// makes the upload current again.
bool EditorModel::uploadIsCurrent() const { return m_uploadedResult && m_uploadedResult->state == state(); }

void EditorModel::setTool(EditorTool tool)
{
    // Comes before the equality test, so choosing the active drawing tool again still clears the
    // selection.
    if (tool != EditorTool::select) setSelection(std::nullopt);
    if (tool == m_tool) return;
    m_tool = tool;
    emit toolChanged();
    emit changed();
}

void EditorModel::setColorForNewMarks(const RGBA &color)
{
    if (color == m_color) return;
    m_color = color;
    emit colorChanged();
    emit changed();
}

void EditorModel::setStroke(StrokeSize stroke)
{
    if (stroke == m_stroke) return;
    m_stroke = stroke;
    emit strokeChanged();
    emit changed();
}

void EditorModel::setSelection(const std::optional<QUuid> &selection)
{
    if (selection == m_selection) return;
    m_selection = selection;
    emit selectionChanged();
    emit changed();
}

void EditorModel::setEditingText(bool editing)
{
    if (editing == m_isEditingText) return;
    m_isEditingText = editing;
    emit editingTextChanged();
    emit changed();
}

void EditorModel::setUploadState(const UploadState &state)
{
    if (state == m_uploadState) return;
    m_uploadState = state;
    emit uploadStateChanged();
    emit changed();
}

void EditorModel::dropStaleSelection()
{
    if (m_selection && !state().index(*m_selection)) setSelection(std::nullopt);
}

void EditorModel::commit(const EditorState &next)
{
    if (next == state()) return;
    m_history.apply(next);
    emit historyChanged();
    emit changed();
    // Runs after both signals, so their observers can still see the id of a removed mark. They
    // must look it up with index() and be ready to find nothing.
    dropStaleSelection();
}

void EditorModel::add(const Annotation &annotation)
{
    EditorState next = state();
    next.annotations.push_back(annotation);
    commit(next);
}

void EditorModel::setColor(const RGBA &color)
{
    // The colour for new marks changes even when nothing is selected or the selected mark is a
    // pixelation.
    setColorForNewMarks(color);
    if (!m_selection) return;
    const auto index = state().index(*m_selection);
    if (!index) return;
    const Annotation &mark = state().annotations[*index];
    // Returning before commit keeps a pixelation's stored colour as it is and adds no undo step.
    if (mark.isPixelate()) return;
    EditorState next = state();
    next.annotations[*index].color = color;
    commit(next);
}

void EditorModel::nudgeSelection(Vector by)
{
    if (!m_selection) return;
    const auto index = state().index(*m_selection);
    if (!index) return;
    EditorState next = state();
    // The moved mark replaces the old one at the same index. It has to keep its id, or commit
    // would drop the selection and the next nudge would do nothing.
    next.annotations[*index] = next.annotations[*index].translated(by);
    commit(next);
}

void EditorModel::deleteSelection()
{
    if (!m_selection) return;
    const auto index = state().index(*m_selection);
    if (!index) return;
    EditorState next = state();
    next.annotations.erase(next.annotations.begin() + std::ptrdiff_t(*index));
    commit(next);
    // commit has normally cleared the selection already through dropStaleSelection; this call then
    // finds no change and emits nothing.
    setSelection(std::nullopt);
}

void EditorModel::undo()
{
    if (m_history.undo()) {
        emit historyChanged();
        emit changed();
    }
    // Undoing the addition of a selected mark clears its selection here, and a later redo brings
    // back the mark but not the selection.
    dropStaleSelection();
}

void EditorModel::redo()
{
    if (m_history.redo()) {
        emit historyChanged();
        emit changed();
    }
    dropStaleSelection();
}

void EditorModel::resetCrop()
{
    // Goes through commit like other edits, so undo restores the crop. Without a crop the copy
    // equals the current state and nothing is emitted.
    EditorState next = state();
    next.crop.reset();
    commit(next);
}

} // namespace lumenframe
