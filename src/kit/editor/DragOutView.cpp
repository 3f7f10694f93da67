/*
 * Paints the document as a small thumbnail and turns a press followed by a move into a file drag.
 * History changes restart a debounce timer, and its timeout renders the thumbnail in a coroutine.
 * A press starts another coroutine that writes the file and leaves the result in m_payload; the
 * first move that finds it there runs the drag. Either coroutine can outlast the widget or be
 * overtaken by a newer run, so after waiting it checks a QPointer and a counter before touching
 * members.
 */
#include "editor/DragOutView.h"

#include "editor/EditorModel.h"
#include "export/ExportService.h"
#include "theme/BracketCorners.h"
#include "theme/Theme.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace lumenframe {

DragOutView::DragOutView(std::shared_ptr<EditorModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model))
{
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("Drag image"));
    setToolTip(QStringLiteral("Drag the image into any app"));
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &DragOutView::refresh);
    // Starting a running timer begins its interval again, so a burst of edits leads to one
    // refresh, 220 ms after the last.
    connect(m_model.get(), &EditorModel::historyChanged, &m_debounce, qOverload<>(&QTimer::start));
    // On the next turn, so a new window shows first.
    QTimer::singleShot(0, this, &DragOutView::refresh);
}

DragOutView::~DragOutView() = default;

QSize DragOutView::thumbnailSize(QSize image) { return ExportService::thumbnailSize(image, maxThumbnailSide); }

QRectF DragOutView::frameRect() const { return QRectF(rect()).adjusted(overhang, overhang, -overhang, -overhang); }

QCoro::Task<> DragOutView::refresh()
{
    const QPointer<DragOutView> self = this;
    // With two refreshes under way the counter stands at 2, so the first, still holding 1, drops
    // its picture even if it finishes last.
    const quint64 refresh = ++m_refreshes;
    auto drawing = m_model->exports().thumbnail(m_model->picture(), maxThumbnailSide);
    const std::optional<QImage> thumbnail = co_await std::move(drawing);
    // self has to be tested first, because m_refreshes is gone once the widget is. When no
    // thumbnail comes back, the previous one stays on show.
    if (!self || refresh != m_refreshes || !thumbnail) co_return;
    m_thumbnail = *thumbnail;
    ++m_renders;
    update();
}

QCoro::Task<std::unique_ptr<QMimeData>> DragOutView::makeDragPayload() const
{
    auto writing = m_model->temporaryFileForDrag();
    const std::optional<QUrl> file = co_await std::move(writing);
    if (!file) co_return std::unique_ptr<QMimeData>();
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls({*file});
    co_return mime;
}

QCoro::Task<> DragOutView::prepareDrag()
{
    const QPointer<DragOutView> self = this;
    // The number is only read here; mousePressEvent raises it. A retry from a move therefore
    // belongs to the same press.
    const quint64 press = m_press;
    m_writing = true;
    auto making = makeDragPayload();
    std::unique_ptr<QMimeData> payload = co_await std::move(making);
    // A later press has started a write of its own.
    if (!self || press != m_press) co_return;
    // After a failed write the payload is null while m_writing is false, which is the state in
    // which mouseMoveEvent tries again.
    m_writing = false;
    m_payload = std::move(payload);
}

void DragOutView::dragEnded(Qt::DropAction action)
{
    // exec reports IgnoreAction when the drag was cancelled or refused, so no message appears
    // then.
    if (action == Qt::IgnoreAction) return;
    m_model->showFlash(QStringLiteral("Dropped · ") + m_model->suggestedFileName(), true);
}

void DragOutView::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    setCursor(Qt::OpenHandCursor);
    update();
    QWidget::enterEvent(event);
}

void DragOutView::leaveEvent(QEvent *event)
{
    m_hover = false;
    unsetCursor();
    update();
    QWidget::leaveEvent(event);
}

void DragOutView::mousePressEvent(QMouseEvent *event)
{
    m_dragStarted = false;
    event->accept();
    // Raised before prepareDrag reads it, so a write still running for an earlier press no longer
    // matches and its file is not used for this one.
    ++m_press;
    m_payload.reset();
    prepareDrag();
}

void DragOutView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_dragStarted) return;
    if (!m_payload) {
        // The file of this press could not be written: this move tries again, unless a write is still
        // under way. The drag starts with the first move once the file is there.
        if (!m_writing) prepareDrag();
        return;
    }
    // Moving the payload out empties m_payload, so it serves a single drag. The QDrag then owns
    // the data, hence the release below.
    std::unique_ptr<QMimeData> payload = std::move(m_payload);
    m_dragStarted = true;
    auto *drag = new QDrag(this);
    drag->setMimeData(payload.release());
    if (!m_thumbnail.isNull()) {
        const qreal dpr = devicePixelRatioF();
        // The 54 by 32 frame times 1.6 is 86.4 by 51.2 points; at a pixel ratio of 2 that gives a
        // box of 173 by 102 pixels.
        const QSize shown = (frameRect().size() * dragImageScale * dpr).toSize();
        QPixmap pixmap = QPixmap::fromImage(m_thumbnail.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(dpr);
        drag->setPixmap(pixmap);
        // The hot spot is in points while the pixmap's width and height are in pixels, so dividing
        // by dpr puts the pointer at the middle.
        drag->setHotSpot(QPoint(int(pixmap.width() / dpr / 2), int(pixmap.height() / dpr / 2)));
    }
    dragEnded(drag->exec(Qt::CopyAction));
}

void DragOutView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = frameRect().adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(HUD::sunken());
    painter.drawRoundedRect(r, 2, 2);
    painter.setPen(QPen(m_hover ? HUD::at(HUD::cyan(), 0.7) : HUD::border(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    if (!m_thumbnail.isNull()) {
        const QRectF inner = r.adjusted(4, 4, -4, -4);
        // The smaller ratio makes both sides fit. The inner area is 44 by 22, so a 120 by 80
        // thumbnail gets min(0.367, 0.275) and is shown at 33 by 22.
        const qreal scale = std::min(inner.width() / m_thumbnail.width(), inner.height() / m_thumbnail.height());
        const QSizeF shown(m_thumbnail.width() * scale, m_thumbnail.height() * scale);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(inner.center().x() - shown.width() / 2, inner.center().y() - shown.height() / 2,
                                 shown.width(), shown.height()),
                          m_thumbnail);
    }
    if (m_hover) {
        painter.setPen(QPen(HUD::cyan(), 1.25, Qt::SolidLine, Qt::SquareCap));
        painter.setBrush(Qt::NoBrush);
        // The brackets lie 2 points outside the frame, within the 4 points of overhang.
        painter.drawPath(BracketCorners(5).path(frameRect().adjusted(-2, -2, 2, 2)));
    }
}

} // namespace lumenframe
