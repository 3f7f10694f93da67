#pragma once

#include <QWidget>

#include <memory>

class QAction;

namespace lumenframe {

class DragOutView;
class EditorModel;
class HUDButtonBody;
class HUDChip;
class HUDIconButton;
class HUDLabel;
class UploadButton;

// The editor's top bar: what the capture is and when it was taken, the output size, undo and redo,
// the crop reset, the drag-out thumbnail and the Save, Copy and Upload commands.
class EditorTopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 50;

    explicit EditorTopBar(std::shared_ptr<EditorModel> model, QWidget *parent = nullptr);

    // "capture" for an image without a history record, else the record's kind.
    static QString kindText(const EditorModel &model);
    // "HH:mm:ss" of the model's creation, in the POSIX locale.
    static QString timeText(const QDateTime &date);

    HUDChip *kindChip() const { return m_kind; }
    HUDLabel *outputSizeLabel() const { return m_outputSize; }
    HUDIconButton *undoButton() const { return m_undo; }
    HUDIconButton *redoButton() const { return m_redo; }
    HUDButtonBody *uncropButton() const { return m_uncrop; }
    QWidget *divider() const { return m_divider; }
    DragOutView *dragOut() const { return m_dragOut; }
    HUDButtonBody *saveButton() const { return m_save; }
    HUDButtonBody *copyButton() const { return m_copy; }
    UploadButton *uploadButton() const { return m_upload; }
    QAction *uploadAction() const { return m_uploadAction; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followHistory();
    void followUpload();

    std::shared_ptr<EditorModel> m_model;
    HUDChip *m_kind;
    HUDLabel *m_outputSize;
    HUDIconButton *m_undo;
    HUDIconButton *m_redo;
    HUDButtonBody *m_uncrop;
    QWidget *m_divider;
    DragOutView *m_dragOut;
    HUDButtonBody *m_save;
    HUDButtonBody *m_copy;
    UploadButton *m_upload;
    QAction *m_uploadAction;
};

} // namespace lumenframe
