#include "capture/OverlayWindow.h"

#include "capture/SelectionOverlayView.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>

namespace lumenframe {

namespace {

constexpr quint16 escapeKeyCode = 53;
constexpr quint16 spaceKeyCode = 49;

} // namespace

OverlayWindow::OverlayWindow()
{
    // Every pixel is painted from the still: Qt need not clear anything first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
}

void OverlayWindow::setContent(const QImage &frozen, SelectionOverlayView *overlay)
{
    clearContent();
    m_frozen = frozen;
    m_overlay = overlay;
    m_overlay->setParent(this);
    m_overlay->setGeometry(rect());
    m_overlay->show();
}

void OverlayWindow::clearContent()
{
    m_frozen = QImage();
    if (m_overlay) {
        m_overlay->hide();
        m_overlay->deleteLater();
    }
    m_overlay = nullptr;
}

void OverlayWindow::resizeEvent(QResizeEvent *)
{
    if (m_overlay) m_overlay->resize(size());
}

void OverlayWindow::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    if (m_frozen.isNull() || width() <= 0 || height() <= 0) {
        p.fillRect(event->rect(), Qt::black);
        return;
    }
    // Only the part of the still under the changed region is copied.
    const double sx = double(m_frozen.width()) / width();
    const double sy = double(m_frozen.height()) / height();
    for (const QRect &r : event->region()) {
        const QRectF source(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
        p.drawImage(QRectF(r), m_frozen, source);
    }
}

void OverlayWindow::keyPressEvent(QKeyEvent *event) { key(event, true); }

void OverlayWindow::keyReleaseEvent(QKeyEvent *event) { key(event, false); }

void OverlayWindow::key(QKeyEvent *event, bool pressed)
{
    quint16 code = 0;
    if (event->key() == Qt::Key_Escape)
        code = escapeKeyCode;
    else if (event->key() == Qt::Key_Space)
        code = spaceKeyCode;
    if (code == 0) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->isAutoRepeat()) return;
    if (onKey) onKey(code, pressed);
}

} // namespace lumenframe
