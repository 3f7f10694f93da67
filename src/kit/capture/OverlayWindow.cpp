#include "capture/OverlayWindow.h"

#include "OverlayBackdrop.h"
#include "capture/SelectionOverlayView.h"

#include <QFuture>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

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

OverlayWindow::~OverlayWindow() = default;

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
    for (const QRect &r : event->region())
        paintStill(p, r);
}

void OverlayWindow::paintStill(QPainter &p, const QRect &r) const
{
    const double sx = double(m_frozen.width()) / width();
    const double sy = double(m_frozen.height()) / height();
    const QRectF source(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
    p.drawImage(QRectF(r), m_frozen, source);
}

void OverlayWindow::holdFirstFrame()
{
    if (m_frozen.isNull() || !m_overlay || !m_overlay->veilsEverything() || width() <= 0 || height() <= 0) return;
    // The background is laid in whole device pixels; a window whose edge falls inside one is left to
    // its paints.
    const qreal dpr = devicePixelRatioF();
    const QSizeF native = QSizeF(size()) * dpr;
    const QSize pixels = native.toSize();
    if (QSizeF(pixels) != native) return;
    if (!m_backdrop) m_backdrop = std::make_unique<platform::OverlayBackdrop>();
    QImage canvas = m_backdrop->canvas(pixels);
    if (canvas.isNull()) return;
    // The same calls as the first paint's, so the pixels are the same; in bands on several threads
    // where whole pixels make the bands (the frame waits for this, the window's paints do not).
    const int bandCount = dpr == 1 && pixels.height() >= 256 ? 4 : 1;
    const int bandHeight = (pixels.height() + bandCount - 1) / bandCount;
    uchar *const bits = canvas.bits();
    const auto paintBand = [&](int top) {
        const int rows = std::min(bandHeight, pixels.height() - top);
        QImage band(bits + qsizetype(top) * canvas.bytesPerLine(), canvas.width(), rows, canvas.bytesPerLine(), canvas.format());
        band.setDevicePixelRatio(dpr);
        QPainter p(&band);
        p.translate(0, -top);
        paintStill(p, rect());
        m_overlay->drawWholeVeil(p);
    };
    // The first band here, the others on the window's own threads at the same time.
    std::vector<QFuture<void>> others;
    for (int top = bandHeight; top < pixels.height(); top += bandHeight)
        others.push_back(m_bands.start([&paintBand, top] { paintBand(top); }));
    paintBand(0);
    // The frame waits for its bands: a band not started yet is painted here.
    for (QFuture<void> &band : others)
        band.waitForFinished();
    m_holdsFirstFrame = m_backdrop->install(this);
}

void OverlayWindow::releaseFirstFrame()
{
    if (!m_holdsFirstFrame) return;
    m_holdsFirstFrame = false;
    m_backdrop->uninstall(this);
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
