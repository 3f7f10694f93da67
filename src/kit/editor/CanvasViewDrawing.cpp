// Everything the canvas paints: the dotted backdrop, the capture on its plate, the marks with the one
// being drawn, the pixelation and selection outlines, the crop chrome and the image's border.

#include "editor/CanvasView.h"

#include "AnnotationRenderer.h"
#include "editor/CursorReadout.h"
#include "editor/EditorModel.h"
#include "theme/BracketCorners.h"
#include "theme/HUDDraw.h"
#include "theme/HUDText.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace lumenframe {

namespace {

constexpr double gridPitch = 18;
constexpr double gridInset = 9;
// The readout changes only when the zoom moves by more than this.
constexpr double zoomTolerance = 0.0005;

QRectF qt(const Rect &r) { return r.toQt(); }

// Corner brackets around r, stroked once with square caps.
void brackets(QPainter &painter, const Rect &r, double cap, double width, const QColor &color)
{
    painter.save();
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(BracketCorners(cap).path(qt(r)));
    painter.restore();
}

void dashedOutline(QPainter &painter, const Rect &r, const QColor &color)
{
    painter.save();
    QPen pen(color, 1);
    pen.setDashPattern({4, 3});
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(qt(r.insetBy(-0.5, -0.5)));
    painter.restore();
}

QColor at(const RGBA &c, double alpha) { return c.withAlpha(alpha).color(); }

} // namespace

const QPixmap &CanvasView::backdrop(const Rect &frame)
{
    const qreal dpr = devicePixelRatioF();
    if (m_backdrop.size() != size() * dpr || m_backdrop.devicePixelRatio() != dpr || !(m_backdropFrame == frame)) {
        m_backdropFrame = frame;
        m_backdrop = QPixmap(size() * dpr);
        m_backdrop.setDevicePixelRatio(dpr);
        m_backdrop.fill(Palette::sunken.color());
        QPainter painter(&m_backdrop);
        const QColor dot = at(Palette::cyan, 0.1);
        for (double y = gridInset; y < height(); y += gridPitch)
            for (double x = gridInset; x < width(); x += gridPitch)
                painter.fillRect(QRectF(x, y, 1, 1), dot);
        // The plate: a soft dark shadow around the image (drawn once per place, like the grid).
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 6; i >= 1; --i) {
            const double spread = i * 6;
            painter.setBrush(at(Palette::void_, 0.95 * 0.12));
            painter.drawRoundedRect(qt(frame.insetBy(-spread, -spread)), spread, spread);
        }
        painter.fillRect(qt(frame), Palette::void_.color());
    }
    return m_backdrop;
}

std::optional<QImage> CanvasView::cachedPatch(const Annotation &mark)
{
    const auto *area = mark.kind.as<AnnotationKind::Pixelate>();
    if (!area) return std::nullopt;
    const Rect key = area->rect.standardized().integral();
    if (const auto found = m_patchCache.constFind(mark.id); found != m_patchCache.constEnd() && found->rect == key)
        return found->image;
    std::optional<QImage> patch = AnnotationRenderer::pixelatedPatch(m_model->image(), key);
    if (!patch) return std::nullopt;
    ++m_patchesMade;
    m_patchCache.insert(mark.id, Patch{key, *patch});
    return patch;
}

void CanvasView::publishZoom(double zoom)
{
    if (std::abs(zoom - m_model->readout().zoom()) <= zoomTolerance) return;
    // Never while painting: observers of the readout would lay out and repaint inside this paint.
    QTimer::singleShot(0, this, [this, zoom] { m_model->readout().setZoom(zoom); });
}

const QImage &CanvasView::scaledBase(const Rect &shown, double scale)
{
    const qreal dpr = devicePixelRatioF();
    if (!(m_scaledBase.region == shown) || m_scaledBase.scale != scale || m_scaledBase.dpr != dpr) {
        const QRect source = shown.integral().toQt().toAlignedRect().intersected(m_model->image().rect());
        const QSize target(std::max(1, int(std::lround(source.width() * scale * dpr))),
                           std::max(1, int(std::lround(source.height() * scale * dpr))));
        // Once per size: scaling the whole capture at every repaint would cost more than the rest.
        const QImage &whole = m_model->image();
        const QImage &preview = m_model->preview();
        const double previewShare = preview.isNull() ? 0 : double(preview.width()) / whole.width();
        QImage image;
        if (previewShare > 0 && scale * dpr <= previewShare) {
            // Zoomed out, the reduced copy has every pixel the screen can show, at a fraction of the work.
            const QRect from = QRectF(source.x() * previewShare, source.y() * previewShare,
                                      source.width() * previewShare, source.height() * previewShare)
                                   .toAlignedRect()
                                   .intersected(preview.rect());
            image = (from == preview.rect() ? preview : preview.copy(from))
                        .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } else {
            image = (source == whole.rect() ? whole : whole.copy(source))
                        .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        image.setDevicePixelRatio(dpr);
        m_scaledBase = ScaledBase{std::move(image), shown, scale, dpr};
    }
    return m_scaledBase.image;
}

void CanvasView::drawDocument(QPainter &painter, const Rect &frame, const ScreenGeometry::Fit &f, const Rect &shown)
{
    // The capture itself comes scaled from the cache and the pixelations from cachedPatch; the
    // renderer draws the other marks (its base is a clear pixel). Pixelations lie under every other
    // mark, as the renderer would draw them.
    static const QImage clear = [] {
        QImage pixel(1, 1, AnnotationRenderer::bitmapFormat);
        pixel.fill(Qt::transparent);
        return pixel;
    }();
    const QImage &base = scaledBase(shown, f.scale);
    const auto paintDocument = [&](QPainter &p, const std::vector<Annotation> &marks, QPointF offset) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QPointF(frame.minX() - offset.x(), frame.minY() - offset.y()), base);
        p.translate(f.origin.x - offset.x(), f.origin.y - offset.y());
        p.scale(f.scale, f.scale);
        p.translate(-shown.minX(), -shown.minY());
        std::vector<Annotation> others;
        for (const Annotation &mark : marks) {
            if (!mark.isPixelate()) {
                others.push_back(mark);
                continue;
            }
            const Rect area = mark.kind.as<AnnotationKind::Pixelate>()->rect.standardized().integral().intersection(
                m_model->imageRect());
            if (area.isNull() || area.width() < 1 || area.height() < 1) continue;
            if (const std::optional<QImage> patch = cachedPatch(mark))
                AnnotationRenderer::drawImageTopLeft(*patch, area, p, AnnotationRenderer::Interpolation::none);
        }
        AnnotationRenderer::drawComposite(clear, others, p);
        p.restore();
    };

    // During a move, and while a pixelation is dragged (it lies under the other marks), the whole
    // composite is drawn. Otherwise the committed document is kept as a picture at the shown size and
    // only the mark being drawn is painted over it, so a stroke over a big capture stays light.
    const bool whole = m_preview || (m_draft && m_draft->isPixelate());
    if (whole) {
        std::vector<Annotation> marks = m_preview ? m_preview->annotations : m_model->state().annotations;
        if (m_draft) marks.push_back(*m_draft);
        painter.save();
        painter.setClipRect(qt(frame), Qt::IntersectClip);
        paintDocument(painter, marks, {});
        painter.restore();
        return;
    }

    const qreal dpr = devicePixelRatioF();
    const QRect pixelFrame = qt(frame).toAlignedRect();
    if (m_scene.revision != m_revision || !(m_scene.frame == frame) || !(m_scene.region == shown) ||
        m_scene.scale != f.scale || m_scene.dpr != dpr) {
        QPixmap pixmap(pixelFrame.size() * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Palette::void_.color());
        {
            QPainter p(&pixmap);
            p.setClipRect(qt(frame).translated(-pixelFrame.topLeft()));
            paintDocument(p, m_model->state().annotations, pixelFrame.topLeft());
        }
        m_scene = Scene{std::move(pixmap), m_revision, frame, shown, f.scale, dpr};
    }
    painter.drawPixmap(pixelFrame.topLeft(), m_scene.pixmap);
    if (m_draft) {
        painter.save();
        painter.setClipRect(qt(frame), Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(f.origin.x, f.origin.y);
        painter.scale(f.scale, f.scale);
        painter.translate(-shown.minX(), -shown.minY());
        AnnotationRenderer::draw(*m_draft, painter);
        painter.restore();
    }
}

void CanvasView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const Rect shown = region();
    const auto f = fit();
    const Rect frame = toView(shown);
    painter.drawPixmap(0, 0, backdrop(frame));
    publishZoom(f.scale * m_model->pointScale());

    drawDocument(painter, frame, f, shown);

    painter.setRenderHint(QPainter::Antialiasing);
    if (m_draft && m_draft->isPixelate())
        dashedOutline(painter, toView(m_draft->kind.as<AnnotationKind::Pixelate>()->rect.standardized()),
                      at(Palette::cyan, 0.8));

    if (const auto &selected = m_model->selection()) {
        const EditorState &shownState = m_preview ? *m_preview : m_model->state();
        if (const auto index = shownState.index(*selected)) {
            const Rect r = toView(shownState.annotations[*index].bounds()).insetBy(-6, -6);
            dashedOutline(painter, r, at(Palette::cyan, 0.8));
            brackets(painter, r, 8, 1.5, Palette::cyan.color());
        }
    }

    if (m_model->tool() == EditorTool::crop) drawCropChrome(painter, frame);

    painter.save();
    painter.setPen(QPen(at(Palette::borderStrong, 0.7), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(qt(frame.insetBy(-0.5, -0.5)));
    painter.restore();
    brackets(painter, frame.insetBy(-7, -7), 12, 1.5, at(Palette::cyan, 0.75));
}

void CanvasView::drawCropChrome(QPainter &painter, const Rect &frame)
{
    const std::optional<Rect> crop = m_draftCrop ? m_draftCrop : m_model->state().crop;
    if (!crop) return;
    const Rect c = toView(crop->standardized());

    painter.save();
    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(qt(frame));
    dim.addRect(qt(c));
    painter.fillPath(dim, at(Palette::void_, 0.62));
    painter.setPen(QPen(at(Palette::cyan, 0.95), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(qt(c.insetBy(-0.5, -0.5)));
    painter.restore();
    brackets(painter, c.insetBy(-4, -4), 12, 2, Palette::cyan.color());

    // The size the crop will have once committed: committing makes it integral.
    const Rect committed = crop->standardized().integral();
    const QString label = QStringLiteral("%1 × %2  PX").arg(qint64(committed.width())).arg(qint64(committed.height()));
    constexpr double size = 11;
    const QSizeF plate = HUDDraw::chipSize(label, size);
    const double x = c.maxX() - plate.width();
    double y = c.maxY() + 10;
    if (y + plate.height() > height() - 6) y = c.maxY() - plate.height() - 10;
    const QRectF rect(x, y, plate.width(), plate.height());
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(at(Palette::void_, 0.88));
    painter.drawRoundedRect(rect, 2, 2);
    painter.setPen(QPen(at(Palette::cyan, 0.45), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    const QFont font = HUD::tracked(HUD::nsMono(size, QFont::DemiBold), 0.12 * size);
    const QSizeF text = HUDDraw::textSize(label, font);
    HUDText::draw(painter, QRectF(x + 7, y + (plate.height() - text.height()) / 2, text.width() + 2, text.height()),
                  label, font, Palette::cyanText.color(), Qt::AlignLeft | Qt::AlignVCenter);
    painter.restore();
}

} // namespace lumenframe
