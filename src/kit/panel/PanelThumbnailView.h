#pragma once

// The capture's thumbnail in a panel: a small copy of the capture in a rounded frame that lights up
// under the pointer. Dragging it drags the capture out as a PNG file; its context menu shows the saved
// file or copies the image.

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace lumenframe {

class ExportService;

class PanelThumbnailView : public QWidget {
    Q_OBJECT

public:
    // The frame's size; the widget is larger by `overhang` on every side for the hover brackets.
    static constexpr int frameWidth = 76;
    static constexpr int frameHeight = 64;
    static constexpr int overhang = 3;
    static constexpr int maxThumbnailSide = 160;

    // `dragFolderName` names the panel's own subfolder of the drag folder. The drag file and the copy
    // leave through `exports`, which must outlive the view.
    PanelThumbnailView(const QImage &image, QByteArray png, QString filename, QString dragFolderName,
                       ExportService &exports, QWidget *parent = nullptr);
    // The panel's drag folder goes a while after the panel: a drop target may still be reading it.
    ~PanelThumbnailView() override;

    // The downscaled copy, drawn once off the interface thread after creation (null until then): the
    // longer side at most 160 pixels, never enlarged.
    const QImage &thumbnail() const { return m_thumbnail; }
    static QSize thumbnailSize(QSize imageSize);

    std::optional<QUrl> savedURL;
    std::function<void()> reveal = [] {};
    // Called with true when a drag or the context menu starts its own event loop, false when it ends.
    std::function<void(bool)> onInteraction;

    bool isHovered() const { return m_hover; }
    // The drag file of the current press is written: the next move starts the drag.
    bool isDragReady() const { return m_dragFile.has_value(); }
    // A drag file of the current press is being written.
    bool isWritingDragFile() const { return m_writing; }
    // The file dragged out, written off the interface thread into this panel's private folder; none
    // when it cannot be written. The folder is removed after the panel closes (or at quit, or at the
    // next launch).
    QCoro::Task<std::optional<QUrl>> temporaryFile() const;
    // The folder all drag files live in: private to the user (0700, checked).
    static std::optional<QString> dragFolder();

    // The context menu's actions.
    void showInFinder();
    void copyImage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QCoro::Task<> drawThumbnail(QImage image);
    QRectF bounds() const;
    // Writes the drag file afresh for the current press: at the press, and again at a move of the same
    // press after a write failed. A drag starts with the first move after it is written.
    QCoro::Task<> prepareDrag();
    void startDrag();

    ExportService &m_exports;
    QImage m_thumbnail;
    QByteArray m_png;
    QString m_filename;
    QString m_dragFolderName;
    // This panel's folder once a drag file was written into it.
    mutable QString m_writtenFolder;
    bool m_hover = false;
    bool m_dragStarted = false;
    // The drag file of the current press, once written; which press is preparing one.
    std::optional<QUrl> m_dragFile;
    quint64 m_press = 0;
    bool m_writing = false;
};

} // namespace lumenframe
