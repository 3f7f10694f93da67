#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

class QMimeData;

namespace lumenframe {

class EditorModel;

// The small framed thumbnail of the editor's top bar. It always shows the current document and can be
// dragged into any other application, which receives the flattened image as a PNG file.
class DragOutView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxThumbnailSide = 120;
    // The thumbnail follows the document once it has been quiet this long.
    static constexpr int debounceMs = 220;
    static constexpr double dragImageScale = 1.6;

    explicit DragOutView(std::shared_ptr<EditorModel> model, QWidget *parent = nullptr);
    ~DragOutView() override;

    const QImage &thumbnail() const { return m_thumbnail; }
    int renderCount() const { return m_renders; }
    bool isHovered() const { return m_hover; }
    // The drag file of the current press is written: the next move starts the drag.
    bool isDragReady() const { return bool(m_payload); }
    // A drag file of the current press is being written.
    bool isWritingDragFile() const { return m_writing; }
    // A drag has begun during the current press: the press starts no other.
    bool hasDragStarted() const { return m_dragStarted; }

    // The longer side at most 120 pixels, a small image not enlarged, each side at least 1.
    static QSize thumbnailSize(QSize image);
    // The drag's payload: the file's URL, once the file is written off the interface thread. Null when
    // the drag file cannot be written.
    QCoro::Task<std::unique_ptr<QMimeData>> makeDragPayload() const;
    // Reports an accepted drop.
    void dragEnded(Qt::DropAction action);

    static constexpr int frameWidth = 54;
    static constexpr int frameHeight = 32;
    // Room around the frame for the hover brackets.
    static constexpr int overhang = 4;
    QRectF frameRect() const;

    QSize sizeHint() const override { return {frameWidth + 2 * overhang, frameHeight + 2 * overhang}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // The thumbnail is drawn off the interface thread; a refresh asked for meanwhile replaces it.
    QCoro::Task<> refresh();
    // Writes the drag file of the document as it stands, for the current press: at the press, and again
    // at a move of the same press after a write failed. A drag starts with the first move after it is
    // written.
    QCoro::Task<> prepareDrag();

    std::shared_ptr<EditorModel> m_model;
    QImage m_thumbnail;
    QTimer m_debounce;
    bool m_hover = false;
    bool m_dragStarted = false;
    int m_renders = 0;
    quint64 m_refreshes = 0;
    quint64 m_press = 0;
    bool m_writing = false;
    std::unique_ptr<QMimeData> m_payload;
};

} // namespace lumenframe
