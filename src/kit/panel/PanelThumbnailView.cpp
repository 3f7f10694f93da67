/*
 * Shows a scaled copy of a capture in a small frame and hands its PNG out by drag or clipboard.
 * The constructor starts the scaling and the frame stays empty until the result arrives. A mouse
 * press starts writing the PNG to a file, and a later move starts the drag once that file exists,
 * so the write must be under way before the pointer moves far. The coroutines check after each
 * wait that the view still exists, and the press counter keeps a write begun for one press from
 * serving another. The drag and the context menu run nested event loops, which onInteraction
 * reports to the owner.
 */
#include "panel/PanelThumbnailView.h"

#include "Annotation.h"
#include "DragFiles.h"
#include "RuntimeDirectory.h"
#include "export/ExportService.h"
#include "theme/HUDDraw.h"
#include "theme/Theme.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace lumenframe {

PanelThumbnailView::PanelThumbnailView(const QImage &image, QByteArray png, QString filename, QString dragFolderName,
                                       ExportService &exports, QWidget *parent)
    : QWidget(parent), m_exports(exports), m_png(std::move(png)), m_filename(std::move(filename)),
      m_dragFolderName(std::move(dragFolderName))
{
    // Runs up to its first wait and then returns, so the constructor does not wait for the
    // scaling.
    drawThumbnail(image);
    setFixedSize(frameWidth + 2 * overhang, frameHeight + 2 * overhang);
    // Without tracking, move events come only while a button is held, which is all that dragging
    // needs.
    setMouseTracking(false);
    setAccessibleName(QStringLiteral("Drag image"));
    setCursor(Qt::OpenHandCursor);
}

// Takes the image by value: the coroutine outlives the call, so a reference to the caller's image
// could dangle.
QCoro::Task<> PanelThumbnailView::drawThumbnail(QImage image)
{
    // The view can be destroyed during the wait; the guarded pointer then turns null and no member
    // is touched.
    const QPointer<PanelThumbnailView> self = this;
    const QSize size = thumbnailSize(image.size());
    auto drawing = m_exports.thumbnail(std::move(image), size);
    const std::optional<QImage> thumbnail = co_await std::move(drawing);
    if (!self || !thumbnail) co_return;
    m_thumbnail = *thumbnail;
    update();
}

QSize PanelThumbnailView::thumbnailSize(QSize imageSize)
{
    // An image without pixels would divide by zero below.
    if (imageSize.isEmpty()) return QSize(1, 1);
    const double w = imageSize.width(), h = imageSize.height();
    // The tighter side decides and 1.0 forbids enlarging. 1920 × 1080 gives min(1, 0.083, 0.148) =
    // 0.083, so 160 × 90.
    const double scale = std::min({1.0, maxThumbnailSide / w, maxThumbnailSide / h});
    // (160 / w) · w can land a hair below 160: the nudge keeps a whole result whole.
    const int tw = std::max(1, int(std::floor(w * scale + 1e-9)));
    // At least one pixel: 4000 × 10 scales by 0.04 to a height of 0.4, which floors to 0 and is
    // raised to 1.
    const int th = std::max(1, int(std::floor(h * scale + 1e-9)));
    return QSize(tw, th);
}

QRectF PanelThumbnailView::bounds() const { return QRectF(overhang, overhang, frameWidth, frameHeight); }

void PanelThumbnailView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = bounds().adjusted(1, 1, -1, -1);
    p.save();
    p.fillPath(HUDDraw::roundedRect(r, 2), Palette::sunken.color());
    const QColor stroke = m_hover ? HUD::at(Palette::cyan.color(), 0.7) : Palette::border.color();
    p.setPen(QPen(stroke, 1));
    // The fill is done; without clearing the brush, the outline path could be filled over it.
    p.setBrush(Qt::NoBrush);
    // Half a pixel inwards, so that the 1-pixel stroke lies wholly inside the filled shape.
    p.drawPath(HUDDraw::roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2));
    p.restore();

    if (!m_thumbnail.isNull()) {
        const QRectF inner = r.adjusted(4, 4, -4, -4);
        // Fits the whole image into the 66 × 54 inner area, keeping its proportions: 160 × 90
        // takes min(0.4125, 0.6) and is drawn 66 × 37.1. Unlike thumbnailSize, this may enlarge: a
        // 20 × 20 copy is drawn 54 × 54.
        const double s = std::min(inner.width() / m_thumbnail.width(), inner.height() / m_thumbnail.height());
        QRectF target(0, 0, m_thumbnail.width() * s, m_thumbnail.height() * s);
        target.moveCenter(inner.center());
        p.drawImage(target, m_thumbnail);
    }

    if (m_hover) {
        // Two pixels outside the frame, within the 3-pixel overhang; the remaining pixel leaves
        // room for half the pen's width.
        const QRectF b = bounds().adjusted(-2, -2, 2, 2);
        const double l = std::min({5.0, b.width() / 2, b.height() / 2});
        p.save();
        QPen pen(Palette::cyan.color(), 1.25);
        pen.setCapStyle(Qt::SquareCap);
        p.setPen(pen);
        const double x0 = b.left(), y0 = b.top(), x1 = b.right(), y1 = b.bottom();
        // One bracket per corner, clockwise from the top left, each with the corner as its middle
        // point.
        const QPointF marks[4][3] = {{{x0, y0 + l}, {x0, y0}, {x0 + l, y0}},
                                     {{x1 - l, y0}, {x1, y0}, {x1, y0 + l}},
                                     {{x1, y1 - l}, {x1, y1}, {x1 - l, y1}},
                                     {{x0 + l, y1}, {x0, y1}, {x0, y1 - l}}};
        for (const auto &mark : marks)
            p.drawPolyline(mark, 3);
        p.restore();
    }
}

void PanelThumbnailView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hover = true;
    update();
    setCursor(Qt::OpenHandCursor);
}

void PanelThumbnailView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hover = false;
    update();
    setCursor(Qt::ArrowCursor);
}

void PanelThumbnailView::mousePressEvent(QMouseEvent *event)
{
    m_dragStarted = false;
    event->accept();
    // Must come before prepareDrag, which remembers this number; a write still running for an
    // earlier press then no longer matches and its result is dropped.
    ++m_press;
    m_dragFile.reset();
    prepareDrag();
}

QCoro::Task<> PanelThumbnailView::prepareDrag()
{
    const QPointer<PanelThumbnailView> self = this;
    const quint64 press = m_press;
    // Set before the first wait, so a move that arrives during the write does not start a second
    // one.
    m_writing = true;
    auto writing = temporaryFile();
    const std::optional<QUrl> file = co_await std::move(writing);
    // A later press has started a write of its own.
    if (!self || press != m_press) co_return;
    m_writing = false;
    m_dragFile = file;
}

void PanelThumbnailView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    // One drag per press: m_dragStarted stays set until the next press clears it.
    if (!(event->buttons() & Qt::LeftButton) || m_dragStarted) return;
    if (!m_dragFile) {
        // The file of this press could not be written: this move tries again, unless a write is still
        // under way. The drag starts with the first move once the file is there.
        if (!m_writing) prepareDrag();
        return;
    }
    startDrag();
}

PanelThumbnailView::~PanelThumbnailView()
{
    // The folder is noted before the write begins, so it is also removed when that write failed or
    // was still running.
    if (!m_writtenFolder.isEmpty()) DragFiles::removeLater(m_writtenFolder);
}

std::optional<QString> PanelThumbnailView::dragFolder()
{
    return privateRuntimeFolder(QString::fromLatin1(DragFiles::panelFolderName));
}

QCoro::Task<std::optional<QUrl>> PanelThumbnailView::temporaryFile() const
{
    // A folder of its own per panel: two captures of the same second share a file name.
    const std::optional<QString> own =
        DragFiles::sourceFolder(QString::fromLatin1(DragFiles::panelFolderName), m_dragFolderName);
    if (!own) co_return std::nullopt;
    // Noted before the wait, because the view may be destroyed during it and the destructor needs
    // the path.
    m_writtenFolder = *own;
    auto writing = m_exports.writeDragFile(m_png, *own, m_filename);
    co_return co_await std::move(writing);
}

// Needs m_dragFile to be set; mouseMoveEvent checks that before calling.
void PanelThumbnailView::startDrag()
{
    const std::optional<QUrl> file = m_dragFile;
    // Set before exec, whose nested event loop may deliver further moves to this view.
    m_dragStarted = true;
    auto *data = new QMimeData;
    data->setUrls({*file});
    QPointer<PanelThumbnailView> self = this;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    if (!m_thumbnail.isNull()) {
        // The drag picture is fitted into 122 × 102 pixels, 1.6 times the frame, and held at its
        // centre.
        const QSize size = (bounds().size() * 1.6).toSize();
        drag->setPixmap(QPixmap::fromImage(m_thumbnail.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        drag->setHotSpot(QPoint(drag->pixmap().width() / 2, drag->pixmap().height() / 2));
    }
    // A local copy stays callable after exec even if the view, and its member with it, went away
    // during the nested loop.
    std::function<void(bool)> interaction = onInteraction;
    if (interaction) interaction(true);
    // Only copying is offered, so a drop target cannot ask for a move.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (interaction) interaction(false);
}

void PanelThumbnailView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    QPointer<PanelThumbnailView> self = this;
    QMenu menu;
    QAction *show = menu.addAction(QStringLiteral("Show in Files"));
    show->setEnabled(savedURL.has_value());
    connect(show, &QAction::triggered, this, &PanelThumbnailView::showInFinder);
    QAction *copy = menu.addAction(QStringLiteral("Copy Image"));
    connect(copy, &QAction::triggered, this, &PanelThumbnailView::copyImage);
    // Copied for the same reason as in startDrag: the menu's event loop may outlast the view.
    std::function<void(bool)> interaction = onInteraction;
    if (interaction) interaction(true);
    menu.exec(event->globalPos());
    if (interaction) interaction(false);
}

void PanelThumbnailView::showInFinder()
{
    // An empty std::function throws when called, so `reveal` is checked along with the saved file.
    if (savedURL && reveal) reveal();
}

void PanelThumbnailView::copyImage() { m_exports.copyNow(platform::ClipboardItem::ofPng(m_png)); }

} // namespace lumenframe
